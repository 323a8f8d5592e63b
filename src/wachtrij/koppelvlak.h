// The three collaborators a job queue works with, each seen through a small
// interface named for its role:
//
//   Motor        the shop: the long poll for jobs, a job's content, and the
//                report of a job's state (the shop API client implements it,
//                see klantmotor.h);
//   Printerlijst the service's list of printers, looked up by key;
//   Stuurder     the output layer: prepares a document for a printer, says
//                whether the printer can take it now, hands it over and
//                follows it afterwards.
//
// The values that travel between the queue and the output layer (Document,
// Route, what Maak, Stuur and Volg answer) and the two typed errors of the
// output layer that the queue tells apart, a Weigering (this document cannot
// be printed here; the job fails with its text) and a NietAangekomen (the
// hand-over did not arrive; trying again may help), are the output layer's
// own words (printen/document.h), used here under the same names.
//
// Every method may be called from several tasks at once: the intake, one
// worker per printer, the followers and the reporter of every queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/tijd.h"
#include "motor/berichten.h"
#include "printen/document.h"
#include "printers/printer.h"
#include "wachtrij/klus.h"

namespace kavelo::wachtrij {

// ---- the shop ----

class Motor {
 public:
  virtual ~Motor() = default;
  // The jobs waiting for this computer; the shop may hold the request open
  // for up to wacht seconds until there are some.
  virtual kern::Uitkomst<std::vector<motor::Opdracht>> Opdrachten(const kern::Context& ctx, int wacht) = 0;
  // The content of job nummer, at most max bytes.
  virtual kern::Uitkomst<std::string> Inhoud(const kern::Context& ctx, std::int64_t nummer, std::int64_t max) = 0;
  // Reports the state and message of job nummer.
  virtual kern::Fout MeldStand(const kern::Context& ctx, std::int64_t nummer, std::string_view stand,
                               std::string_view melding) = 0;
};

// ---- the printers ----

// The answer of a printer lookup.
struct Opgezocht {
  printers::Printer Printer;  // the record; empty when not found
  bool Gevonden = false;      // the printer is in the list
  bool Geladen = false;       // the list is known (the first printer search has been done)
  // When not Geladen: why the list cannot say yet, for the jobs that wait on
  // it ("Niet bereikbaar" while the computer's queues cannot be read);
  // empty before the first search.
  std::string Reden;
};

class Printerlijst {
 public:
  virtual ~Printerlijst() = default;
  // The printer with this key (printers::Printer::Sleutel).
  virtual Opgezocht Printer(const std::string& sleutel) = 0;
};

// ---- the output layer ----

using printen::Document;
using printen::Gemaakt;
using printen::Gevolgd;
using printen::NietAangekomen;
using printen::Route;
using printen::Weiger;
using printen::Weigering;

class Stuurder {
 public:
  virtual ~Stuurder() = default;
  // Prepares the document for this printer and picks the route. An error is
  // final; its text becomes the job's message.
  virtual kern::Uitkomst<Gemaakt> Maak(const kern::Context& ctx, const printers::Printer& printer,
                                       const Document& document) = 0;
  // Empty when the printer can take a job now; otherwise the Dutch reason to
  // show while waiting.
  virtual std::string KanNu(const kern::Context& ctx, const printers::Printer& printer, const Route& route) = 0;
  // Hands the document over. A NietAangekomen error may be tried again; any
  // other error is final. Verzonden::Job is 0 when there is nothing to follow.
  virtual kern::Uitkomst<Verzonden> Stuur(const kern::Context& ctx, const printers::Printer& printer,
                                          const Route& route, const Document& document) = 0;
  // One look at a sent job; an error means this look failed.
  virtual kern::Uitkomst<Gevolgd> Volg(const kern::Context& ctx, const Verzonden& verzonden) = 0;
  // The test page for this printer.
  virtual kern::Uitkomst<Document> Proef(const kern::Context& ctx, const printers::Printer& printer,
                                         const std::string& computer, const kern::Tijd& tijd) = 0;
};

}  // namespace kavelo::wachtrij
