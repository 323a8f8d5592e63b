// Writers of the printer languages: each turns a print order into the
// complete byte stream for the printer. They are pure functions: no I/O, no
// errors, the same order always gives the same bytes; an order without pages
// gives an empty stream. Every writer makes its output in one pass over the
// dots, without an allocation per dot or per row.
//
// Copies: all writers but Brother let the printer make the copies of a
// single page, and write a set of several pages collated Aantal times.
//
// Size: the six named writers have no bound, for orders whose size the
// caller knows. A job from outside goes through Schrijf, which stops as soon
// as the stream would pass its bound: a small PDF with many copies must not
// take the memory of the process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kern/fout.h"
#include "printtaal/opdracht.h"

namespace kavelo::printtaal {

// The usual bound on one stream, all copies included.
inline constexpr std::size_t kMaxStroom = std::size_t{256} << 20;

// The error of a stream that would be longer than its bound:
// "de uitvoer wordt groter dan <Max> bytes".
struct TeLang : kern::FoutSoort {
  std::size_t Max;
  explicit TeLang(std::size_t max) : Max(max) {}
  std::string Tekst() const override;
};

// The stream of language taal ("zpl", "epl", "tspl", "dpl", "escpos" or
// "brother") for o: the same bytes as that writer makes, or a TeLang error
// once it would pass max bytes. The copies are made only when all of them
// fit, so at most max bytes and one page are ever built. Any other language
// fails with "de taal %q kan de kavelo niet schrijven".
kern::Uitkomst<std::string> Schrijf(std::string_view taal, const Opdracht& o, std::size_t max = kMaxStroom);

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
