// Inside the rasteriser: one Vlak of a page drawn by PDFium and reduced to
// black and white, the one way every page of a PDF becomes dots. Its own
// header so that the straight road of a picture page can be set beside it.
#pragma once

#include "kern/fout.h"
#include "raster/beeld.h"
#include "raster/intern/plaatsing.h"

namespace kavelo::pdfium {
class Sessie;
class Document;
}  // namespace kavelo::pdfium

namespace kavelo::raster {

// Draws Vlak v of page index (from 0) of doc at the oversampling of its
// size and reduces the samples to dots. PDFium's errors are returned
// unchanged; a size out of range fails with "een beeld van %d × %d punten
// kan niet".
kern::Uitkomst<Beeld> TekenVlak(pdfium::Sessie& s, const pdfium::Document& doc, int index, const Vlak& v);

}  // namespace kavelo::raster
