// Inside the straight road of a picture page (raster/plaatje.h): one Vlak
// drawn from the picture's pixels, and how PDFium lays the picture along
// one axis of the bitmap. Kept apart so that each can be set beside what
// PDFium itself draws for the same Vlak.
#pragma once

#include <cstdint>
#include <optional>

#include "raster/beeld.h"
#include "raster/intern/plaatsing.h"
#include "raster/plaatje.h"

namespace kavelo::raster {

// Where PDFium puts the picture along one axis of its bitmap, compared
// with the page box: on exactly its samples, one sample more (the far edge
// came out beyond the box and was rounded outward), or otherwise.
enum class Ligt { Precies, EenMeer, Anders };

// The picture's extent along one bitmap axis, as PDFium computes it: from
// the page box's edge `begin` (a whole sample) over `lengte` samples in
// `richting` (+1 towards higher samples, -1 towards lower), the picture of
// `plaatje` points on a page of `pagina` points, in single precision, each
// step rounded, the far edge rounded outward.
Ligt Langs(float plaatje, float pagina, std::int64_t begin, std::int64_t lengte, int richting);

// The whole number of dots that every pixel covers each way in v (v.sw and
// v.sh are the picture's size, turned by v.draai, times it), or 0 when
// there is none (a reduction, or different scales across and along).
std::int64_t PuntenPerPixel(const Grijs& plaatje, const Vlak& v);

// The dots of v copied from the pixels: each pixel over k × k dots, black
// where it is darker than 128, turned by v.draai quarter turns clockwise;
// white outside the picture. REQUIRES: k = PuntenPerPixel(plaatje, v) > 0
// and v.draai 0 to 3.
Beeld KopieerPlaatje(const Grijs& plaatje, const Vlak& v, std::int64_t k);

// Vlak v of the picture page drawn from the pixels (KopieerPlaatje), when
// that is certain to be the image that the rasteriser draws for it through
// PDFium; nothing otherwise.
std::optional<Beeld> TekenPlaatje(const Grijs& plaatje, const PlaatjePagina& pagina, const Vlak& v);

}  // namespace kavelo::raster
