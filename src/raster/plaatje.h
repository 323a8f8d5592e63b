// A grey picture that fills a page of its own (a PNG document wrapped into
// a one-page PDF) straight to dots, without PDFium, where that gives
// exactly the dots that Tekenaar::PDF gives for the page.
//
// PDFium draws such a page at four (or two) samples a dot and the rasteriser
// then counts dark samples per dot. When every picture pixel covers whole
// dots (one pixel per dot, or a whole number of dots each way, turned by
// quarter turns), each dot's samples all come from one pixel, and the dot is
// black exactly when that pixel is darker than 128: the same answer without
// drawing 16 samples a dot. That holds only where PDFium lays the picture
// onto exactly the samples of the page: it computes the picture's far edge
// in single precision from the sizes the PDF writes (the page with three
// decimals, the picture with four) and rounds it outward, so a picture that
// comes out a rounding error larger than its page is stretched over one
// sample more and its pixels shift by up to a sample. Rechtstreeks follows
// that arithmetic and gives an answer only where the result cannot differ:
//   - every pixel covers a whole number of dots (1:1 or a whole-number
//     enlargement); a reduction never goes this way;
//   - the picture lands on exactly the page's samples along both axes, or,
//     at four samples a dot, along one axis while the other is at most one
//     sample off (one sample of a neighbour among the 16 of a dot can never
//     reach the 5 that make it black, nor take one of a dark dot's 12 away);
//   - the placement is the rasteriser's own (Leg and Gewoon on the page
//     size as PDFium reads it), so offsets and turning are the same.
// Everything else is for the caller to draw through the PDF.
//
// Pure computation on the caller's data: any thread, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "raster/beeld.h"
#include "raster/maat.h"

namespace kavelo::raster {

// An 8-bit grey picture, row after row, top row first: 0 black, 255 white.
struct Grijs {
  std::int64_t Breedte = 0;  // pixels
  std::int64_t Hoogte = 0;   // pixels
  std::string Punten;        // Breedte × Hoogte samples
};

// The sizes the one-page PDF states, in points, as PDFium reads them
// (single precision): the page (its MediaBox), and the picture drawn at the
// page's lower left corner (its placement in the content stream).
struct PlaatjePagina {
  float Breedte = 0;
  float Hoogte = 0;
  float PlaatjeBreedte = 0;
  float PlaatjeHoogte = 0;
};

// The image Tekenaar::PDF gives at maat for a one-page PDF of plaatje with
// the sizes of pagina, when it is certain to be dot for dot that image;
// nothing otherwise (also for every size or picture the PDF road refuses,
// so that its error is the one the caller sees).
std::optional<Beeld> Rechtstreeks(const Grijs& plaatje, const PlaatjePagina& pagina, const Maat& maat);

}  // namespace kavelo::raster
