// The PDF rasteriser: every page of a PDF as a one-bit Beeld of exactly the
// size a label or receipt printer prints, and the question whether a PDF
// already fits a label as it is.
//
// PDFium does the drawing; the Tekenaar owns everything around it: starting
// PDFium once, one document at a time, how a page lands on the label
// (turned, at natural size, cut out, scaled or filled), and the step from
// grey to black and white.
//
//   raster::Tekenaar t;                                   // no cache, no child process
//   auto beelden = t.PDF(ctx, pdf, {.DPI = 203, .Breedte = 812, .Hoogte = 1218});
//
// PDFium runs as native code here (its WebAssembly build compiled ahead),
// so there is nothing to translate at run time. The cache folder, its
// marker file "klaar" and the child process that fills it are kept all the
// same: the service prepares the folder in a process of its own, and when
// that fails the Tekenaar logs a warning and draws anyway.
//
// PDFium's memory is capped (192 MiB). A page that PDFium cannot draw
// whole within it fails with PDFium's "geen geheugen" error: PDFium itself
// would leave out what it could not allocate (a large picture) and draw
// the rest, a label that looks printed and is blank.
//
// Thread safety: any number of threads may call one Tekenaar. Document
// calls (PDF, PDFVullend, Past) run one after another; Voorbereid has a lock
// of its own. The public fields are set before the first call and not
// changed after.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"
#include "raster/beeld.h"
#include "raster/maat.h"

namespace kavelo::pdfium {
class Machine;
class Sessie;
class Document;
}  // namespace kavelo::pdfium

namespace kavelo::raster {

// Placement, inside the rasteriser (raster/intern/plaatsing.h).
struct Ligging;
struct Vlak;

// The name of the marker file that says a cache folder is complete.
inline constexpr std::string_view kKlaar = "klaar";

// One key-value pair of a log line.
using Kenmerk = std::pair<std::string, std::string>;

// All images of one document together stay below this many bytes (their
// dots and the Beeld that holds each):
// a small PDF can repeat one page a hundred thousand times, and the images
// of such a document must not take the process's memory.
inline constexpr std::int64_t kMaxBeeldBytes = std::int64_t{256} << 20;

class Tekenaar {
 public:
  // maxBeeldBytes bounds the images of one document together.
  explicit Tekenaar(std::int64_t maxBeeldBytes = kMaxBeeldBytes);
  ~Tekenaar();
  Tekenaar(const Tekenaar&) = delete;
  Tekenaar& operator=(const Tekenaar&) = delete;

  // Folder for the prepared PDFium code; empty: no cache.
  std::string Cache;
  // Fills Cache in a child process; may be absent.
  std::function<kern::Fout(const kern::Context&)> Vertaal;
  // Warning log; may be absent.
  std::function<void(std::string_view bericht, const std::vector<Kenmerk>& kenmerken)> Log;

  // Makes sure Cache holds a complete preparation, running Vertaal when it
  // does not. Vertaal's error is returned unchanged; when it succeeds but
  // left no marker: "het vertalen gaf geen vertaling".
  kern::Fout Voorbereid(const kern::Context& ctx) KERN_SLUIT_UIT(voorbereid_);

  // One image per page, each placed by the ordinary rule: natural size when
  // it fits, cut out when a little too large, else scaled to fit; pages of
  // the other orientation are turned. Hoogte 0: as long as each page needs.
  kern::Uitkomst<std::vector<Beeld>> PDF(const kern::Context& ctx, std::string_view pdf, Maat maat) KERN_SLUIT_UIT(mu_);
  // One W × H image per page with the page's black content enlarged or
  // reduced to fill the label inside marge dots on every side.
  kern::Uitkomst<std::vector<Beeld>> PDFVullend(const kern::Context& ctx, std::string_view pdf, Maat maat,
                                                std::int64_t marge) KERN_SLUIT_UIT(mu_);
  // True when every page already has the label's orientation and size
  // (within 2 dots); true for a PDF without pages.
  kern::Uitkomst<bool> Past(const kern::Context& ctx, std::string_view pdf, Maat maat) KERN_SLUIT_UIT(mu_);

  // True once the start fell back to drawing without the cache (the
  // preparation failed and the warning was logged).
  bool Tolk() const;

 private:
  // Work on one open document with its page count.
  using DocumentWerk = std::function<kern::Fout(pdfium::Sessie&, const pdfium::Document&, int)>;
  // The placement rule that turns one page into its image.
  using PaginaRegel =
      std::function<kern::Uitkomst<Beeld>(const Ligging&, const std::function<kern::Uitkomst<Beeld>(const Vlak&)>&)>;

  // Starts PDFium once; the result holds for the Tekenaar's lifetime.
  kern::Fout start(const kern::Context& ctx);
  // Starts PDFium, takes mu_ and the instance, opens the document and
  // counts its pages, then runs werk.
  kern::Fout document(const kern::Context& ctx, std::string_view pdf, const DocumentWerk& werk) KERN_SLUIT_UIT(mu_);
  // Every page through regel, in order, checking ctx between pages.
  kern::Uitkomst<std::vector<Beeld>> paginas(const kern::Context& ctx, std::string_view pdf, const Maat& m,
                                             const PaginaRegel& regel) KERN_SLUIT_UIT(mu_);

  const std::int64_t maxBeeldBytes_;
  kern::Slot voorbereid_;  // serialises Voorbereid
  std::once_flag start_;
  std::unique_ptr<pdfium::Machine> pool_;  // set once by start
  kern::Fout fout_;                        // the start's result, set once by start
  std::atomic<bool> tolk_{false};          // set once by start
  kern::Slot mu_;                          // held for the whole of each document call
};

// Fills a cache folder: creates it (0700, with its parents), starts PDFium
// once and writes the marker "klaar" (0600) with the current time.
kern::Fout VulCache(const std::string& map);

// The usual Vertaal: runs programma with the words "vertaal" and map in a
// child process; a failure is "<process error>: <its trimmed output>".
std::function<kern::Fout(const kern::Context&)> VertaalProces(std::string programma, std::string map);

}  // namespace kavelo::raster
