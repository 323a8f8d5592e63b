// Times arrive as RFC 3339 text from the shop, the journal and the
// settings. Parsing must not crash, and a parsed time writes out as text
// that parses back to the same instant in the same zone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kern/tijd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kavelo::kern::Tijd;
  auto t = Tijd::Ontleed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!t) return 0;
  auto terug = Tijd::Ontleed(t->RFC3339());
  if (!terug || *terug != *t || terug->Offset() != t->Offset()) std::abort();
  if (!Tijd::Ontleed(t->RFC3339Milli())) std::abort();
  (void)t->Datum();
  (void)t->UurMinuut();
  (void)t->Lokaal();
  return 0;
}
