// From PDFium's grey samples to black and white dots.
//
// This runs over every sample of every page (16 samples a dot at the usual
// oversampling, some 16 million a label), so it is written in two passes
// that the compiler turns into vector code: first the dark samples of the
// g rows of one dot row are counted per column, then every g columns are
// added up and compared. A loop that looks at each g × g block on its own
// is several times slower.
#include <cstring>
#include <vector>

#include "raster/intern/plaatsing.h"

namespace kavelo::raster {

namespace {

// The count of dark samples (below 128) in column i of the g rows starting
// at rij, for all n columns.
template <int G>
void telRijen(const std::uint8_t* rij, std::int64_t stride, std::int64_t n, std::uint8_t* telling) {
  for (std::int64_t i = 0; i < n; ++i) telling[i] = static_cast<std::uint8_t>(1 - (rij[i] >> 7));
  for (int k = 1; k < G; ++k) {
    const std::uint8_t* r = rij + k * stride;
    for (std::int64_t i = 0; i < n; ++i) telling[i] = static_cast<std::uint8_t>(telling[i] + 1 - (r[i] >> 7));
  }
}

// The dark samples of dot x: the sum of its G column counts.
template <int G>
unsigned blok(const std::uint8_t* telling, std::int64_t x) {
  const std::uint8_t* p = telling + x * G;
  if constexpr (G == 4) {
    // Four counts of at most 4 each: their sum collects in the top byte.
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 0x01010101u) >> 24;
  } else {
    unsigned som = 0;
    for (int k = 0; k < G; ++k) som += p[k];
    return som;
  }
}

template <int G>
void verkleinMet(const std::uint8_t* grijs, std::int64_t stride, std::int64_t breedte, std::int64_t hoogte,
                 Beeld& uit) {
  constexpr unsigned drempel = G * G / 4;
  std::vector<std::uint8_t> telling(static_cast<std::size_t>(breedte * G));
  const std::int64_t rij = uit.Rij();
  const std::int64_t heel = breedte / 8;  // bytes with all eight dots inside the image
  auto punten = uit.Punten();
  for (std::int64_t y = 0; y < hoogte; ++y) {
    telRijen<G>(grijs + y * G * stride, stride, breedte * G, telling.data());
    std::uint8_t* doel = punten.data() + y * rij;
    for (std::int64_t b = 0; b < heel; ++b) {
      unsigned byte = 0;
      for (int k = 0; k < 8; ++k)
        byte |= static_cast<unsigned>(blok<G>(telling.data(), b * 8 + k) > drempel) << (7 - k);
      doel[b] = static_cast<std::uint8_t>(byte);
    }
    if (heel < rij) {
      unsigned byte = 0;
      for (std::int64_t x = heel * 8; x < breedte; ++x) {
        byte |= static_cast<unsigned>(blok<G>(telling.data(), x) > drempel) << (7 - (x % 8));
      }
      doel[heel] = static_cast<std::uint8_t>(byte);
    }
  }
}

}  // namespace

Beeld verklein(const std::uint8_t* grijs, std::int64_t stride, std::int64_t breedte, std::int64_t hoogte, int g) {
  Beeld uit(breedte, hoogte);
  if (breedte <= 0 || hoogte <= 0) return uit;
  switch (g) {
    case 4:
      verkleinMet<4>(grijs, stride, breedte, hoogte, uit);
      break;
    case 2:
      verkleinMet<2>(grijs, stride, breedte, hoogte, uit);
      break;
    default:
      verkleinMet<1>(grijs, stride, breedte, hoogte, uit);
      break;
  }
  return uit;
}

}  // namespace kavelo::raster
