// Shared check of the reader fuzz targets: a reader never crashes, and what
// it accepts is sound: one count per image, dots that match the sizes, and
// (for languages whose writer takes the image as it is) the image written
// again reads back into the same dots.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "printtaal/lees.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal::fuzz {

// Enough for the images small inputs make, and small enough to keep the fuzzer fast.
inline constexpr std::size_t kMax = std::size_t{16} << 20;

inline void eis(bool waar) {
  if (!waar) std::abort();
}

inline void controleer(const kern::Uitkomst<Gelezen>& r, std::string_view taal,
                       std::string (*schrijf)(const Opdracht&)) {
  if (!r) {
    eis(!r.error().Tekst().empty());
    return;
  }
  eis(!r->Beelden.empty());
  eis(r->Beelden.size() == r->Aantallen.size());
  std::size_t totaal = 0;
  for (const raster::Beeld& b : r->Beelden) {
    eis(b.Rij() == (b.Breedte() + 7) / 8);
    eis(b.Punten().size() == static_cast<std::size_t>(b.Hoogte() * b.Rij()));
    totaal += b.Punten().size();
  }
  eis(totaal <= kMax);
  if (schrijf == nullptr || totaal > (1 << 20)) return;
  for (const raster::Beeld& b : r->Beelden) {
    // A page without dots gives no graphic in some languages, so nothing to read back.
    if (b.Breedte() == 0 || b.Hoogte() == 0) continue;
    const std::vector<raster::Beeld> pagina{b};
    auto terug = Lees(taal, schrijf({.Beelden = pagina, .DPI = 203, .BreedteMM = 50}), kMax);
    eis(terug.has_value());
    eis(terug->Beelden.size() == 1);
    eis(terug->Beelden[0] == b);
  }
}

}  // namespace kavelo::printtaal::fuzz
