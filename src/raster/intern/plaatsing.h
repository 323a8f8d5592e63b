// Inside the rasteriser: where a page lands on the label, and the step from
// PDFium's grey samples to black and white. Pure arithmetic, kept apart
// from PDFium so that every rule can be checked on its own.
//
// Sizes: a page's w and h are in points (1/72 inch), everything else in
// dots. Offsets may be negative (the page then sticks out and is cut off).
#pragma once

#include <cstdint>
#include <functional>

#include "kern/fout.h"
#include "raster/beeld.h"
#include "raster/maat.h"

namespace kavelo::raster {

// The largest image side the rasteriser makes, in dots.
inline constexpr std::int64_t kMaxZijde = 12000;
// The largest PDFium bitmap, in pixels (48 Mi).
inline constexpr std::int64_t kMaxPixels = 0x3000000;

// A page after the rotation rule: its size as drawn, in points, PDFium's
// rotation (1: a quarter turn clockwise), and its natural size in dots.
struct Ligging {
  double w = 0;
  double h = 0;
  int draai = 0;
  std::int64_t pw = 0;
  std::int64_t ph = 0;
};

// One image to draw: breedte × hoogte dots, the page at (x, y) with size
// sw × sh dots, turned by draai.
struct Vlak {
  std::int64_t breedte = 0;
  std::int64_t hoogte = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t sw = 0;
  std::int64_t sh = 0;
  int draai = 0;
  friend bool operator==(const Vlak&, const Vlak&) = default;
};

// Draws one Vlak of the current page.
using Teken = std::function<kern::Uitkomst<Beeld>(const Vlak&)>;

// Rounds half away from zero; values beyond ±2^62 (and NaN) are held there,
// so a page of absurd size gives a large number instead of overflow.
std::int64_t Rond(double v);

// True when a page of w × h points is turned for this size.
bool Gedraaid(double w, double h, const Maat& m);

// The page's placement base; "de pagina heeft geen maat" when w or h is not
// above 0.
kern::Uitkomst<Ligging> Leg(double w, double h, const Maat& m);

// The ordinary placement of one page.
kern::Uitkomst<Beeld> Gewoon(const Ligging& l, const Maat& m, const Teken& teken);

// The filling placement of one page with marge dots on every side.
kern::Uitkomst<Beeld> Vullend(const Ligging& l, const Maat& m, std::int64_t marge, const Teken& teken);

// True when the page fits the label unchanged (Maat with Hoogte above 0).
bool PastOp(const Ligging& l, const Maat& m);

// The oversampling factor for a breedte × hoogte image: 4, 2 or 1.
int Overmaat(std::int64_t breedte, std::int64_t hoogte);

// The breedte × hoogte dots of g × g blocks of grey samples (row y of the
// samples at grijs + y * stride): a dot is black when more than g × g / 4
// of its samples are below 128.
// REQUIRES: the samples hold breedte·g columns and hoogte·g rows.
Beeld verklein(const std::uint8_t* grijs, std::int64_t stride, std::int64_t breedte, std::int64_t hoogte, int g);

}  // namespace kavelo::raster
