// Fuzz target: the decoding of IPP answers (what a printer or the print
// system sends back), and writing a decoded message again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipp/ipp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo;
  auto b = ipp::Decodeer(std::string_view(reinterpret_cast<const char*>(data), n));
  if (!b) return 0;
  for (const ipp::Groep& g : b->Groepen) {
    for (const ipp::Attribuut& a : g.Attributen) {
      (void)ipp::Tekst(g.Attributen, a.Naam);
      (void)ipp::Teksten(g.Attributen, a.Naam);
      (void)ipp::Getal(g.Attributen, a.Naam);
    }
  }
  (void)ipp::StatusNaam(b->Code);
  // Whatever was read must be writable, or refused with an error.
  auto weer = ipp::Codeer(*b);
  if (weer) kern::Negeer(ipp::Decodeer(*weer), "any answer will do; the target looks for crashes");
  return 0;
}
