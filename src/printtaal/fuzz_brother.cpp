// Fuzz target of the Brother reader, on standard and wide printers.
#include "printtaal/intern/fuzz_lezer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  const std::string_view d(reinterpret_cast<const char*>(data), n);
  // The stream does not carry the roll's margins, so an image is not written again.
  fuzz::controleer(LeesBrother(d, false, fuzz::kMax), "brother", nullptr);
  fuzz::controleer(LeesBrother(d, true, fuzz::kMax), "brother-breed", nullptr);
  return 0;
}
