// Package printen: the output layer, the one object that takes every
// document to its printer. This header is its preparing half: Maak turns a
// job's PDF or PNG into the printer's own language when the printer cannot
// take PDF itself, and picks the Route the document travels by; Kies picks
// the route alone for a document already in its final form.
//
//   printen::Stuurder s;                       // its own rasteriser, no limits
//   auto gemaakt = s.Maak(ctx, printer, {.Titel = "Label", .Formaat = "pdf", .Inhoud = pdf});
//   if (!gemaakt) melding = gemaakt.error().Tekst();   // often a Weigering
//
// Every reason why a document cannot reach a printer is a Weigering with a
// Dutch sentence for the user; failures to render are wrapped the same way.
// Questions to printers (the resolution of a Zebra, the roll in a Brother)
// are not errors when they fail: the usual values are used.
//
// The words it shares with the job queue (Document, Route, Gemaakt,
// Weigering, ...) are in printen/document.h.
//
// Thread safety: one Stuurder serves all job queues at once. Its lock mu_
// guards the remembered printer answers, its own rasteriser and the
// per-printer locks, and is held only for map access, never while asking a
// printer or rendering. Rendering is serialised inside the rasteriser.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brother/brother.h"
#include "grens/grens.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"
#include "printen/document.h"
#include "printers/printer.h"
#include "printtaal/opdracht.h"
#include "raster/maat.h"
#include "raster/tekenaar.h"

namespace kavelo::printen {

// True for the languages this layer writes itself: "zpl", "epl", "tspl",
// "dpl", "escpos" and "brother".
bool Omzetbaar(std::string_view taal);

// True when Maak converts a document of this format for this printer: a
// PDF or PNG for a printer without a driver or IPP address whose language
// this layer writes.
bool moetOmzetten(std::string_view formaat, const printers::Printer& printer);

// The route for a document already in its final format, or a Weigering.
kern::Uitkomst<Route> Kies(std::string_view formaat, const printers::Printer& printer);

class Stuurder {
 public:
  Stuurder() = default;
  Stuurder(const Stuurder&) = delete;
  Stuurder& operator=(const Stuurder&) = delete;

  // Set before first use, not changed after.
  grens::Grens Grens;  // the limits of test mode
  std::string CUPS;    // address of this computer's print service; empty: "ipp://localhost:631/"
  // The rasteriser; absent: the Stuurder makes its own on first use.
  std::shared_ptr<raster::Tekenaar> Tekenaar;

  // Prepares the document for this printer (converted into its language
  // when needed) and picks the route. Refusals are Weigering errors.
  kern::Uitkomst<Gemaakt> Maak(const kern::Context& ctx, const printers::Printer& printer, const Document& document)
      KERN_SLUIT_UIT(mu_);

  // Prepares the rasteriser ahead of the first job.
  kern::Fout Voorbereid(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);

  // The resolution to render for: the printer's own, the one a Zebra on a
  // socket reports (remembered per socket), else 300 for Brother and 203.
  std::int64_t DPI(const kern::Context& ctx, const printers::Printer& printer) KERN_SLUIT_UIT(mu_);

  // ---- inside the output layer (the sending half and tests use them) ----

  // A PDF or PNG in the printer's language.
  kern::Uitkomst<Document> zetOm(const kern::Context& ctx, const printers::Printer& printer, const Document& document)
      KERN_SLUIT_UIT(mu_);

  // The drawing size and the start of the writer's print order (no pages yet).
  struct Maten {
    raster::Maat maat;
    printtaal::Opdracht opdracht;
  };
  Maten maatVoor(const kern::Context& ctx, const printers::Printer& printer) KERN_SLUIT_UIT(mu_);

  // The roll geometry of a Brother QL printer: from its record and model,
  // corrected by its status when it answers.
  printtaal::BrotherRol brotherRol(const kern::Context& ctx, const printers::Printer& printer) KERN_SLUIT_UIT(mu_);

  // The status of a Brother printer on a socket: the remembered one when it
  // is at most 15 s old and vers is false, else asked afresh (and
  // remembered). Nothing when it has no socket, test mode forbids it, or it
  // does not answer.
  std::optional<brother::Stand> brotherStand(const kern::Context& ctx, bool vers, const printers::Printer& printer)
      KERN_SLUIT_UIT(mu_);

  // On the "lp" route: a PDF for a label printer of known size whose pages
  // do not fit the label is redrawn so that each page's content fills it.
  kern::Uitkomst<Document> opHetLabel(const kern::Context& ctx, const printers::Printer& printer,
                                      const Document& document) KERN_SLUIT_UIT(mu_);

  // The configured rasteriser, or this Stuurder's own one.
  std::shared_ptr<raster::Tekenaar> tekenaar() KERN_SLUIT_UIT(mu_);

 private:
  // A remembered Brother status and when it was asked.
  struct brotherAntwoord {
    brother::Stand stand;
    std::chrono::steady_clock::time_point op;
  };

  kern::Slot mu_;
  std::map<std::string, std::int64_t> dpis_ KERN_BEWAAKT_DOOR(mu_);         // socket → resolution a Zebra reported
  std::map<std::string, brotherAntwoord> brothers_ KERN_BEWAAKT_DOOR(mu_);  // socket → last Brother status
  std::shared_ptr<raster::Tekenaar> eigen_ KERN_BEWAAKT_DOOR(mu_);          // made when Tekenaar is absent
  std::map<std::string, std::shared_ptr<kern::Slot>> sloten_ KERN_BEWAAKT_DOOR(mu_);  // printer key → its send lock
};

}  // namespace kavelo::printen
