// Dots of a Beeld: making, setting, asking and cutting out.
#include "raster/beeld.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace kavelo::raster {

namespace {

// Bits of the last byte of a row that lie inside the image.
std::uint8_t randMasker(std::int64_t breedte) {
  const int rest = static_cast<int>(breedte % 8);
  return rest == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - rest));
}

// The byte count of an image; a count that does not fit asks the vector for
// more than it can hold, so it throws instead of making a short buffer.
std::size_t bytesVoor(std::int64_t hoogte, std::int64_t rij) {
  if (rij != 0 && hoogte > std::numeric_limits<std::int64_t>::max() / rij) return SIZE_MAX;
  return static_cast<std::size_t>(hoogte * rij);
}

}  // namespace

Beeld::Beeld(std::int64_t breedte, std::int64_t hoogte)
    : breedte_(std::clamp<std::int64_t>(breedte, 0, std::numeric_limits<std::int64_t>::max() - 7)),
      hoogte_(std::max<std::int64_t>(hoogte, 0)),
      rij_((breedte_ + 7) / 8),
      punten_(bytesVoor(hoogte_, rij_), 0) {}

std::optional<Beeld> Beeld::Uit(std::int64_t breedte, std::int64_t hoogte, std::vector<std::uint8_t> punten) {
  if (breedte < 0 || hoogte < 0) return std::nullopt;
  const std::int64_t rij = breedte / 8 + (breedte % 8 != 0);
  if (rij != 0 && hoogte > static_cast<std::int64_t>(punten.size()) / rij) return std::nullopt;
  if (static_cast<std::size_t>(hoogte) * static_cast<std::size_t>(rij) != punten.size()) return std::nullopt;
  Beeld b;
  b.breedte_ = breedte;
  b.hoogte_ = hoogte;
  b.rij_ = rij;
  b.punten_ = std::move(punten);
  const std::uint8_t masker = randMasker(breedte);
  if (masker != 0xFF) {
    for (std::int64_t y = 0; y < hoogte; ++y) b.punten_[static_cast<std::size_t>(y * rij + rij - 1)] &= masker;
  }
  return b;
}

std::span<const std::uint8_t> Beeld::RijVan(std::int64_t y) const {
  return std::span<const std::uint8_t>(punten_).subspan(static_cast<std::size_t>(y * rij_),
                                                        static_cast<std::size_t>(rij_));
}

void Beeld::Zet(std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= breedte_ || y >= hoogte_) return;
  punten_[static_cast<std::size_t>(y * rij_ + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

bool Beeld::Zwart(std::int64_t x, std::int64_t y) const {
  if (x < 0 || y < 0 || x >= breedte_ || y >= hoogte_) return false;
  return (punten_[static_cast<std::size_t>(y * rij_ + x / 8)] & (0x80 >> (x % 8))) != 0;
}

bool Beeld::Leeg(std::int64_t y) const {
  if (y < 0 || y >= hoogte_) return true;
  const auto rij = RijVan(y);
  return std::all_of(rij.begin(), rij.end(), [](std::uint8_t b) { return b == 0; });
}

std::int64_t Beeld::AantalZwart() const {
  std::int64_t n = 0;
  for (std::uint8_t b : punten_) n += std::popcount(b);
  return n;
}

std::optional<Beeld> Beeld::Uitsnede(std::int64_t breedte, std::int64_t hoogte) const {
  // Bounding box of the black dots.
  std::int64_t x0 = breedte_, x1 = -1, y0 = hoogte_, y1 = -1;
  for (std::int64_t y = 0; y < hoogte_; ++y) {
    const auto rij = RijVan(y);
    for (std::int64_t i = 0; i < rij_; ++i) {
      const std::uint8_t b = rij[static_cast<std::size_t>(i)];
      if (b == 0) continue;
      x0 = std::min(x0, i * 8 + std::countl_zero(b));
      x1 = std::max(x1, i * 8 + 7 - std::countr_zero(b));
      y0 = std::min(y0, y);
      y1 = y;
    }
  }

  std::int64_t links = (breedte_ - breedte) / 2;
  std::int64_t boven = (hoogte_ - hoogte) / 2;
  if (x1 >= 0) {
    if (breedte < x1 - x0 + 1 || hoogte < y1 - y0 + 1) return std::nullopt;
    links = std::min(x0, std::max(links, x1 - breedte + 1));
    boven = std::min(y0, std::max(boven, y1 - hoogte + 1));
  }

  Beeld uit(breedte, hoogte);
  // Only the overlap of the window with this image can hold black dots.
  const std::int64_t ja = std::max<std::int64_t>(0, -boven), je = std::min(uit.hoogte_, hoogte_ - boven);
  const std::int64_t ia = std::max<std::int64_t>(0, -links), ie = std::min(uit.breedte_, breedte_ - links);
  for (std::int64_t j = ja; j < je; ++j) {
    if (Leeg(boven + j)) continue;
    for (std::int64_t i = ia; i < ie; ++i) {
      if (Zwart(links + i, boven + j)) uit.Zet(i, j);
    }
  }
  return uit;
}

}  // namespace kavelo::raster
