// Fuzz target of the TSPL reader.
#include "printtaal/intern/fuzz_lezer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  const std::string_view d(reinterpret_cast<const char*>(data), n);
  fuzz::controleer(Lees("tspl", d, fuzz::kMax), "tspl", &TSPL);
  return 0;
}
