// The status answer: parsing it and what its fields mean.
#include <string>

#include <fmt/format.h>

#include "brother/brother.h"

namespace kavelo::brother {

// Is() matches this one shared value, not another error with the same text.
const kern::Fout& FoutGeenStatus() {
  static const kern::Fout f = kern::Fout::Nieuw("de printer gaf geen status terug");
  return f;
}

kern::Uitkomst<Stand> Lees(std::string_view a) {
  // The length goes first, as the indexing relies on it. Comparing with char literals makes 0x80
  // match where char is signed as well.
  if (a.size() != 32 || a[0] != '\x80' || a[1] != '\x20' || a[2] != '\x42') {
    return kern::Mis(kern::Fout::Nieuw("dit is geen antwoord van een Brother QL"));
  }
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(a[i]); };
  Stand s;
  s.Serie = byte(3);
  s.Model = byte(4);
  s.Fout1 = byte(8);
  s.Fout2 = byte(9);
  s.BreedteMM = byte(10);
  s.Soort = byte(11);
  // Byte 17 counts only for media type 0x4B; the zero otherwise is what makes Rol speak of a
  // continuous roll.
  s.LengteMM = s.Soort == 0x4B ? byte(17) : 0;
  s.StatusSoort = byte(18);
  s.Fase = byte(19);
  return s;
}

// The first match wins, so the order is the priority: busy comes after the faults so as not to
// hide one, and the media type counts only when no known bit is set.
std::string Stand::Probleem() const {
  if (Fout2 & 0x10) return "Klep open";
  if (Fout1 & 0x01) return "Geen labels in de printer";
  if ((Fout1 & 0x02) || (Fout2 & 0x40)) return "Labels op";
  if (Fout1 & 0x04) return "Mes zit vast";
  if (Fout2 & 0x01) return "Andere labels nodig";
  if (Fout2 & 0x80) return "Storing in de printer";
  if (Fout1 & 0x20) return "Printer staat uit";
  if ((Fout1 & 0x10) || (Fout2 & 0x06)) return "Printer is nog bezig";
  if (Soort == 0) return "Geen labels in de printer";
  return "";
}

std::string Stand::ModelNaam() const {
  if (Serie != '4') return "";
  switch (Model) {
    case '8':
      return "QL-800";
    case '9':
      return "QL-810W";
    case 'A':
      return "QL-820NWB";
    case 'C':
      return "QL-1100";
    case 'D':
      return "QL-1110NWB";
    case 'E':
      return "QL-1115NWB";
    default:
      return "";
  }
}

std::string Stand::Rol() const {
  if (BreedteMM <= 0) return "";
  if (LengteMM > 0) return fmt::format("Etiketten {} \u00d7 {} mm", BreedteMM, LengteMM);
  return fmt::format("Doorlopende rol {} mm", BreedteMM);
}

bool Stand::Breed() const {
  return Serie == '4' && (Model == 'C' || Model == 'D' || Model == 'E');
}

// Any other bit spoils it, even one Probleem has no sentence for: Fout1 0x18 reads as busy there,
// but leaves 0x08 here and gives false.
bool Stand::AlleenBezig() const {
  const bool bezig = (Fout1 & 0x10) || (Fout2 & 0x06);
  return bezig && (Fout1 & ~0x10) == 0 && (Fout2 & ~0x06) == 0;
}

// Decided by exclusion: an unknown model counts as able to.
bool Stand::Compressie() const {
  return !(Serie == '4' && Model == '8');
}

}  // namespace kavelo::brother
