// Inside the output layer: the pieces of preparing a document that only
// this package uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kern/fout.h"
#include "raster/plaatje.h"

namespace kavelo::printen {

// The Dutch name of a language in messages ("Zebra-taal", "bontaal", ...).
std::string_view taalNaam(std::string_view taal);

// PNG bytes decoded into grey, every pixel laid on white. Fails with the
// decoder's error, or "een plaatje van %d × %d kan niet" for a size that
// is 0 or costs too much to decode.
kern::Uitkomst<raster::Grijs> pngGrijs(std::string_view png);

// A grey picture as a one-page PDF at resolution r, so that one pixel
// becomes one printer dot.
kern::Uitkomst<std::string> pngPagina(raster::Grijs grijs, std::int64_t r);
// PNG bytes as that one-page PDF: pngGrijs, then the page.
kern::Uitkomst<std::string> pngPagina(std::string_view png, std::int64_t r);

// The sizes that the PDF of pngPagina states for a picture of breedte ×
// hoogte pixels at resolution r, as PDFium reads them (for
// raster::Rechtstreeks). All 0 for a resolution of 0 or less.
raster::PlaatjePagina pngMaten(std::int64_t breedte, std::int64_t hoogte, std::int64_t r);

}  // namespace kavelo::printen
