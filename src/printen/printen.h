// Package printen: the output layer, the one object that takes every
// document to its printer.
//
// Preparing: Maak turns a job's PDF or PNG into the printer's own language
// when the printer cannot take PDF itself, and picks the Route the document
// travels by; Kies picks the route alone for a document already in its
// final form. Sending: KanNu says whether the printer can take a job now,
// Stuur hands the document over (lp to this computer's print system, IPP
// Print-Job, or raw TCP), and Volg looks at a handed-over job once. Proef
// draws the test page for a printer. A job queue calls them in that order
// and does all waiting and retrying itself; every call here is one attempt.
//
//   printen::Stuurder s;                       // its own rasteriser, no limits
//   auto gemaakt = s.Maak(ctx, printer, {.Titel = "Label", .Formaat = "pdf", .Inhoud = pdf});
//   if (!gemaakt) melding = gemaakt.error().Tekst();   // often a Weigering
//   if (s.KanNu(ctx, printer, gemaakt->Route).empty()) {
//     auto verzonden = s.Stuur(ctx, printer, gemaakt->Route, gemaakt->Document);
//     // NietAangekomen: try again later; any other error is final
//     auto gevolgd = s.Volg(ctx, *verzonden);   // "wacht", "bezig", "geprint", "fout"
//   }
//
// Every reason why a document cannot reach a printer is a Weigering with a
// Dutch sentence for the user; failures to render are wrapped the same way.
// Questions to printers (the resolution of a Zebra, the roll in a Brother)
// are not errors when they fail: the usual values are used. A hand-over
// that did not arrive and may arrive later is a NietAangekomen; one that
// failed for good in the transport or at the printer is a Mislukt, whose
// sentence the job shows while its technical account goes to the log.
//
// Time limits: a question to a printer or the print system 5 s (Zebra
// status and TCP reachability 4 s, Brother status 3 s); lp and IPP
// Print-Job 120 s each, TCP connect 10 s, TCP transfer 120 s, TCP drain
// 5 s. Once lp or a TCP transfer has begun it is finished within its own
// limit even when the caller's context ends, so a document is never half
// sent. A Print-Job ends with the caller's context: a printer that takes
// the job and never answers must not hold the program's stop for two
// minutes, and what it took is never sent again (the queue closes such a
// job as possibly printed).
//
// The words it shares with the job queue (Document, Route, Gemaakt,
// Weigering, ...) are in printen/document.h.
//
// Thread safety: one Stuurder serves all job queues at once. Its lock mu_
// guards the remembered printer answers, its own rasteriser and the
// per-printer locks, and is held only for map access, never while asking a
// printer or rendering. Rendering is serialised inside the rasteriser.
// Each printer has a lock of its own (slot) that KanNu and Stuur hold for
// their whole run, so a readiness question and a hand-over to one printer
// never overlap, from any job queue. A raw TCP port has one too
// (poortSlot), held by KanNu, Stuur and Volg for a printer there, so that a
// status question never meets a hand-over on the same port; Volg takes no
// other lock of a printer. Lock order: a printer's lock, its port's lock,
// then mu_.
//
// Following a label printer: a Zebra or Brother on a raw TCP port that
// answered its status question before the hand-over is followed by asking
// it again (Verzonden::Socket and Taal say which). Its counters belong to
// the printer, not to one job: an answer with nothing left to print (also
// the one asked before the next hand-over) tells that every job handed over
// there before it came out, each job knowing its place by
// Verzonden::Overdracht, and one answer serves all jobs followed on that
// printer for a moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brother/brother.h"
#include "grens/grens.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"
#include "kern/tijd.h"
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
// A direct IPP printer whose formats are not known (it could not be asked)
// gets the "ipp" route: Stuur asks it, and refuses only when it answers
// without the format.
kern::Uitkomst<Route> Kies(std::string_view formaat, const printers::Printer& printer);

// The time limits of the sending half. Tests shorten them.
struct Limieten {
  kern::Duur Vraag = std::chrono::seconds(5);           // IPP state questions
  kern::Duur ZebraStatus = std::chrono::seconds(4);     // Zebra status and TCP reachability
  kern::Duur BrotherStatus = std::chrono::seconds(3);   // Brother status
  kern::Duur Lp = std::chrono::seconds(120);            // one lp run
  kern::Duur PrintJob = std::chrono::seconds(120);      // one IPP Print-Job
  kern::Duur TcpVerbinden = std::chrono::seconds(10);   // the TCP connect
  kern::Duur TcpVersturen = std::chrono::seconds(120);  // the whole TCP transfer
  kern::Duur TcpLeegmaken = std::chrono::seconds(5);    // reading what the printer sends after it
  // One status answer of a label printer serves every job followed there
  // for this long after it came (and its failure to give one the looks
  // that waited for it): the followers of a backlog ask it once, not once
  // each.
  kern::Duur Gedeeld = std::chrono::milliseconds(500);
};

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
  printen::Limieten Limieten;

  // Prepares the document for this printer (converted into its language
  // when needed) and picks the route. Refusals are Weigering errors.
  kern::Uitkomst<Gemaakt> Maak(const kern::Context& ctx, const printers::Printer& printer, const Document& document)
      KERN_SLUIT_UIT(mu_);

  // ---- sending (kannu.cpp, stuur.cpp, volg.cpp) ----

  // Empty when the printer can take a job by this route now; otherwise the
  // Dutch reason to wait ("Niet bereikbaar", "Klep open", ...). Holds the
  // printer's lock.
  std::string KanNu(const kern::Context& ctx, const printers::Printer& printer, const Route& route) KERN_SLUIT_UIT(mu_);

  // Hands the document over by its route, holding the printer's lock. A
  // NietAangekomen error did not arrive and may be tried again (printer
  // unreachable, print system refusing for now, stopped before sending);
  // any other error is final (transfer broken, lp's deadline passed, an IPP
  // error answer, a test-mode limit, an unknown route). A final failure of
  // the transport or an error answer of the printer is a Mislukt: its
  // sentence for the user, the technical account as its text. A hand-over
  // that may have reached the printer is never a NietAangekomen, so it is
  // never sent twice. Verzonden::Job is the print system's job number, 0
  // when there is nothing to follow.
  kern::Uitkomst<Verzonden> Stuur(const kern::Context& ctx, const printers::Printer& printer, const Route& route,
                                  const Document& document) KERN_SLUIT_UIT(mu_);

  // One look at a handed-over job: "wacht" or "bezig" (with an optional
  // message), "geprint", or "fout" (with a message). An error means this
  // look failed; the caller asks again. A job on a label printer's port
  // holds that port's lock while the printer is asked.
  kern::Uitkomst<Gevolgd> Volg(const kern::Context& ctx, const Verzonden& verzonden) KERN_SLUIT_UIT(mu_);

  // The test page for this printer: a one-page PDF sized for it, titled
  // "Proefafdruk Morvan Kavelo"; a Weigering for a printer that can take a
  // PDF neither itself nor by conversion.
  kern::Uitkomst<Document> Proef(const kern::Context& ctx, const printers::Printer& printer,
                                 const std::string& computer, const kern::Tijd& tijd) KERN_SLUIT_UIT(mu_);

  // Prepares the rasteriser ahead of the first job.
  kern::Fout Voorbereid(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);

  // The resolution to render for: the printer's own, the one a Zebra on a
  // socket reports (remembered per socket), else 300 for Brother and 203.
  std::int64_t DPI(const kern::Context& ctx, const printers::Printer& printer) KERN_SLUIT_UIT(mu_);

  // ---- inside the output layer (the sending half and tests use them) ----

  // A PDF or PNG in the printer's language, with the preview of its first
  // page.
  struct Omgezet {
    printen::Document document;
    std::shared_ptr<const voorbeeld::Plaatje> voorbeeld;
  };
  kern::Uitkomst<Omgezet> zetOm(const kern::Context& ctx, const printers::Printer& printer, const Document& document)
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

  // The send lock of a printer (by its key), made on first use and kept.
  std::shared_ptr<kern::Slot> slot(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  // The lock of a raw TCP port ("host:port"), made on first use and kept.
  std::shared_ptr<kern::Slot> poortSlot(const std::string& socket) KERN_SLUIT_UIT(mu_);
  // The print system's address: CUPS, else CUPS_SERVER, else "ipp://localhost:631/".
  std::string cups() const;

  // Printer-lock held by the caller for these.
  kern::Uitkomst<std::int64_t> naarWachtrij(const kern::Context& ctx, bool ruw, const printers::Printer& printer,
                                            const Document& document) KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::int64_t> lp(const std::string& wachtrij, bool ruw, const std::string& titel,
                                  const std::string& inhoud, int aantal) const;
  kern::Uitkomst<std::int64_t> stuurIPP(const kern::Context& ctx, const printers::Printer& printer,
                                        const Document& document) const;
  // For a direct IPP printer whose formats are not known (it could not be
  // asked when the printer list was made): asks them now. Empty when it
  // reads the document's format; a Weigering when it answers without it; a
  // NietAangekomen when it cannot be asked.
  kern::Fout formaatIPP(const kern::Context& ctx, const printers::Printer& printer, const Document& document) const;
  // terug, when given, gets what the printer sent back on the connection
  // after the data (its last 4 KiB).
  kern::Fout stuurTCP(const kern::Context& ctx, const std::string& socket, const Document& document, int aantal,
                      std::string* terug = nullptr) const;
  // After a TCP printer broke the connection off with the whole document
  // written (fout, a detail::Afgebroken): a Zebra or Brother is asked its
  // status, and nothing waiting and nothing wrong means it printed (empty).
  // Otherwise fout, with what the printer said added to its text.
  kern::Fout naVerbreken(const kern::Context& ctx, const printers::Printer& printer, const kern::Fout& fout)
      KERN_SLUIT_UIT(mu_);
  std::string kanIPP(const kern::Context& ctx, const std::string& adres, const std::string& soort) const;
  // Remembers that the printer on socket had nothing left to print when
  // its answer reads as g. REQUIRES: that port's lock.
  void zagLeeg(const std::string& socket, const Gevolgd& g) KERN_VEREIST(mu_);
  // Port-lock held by the caller; remembers whether a Zebra answered.
  std::string kanTCP(const kern::Context& ctx, const printers::Printer& printer) KERN_SLUIT_UIT(mu_);
  // The test-mode limit for the host of an IPP address.
  kern::Fout grensIPP(std::string_view adres) const;

  kern::Uitkomst<Gevolgd> volgCUPS(const kern::Context& ctx, const Verzonden& verzonden) const;
  kern::Uitkomst<Gevolgd> volgIPP(const kern::Context& ctx, const Verzonden& verzonden) const;
  // A job on a Zebra's or Brother's port, by asking the printer (takes the
  // port's lock).
  kern::Uitkomst<Gevolgd> volgPrinter(const kern::Context& ctx, const Verzonden& verzonden) KERN_SLUIT_UIT(mu_);

 private:
  // A remembered Brother status and when it was asked.
  struct brotherAntwoord {
    brother::Stand stand;
    std::chrono::steady_clock::time_point op;
  };

  // What following jobs has learnt of a label printer's port. Changed only
  // under that port's lock (and mu_), so a question and a hand-over there
  // see each other whole.
  struct Poort {
    bool antwoordde = false;         // its last status question before a hand-over got an answer
    std::uint64_t overdrachten = 0;  // hand-overs there that ended, in this process
    // overdrachten when it last said it had nothing left to print: every
    // job handed over there up to then has come out.
    std::optional<std::uint64_t> leegNa;
    // Its last answer while following, as a look's result: also a failed
    // look, so that the followers that waited for a printer that has fallen
    // silent do not wait for it once each.
    std::optional<kern::Uitkomst<Gevolgd>> laatste;
    std::chrono::steady_clock::time_point laatsteOp;  // when that answer came
    std::uint64_t laatsteNa = 0;                      // overdrachten when that answer was asked
  };

  kern::Slot mu_;
  std::map<std::string, std::int64_t> dpis_ KERN_BEWAAKT_DOOR(mu_);         // socket → resolution a Zebra reported
  std::map<std::string, brotherAntwoord> brothers_ KERN_BEWAAKT_DOOR(mu_);  // socket → last Brother status
  std::shared_ptr<raster::Tekenaar> eigen_ KERN_BEWAAKT_DOOR(mu_);          // made when Tekenaar is absent
  std::map<std::string, std::shared_ptr<kern::Slot>> sloten_ KERN_BEWAAKT_DOOR(mu_);  // printer key → its send lock
  std::map<std::string, std::shared_ptr<kern::Slot>> poortSloten_ KERN_BEWAAKT_DOOR(mu_);  // socket → its lock
  std::map<std::string, Poort> poorten_ KERN_BEWAAKT_DOOR(mu_);                            // socket → what was learnt
};

}  // namespace kavelo::printen
