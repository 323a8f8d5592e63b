// Fuzz target of the ZPL reader.
#include "printtaal/intern/fuzz_lezer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  const std::string_view d(reinterpret_cast<const char*>(data), n);
  fuzz::controleer(Lees("zpl", d, fuzz::kMax), "zpl", &ZPL);
  return 0;
}
