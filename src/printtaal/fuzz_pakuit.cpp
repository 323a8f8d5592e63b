// Fuzz target of PackBits: unpacking never crashes, and packing what was
// unpacked gives data that unpacks to the same bytes within the size bound.
#include <cstdlib>

#include "printtaal/intern/packbits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo::printtaal;
  auto r = pakUit({data, n});
  if (!r) return 0;
  if (r->size() > 64 * n) std::abort();
  const auto p = packBits(*r);
  if (p.size() > r->size() + (r->size() + 127) / 128) std::abort();
  auto terug = pakUit(p);
  if (!terug || *terug != *r) std::abort();
  return 0;
}
