// Fuzz target of the DPL reader.
#include "printtaal/intern/fuzz_lezer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  const std::string_view d(reinterpret_cast<const char*>(data), n);
  fuzz::controleer(Lees("dpl", d, fuzz::kMax), "dpl", &DPL);
  return 0;
}
