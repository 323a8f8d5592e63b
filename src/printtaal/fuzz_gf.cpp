// Fuzz target of the ^GFA field data: the first two bytes are the bytes per
// row, the rest is the field text.
#include <cstdlib>
#include <string_view>

#include "printtaal/intern/gf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  if (n < 2) return 0;
  const std::int64_t rij = data[0] | data[1] << 8;
  const std::string_view tekst(reinterpret_cast<const char*>(data) + 2, n - 2);
  constexpr std::size_t kMax = 1 << 20;
  auto r = leesGF(tekst, rij, kMax);
  if (r && r->size() > kMax + 1) std::abort();
  return 0;
}
