// Writers of the printer languages: each turns a print order into the
// complete byte stream for the printer. They are pure functions: no I/O, no
// errors, the same order always gives the same bytes; an order without pages
// gives an empty stream. Every writer makes its output in one pass over the
// dots, without an allocation per dot or per row.
//
// Copies: all writers but Brother let the printer make the copies of a
// single page, and write a set of several pages collated Aantal times.
#pragma once

#include <string>

#include "printtaal/opdracht.h"

namespace kavelo::printtaal {

// Zebra ZPL: one ^GFA graphic field per page, always in the compressed Z64 form.
std::string ZPL(const Opdracht& o);
// Eltron EPL: a GW graphic with inverted bits per page.
std::string EPL(const Opdracht& o);
// TSC TSPL: a BITMAP with inverted bits per page, sized from BreedteMM and HoogteMM.
std::string TSPL(const Opdracht& o);
// Datamax DPL: each page stored as one or more graphics of at most 2040 dots
// wide, then placed by a label format.
std::string DPL(const Opdracht& o);
// ESC/POS raster graphics (GS v 0) in bands of 128 rows, each page cut.
std::string ESCPOS(const Opdracht& o);
// Brother QL raster. The roll is o.Brother, or when its Pinnen is 0 the roll
// ZoekBrotherRol finds for the label size (standard printer, compressed).
// A given roll that breaks its invariant (BrotherRol::Klopt) gives an empty
// stream: check the roll before printing.
std::string Brother(const Opdracht& o);

}  // namespace kavelo::printtaal
