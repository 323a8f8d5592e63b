// The Brother QL rolls the writer and reader know, and the look-up that
// picks one for a label size.
#pragma once

#include <cstdint>
#include <span>

#include "printtaal/opdracht.h"

namespace kavelo::printtaal {

// One row of the roll table.
struct RolRij {
  std::int64_t BreedteMM;
  std::int64_t LengteMM;  // 0 = continuous tape
  std::int64_t Punten;
  std::int64_t Rijen;
  std::int64_t Rechts720;   // blank pins on a 720-pin printer; -1 = not given
  std::int64_t Rechts1296;  // blank pins on a 1296-pin printer; -1 = not given
};

// The 26 supported rolls, in the order the look-up scores them.
std::span<const RolRij> BrotherRollen();

// The roll for a width and length in mm (length 0 = continuous tape): the
// nearest of its kind (continuous or die-cut), width weighing 1000 times more
// than length. Width 103 counts as 104; a width of 0 or less means 62 mm
// continuous. A wide printer, or a roll that only wide printers take, gets
// 1296 pins.
BrotherRol ZoekBrotherRol(std::int64_t breedteMM, std::int64_t lengteMM, bool breed, bool compressie);

}  // namespace kavelo::printtaal
