// The one picture type of the printing path: a black-and-white bitmap with
// one bit per printer dot, exactly as large as the label or receipt.
//
// Bit layout (every writer and reader of a printer language relies on it):
// the dot in column x (0 = left) and row y (0 = top) is the bit 0x80 >> (x % 8)
// of byte y * Rij() + x / 8, so the leftmost dot of a byte is its most
// significant bit. A set bit is black (printed), a clear bit white. The spare
// bits at the end of a row (when the width is not a multiple of 8) are 0.
//
// A Beeld is a value: copyable and movable; a copy owns its own dots.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kern/fout.h"

namespace kavelo::raster {

// The bounding box of the black dots of an image: columns X0..X1 and rows
// Y0..Y1, both ends included. An image without black dots has the empty
// box, all four -1.
struct Vak {
  std::int64_t X0 = -1, X1 = -1, Y0 = -1, Y1 = -1;
  bool Leeg() const { return X1 < 0; }
  friend bool operator==(const Vak&, const Vak&) = default;
};

// Writes "x 0..811, y 34..1182" (for test messages and streams).
std::ostream& operator<<(std::ostream& uit, const Vak& v);

class Beeld {
 public:
  // An empty image of 0 × 0 dots.
  Beeld() = default;
  // A blank (all white) image of breedte × hoogte dots; negative sizes count
  // as 0. REQUIRES: hoogte × ((breedte + 7) / 8) bytes fit in memory (a size
  // beyond any memory throws std::length_error rather than making a short image).
  Beeld(std::int64_t breedte, std::int64_t hoogte);

  // An image over the given bytes, or nothing when punten does not hold
  // exactly hoogte × ((breedte + 7) / 8) bytes. Spare bits at the end of each
  // row are cleared, so the result keeps the bit-layout rule.
  static std::optional<Beeld> Uit(std::int64_t breedte, std::int64_t hoogte, std::vector<std::uint8_t> punten);

  std::int64_t Breedte() const { return breedte_; }  // width in dots
  std::int64_t Hoogte() const { return hoogte_; }    // height in dots (rows)
  std::int64_t Rij() const { return rij_; }          // bytes per row: (Breedte + 7) / 8

  // All dots, Hoogte() × Rij() bytes, row after row, top row first.
  std::span<const std::uint8_t> Punten() const { return punten_; }
  // The same bytes for filling an image quickly. The caller keeps the spare
  // bits of every row at 0.
  std::span<std::uint8_t> Punten() { return punten_; }
  // The Rij() bytes of row y. REQUIRES: 0 <= y < Hoogte().
  std::span<const std::uint8_t> RijVan(std::int64_t y) const;

  // Makes the dot at column x, row y black; a dot outside the image is ignored.
  void Zet(std::int64_t x, std::int64_t y);
  // True when the dot at column x, row y is black; false outside the image.
  bool Zwart(std::int64_t x, std::int64_t y) const;
  // True when row y holds no black dot (also for a row outside the image).
  bool Leeg(std::int64_t y) const;
  // The number of black dots (set bits over all bytes).
  std::int64_t AantalZwart() const;
  // The bounding box of the black dots; empty when there are none.
  Vak ZwartVak() const;

  // The image as a PNG file: 8-bit greyscale, black 0 and white 255, default
  // compression, no extra chunks. Fails for an image without dots (a PNG
  // must be at least 1 × 1) or one larger than PNG allows.
  kern::Uitkomst<std::string> PNG() const;

  // A new image of exactly breedte × hoogte dots cut out of this one: the
  // centred window, shifted just enough to hold all black dots; positions
  // outside this image are white. Nothing when the black content does not fit.
  std::optional<Beeld> Uitsnede(std::int64_t breedte, std::int64_t hoogte) const;

  friend bool operator==(const Beeld&, const Beeld&) = default;

 private:
  std::int64_t breedte_ = 0;
  std::int64_t hoogte_ = 0;
  std::int64_t rij_ = 0;
  std::vector<std::uint8_t> punten_;
};

}  // namespace kavelo::raster
