// The size a page is rasterised to: the printer's resolution and the wanted
// size in dots.
#pragma once

#include <cstdint>

namespace kavelo::raster {

struct Maat {
  std::int64_t DPI = 0;      // dots per inch; must be above 0
  std::int64_t Breedte = 0;  // wanted width in dots
  std::int64_t Hoogte = 0;   // wanted height in dots; 0 = as long as the page needs (continuous media)
};

}  // namespace kavelo::raster
