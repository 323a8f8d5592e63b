// The print order that every printer-language writer takes, and the geometry
// of a Brother QL roll that the Brother writer needs.
#pragma once

#include <cstdint>
#include <span>

#include "raster/beeld.h"

namespace kavelo::printtaal {

// Geometry of one Brother roll on one printer.
// Invariant (see Klopt): Rechts + Punten <= Pinnen.
struct BrotherRol {
  std::int64_t BreedteMM = 0;  // tape or label width in mm
  std::int64_t LengteMM = 0;   // label length in mm; 0 for continuous tape
  std::int64_t Punten = 0;     // printable width in dots (pins that may be black)
  std::int64_t Rijen = 0;      // label length in raster lines for die-cut labels; 0 for continuous tape
  std::int64_t Rechts = 0;     // blank pins at the start of each raster line before the printable area
  std::int64_t Pinnen = 0;     // pins per raster line: 720 on standard printers, 1296 on wide ones
  bool Compressie = false;     // raster lines are PackBits-compressed

  // True when the roll can be written: Pinnen a positive multiple of 8 with at
  // most 255 bytes per line, Rechts and Punten not negative, Rechts + Punten <= Pinnen.
  bool Klopt() const;

  friend bool operator==(const BrotherRol&, const BrotherRol&) = default;
};

// One print order: the pages, the copies, and what the printer is loaded with.
// The order does not own its pages: they must outlive the writer call.
struct Opdracht {
  std::span<const raster::Beeld> Beelden;  // the pages, in print order
  std::int64_t Aantal = 1;                 // copies wanted; below 1 counts as 1
  std::int64_t DPI = 0;                    // printer resolution in dots per inch
  double BreedteMM = 0;                    // label width in mm
  double HoogteMM = 0;                     // label height in mm; 0 for continuous media or unknown
  BrotherRol Brother;                      // roll geometry, only for the Brother writer; Pinnen 0 = look it up

  // The effective number of copies: Aantal when it is 1 or more, else 1.
  std::int64_t aantal() const { return Aantal >= 1 ? Aantal : 1; }
};

}  // namespace kavelo::printtaal
