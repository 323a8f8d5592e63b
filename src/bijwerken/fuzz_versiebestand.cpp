// Fuzz target: versie.json as it comes from the network (after its
// signature holds, but a signing mistake must not crash the program
// either), through the parser and the checks of one archive entry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bijwerken/bijwerken.h"
#include "bijwerken/intern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavelo::bijwerken;
  if (size > 65536) return 0;  // larger files are refused before parsing
  const std::string_view tekst(reinterpret_cast<const char*>(data), size);
  auto v = LeesVersiebestand(tekst);
  if (v) {
    (void)Hoger(v->Versie, "1.6.0");
    for (const auto* b : {&v->Mac, &v->Windows, &v->Linux}) {
      if (*b) {
        kavelo::kern::Negeer(ControleerBestand(**b), "any answer will do; the target looks for crashes");
        (void)PadSegment((*b)->Naam);
      }
    }
  }
  (void)Basis64(tekst);
  kavelo::kern::Negeer(SleutelUit(tekst), "any answer will do; the target looks for crashes");
  return 0;
}
