// Dots of a Beeld: making, setting, asking and cutting out.
#include "raster/beeld.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>

namespace kavelo::raster {

namespace {

// Bits of the last byte of a row that lie inside the image.
std::uint8_t randMasker(std::int64_t breedte) {
  const int rest = static_cast<int>(breedte % 8);
  // The cast drops what is shifted out of the byte: width 12 leaves rest 4, and 0xFF << 4 becomes
  // F0. Width 0 gives FF, so nothing is masked.
  return rest == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - rest));
}

// The byte count of an image; a count that does not fit asks the vector for
// more than it can hold, so it throws instead of making a short buffer.
std::size_t bytesVoor(std::int64_t hoogte, std::int64_t rij) {
  // Dividing first finds the overflow without causing it, as the signed product itself would be
  // undefined behaviour.
  if (rij != 0 && hoogte > std::numeric_limits<std::int64_t>::max() / rij) return SIZE_MAX;
  return static_cast<std::size_t>(hoogte * rij);
}

}  // namespace

// The members are set in the order of their declaration, and rij_ and punten_ use the ones before
// them. The width stops 7 below the maximum so that breedte_ + 7 cannot overflow.
Beeld::Beeld(std::int64_t breedte, std::int64_t hoogte)
    : breedte_(std::clamp<std::int64_t>(breedte, 0, std::numeric_limits<std::int64_t>::max() - 7)),
      hoogte_(std::max<std::int64_t>(hoogte, 0)),
      rij_((breedte_ + 7) / 8),
      punten_(bytesVoor(hoogte_, rij_), 0) {}

std::optional<Beeld> Beeld::Uit(std::int64_t breedte, std::int64_t hoogte, std::vector<std::uint8_t> punten) {
  if (breedte < 0 || hoogte < 0) return std::nullopt;
  // The width is not clamped here, so it is divided before rounding up; breedte + 7 could
  // overflow.
  const std::int64_t rij = breedte / 8 + (breedte % 8 != 0);
  if (rij != 0 && hoogte > static_cast<std::int64_t>(punten.size()) / rij) return std::nullopt;
  // The division above rounds down and lets a surplus through: 12 x 2 dots need 4 bytes, and with
  // 5 bytes 2 > 5 / 2 is false. The exact product, which can no longer overflow, refuses them.
  if (static_cast<std::size_t>(hoogte) * static_cast<std::size_t>(rij) != punten.size()) return std::nullopt;
  Beeld b;
  b.breedte_ = breedte;
  b.hoogte_ = hoogte;
  b.rij_ = rij;
  b.punten_ = std::move(punten);
  const std::uint8_t masker = randMasker(breedte);
  // This also skips a width of 0, where rij - 1 would point before the first byte.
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
  // Dot 10 is in byte 1 of its row, as bit 0x80 >> 2 = 20.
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
  // Whole bytes are counted, so a spare bit left at 1 would count as a black dot.
  for (std::uint8_t b : punten_) n += std::popcount(b);
  return n;
}

std::ostream& operator<<(std::ostream& uit, const Vak& v) {
  return uit << "x " << v.X0 << ".." << v.X1 << ", y " << v.Y0 << ".." << v.Y1;
}

Vak Beeld::ZwartVak() const {
  Vak vak;
  for (std::int64_t y = 0; y < hoogte_; ++y) {
    const auto bytes = RijVan(y);
    // Only the first and the last byte of a row that hold black matter.
    const auto eerste = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
    if (eerste == bytes.end()) continue;
    const auto laatste = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
    const std::int64_t i = eerste - bytes.begin(), j = bytes.rend() - laatste - 1;
    // Zero bits before the first and after the last black dot give the columns: for the bytes 00
    // 14 that is 8 + 3 = 11 and 8 + 7 - 2 = 13.
    const std::int64_t x0 = i * 8 + std::countl_zero(*eerste), x1 = j * 8 + 7 - std::countr_zero(*laatste);
    if (vak.Leeg()) {
      vak = Vak{x0, x1, y, y};
    } else {
      vak.X0 = std::min(vak.X0, x0);
      vak.X1 = std::max(vak.X1, x1);
      // Rows come from the top down, so Y0 stays at the first black row and Y1 follows the latest.
      vak.Y1 = y;
    }
  }
  return vak;
}

std::optional<Beeld> Beeld::Uitsnede(std::int64_t breedte, std::int64_t hoogte) const {
  const Vak vak = ZwartVak();
  std::int64_t links = (breedte_ - breedte) / 2;
  std::int64_t boven = (hoogte_ - hoogte) / 2;
  if (!vak.Leeg()) {
    if (breedte < vak.X1 - vak.X0 + 1 || hoogte < vak.Y1 - vak.Y0 + 1) return std::nullopt;
    // In an image 100 wide a window of 40 starts at 30. Black in 80..90 moves it to 90 - 40 + 1 =
    // 51, so it covers 51..90. The check above keeps the two limits from crossing.
    links = std::min(vak.X0, std::max(links, vak.X1 - breedte + 1));
    boven = std::min(vak.Y0, std::max(boven, vak.Y1 - hoogte + 1));
  }

  Beeld uit(breedte, hoogte);
  // Only the overlap of the window with this image can hold black dots.
  const std::int64_t ja = std::max<std::int64_t>(0, -boven), je = std::min(uit.hoogte_, hoogte_ - boven);
  // A window larger than the image has a negative links: 12 over 8 gives -2, so only columns 2..9
  // are copied.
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
