// Fuzz target of the ESCPOS reader.
#include "printtaal/intern/fuzz_lezer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  const std::string_view d(reinterpret_cast<const char*>(data), n);
  // Passing &ESCPOS turns on the round trip: accepted images are written, read again and compared
  // dot by dot.
  fuzz::controleer(Lees("escpos", d, fuzz::kMax), "escpos", &ESCPOS);
  return 0;
}
