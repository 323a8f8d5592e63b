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
// Also here are the values that travel between the queue and the output
// layer (Document, Route, what Maak and Volg answer) and the two typed errors
// of the output layer that the queue tells apart: a Weigering (this document
// cannot be printed here; the job fails with its text) and a NietAangekomen
// (the hand-over did not arrive; trying again may help).
//
// Every method may be called from several tasks at once: the intake, one
// worker per printer, the followers and the reporter of every queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/tijd.h"
#include "motor/berichten.h"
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
};

class Printerlijst {
 public:
  virtual ~Printerlijst() = default;
  // The printer with this key (printers::Printer::Sleutel).
  virtual Opgezocht Printer(const std::string& sleutel) = 0;
};

// ---- the output layer ----

// The way a document travels: "lp", "lp-ruw", "ipp" or "tcp".
using Route = std::string;

// A document to print.
struct Document {
  std::string Titel;
  std::string Formaat;  // "pdf", "png", "zpl", "escpos", or a printer language after preparation
  std::string Inhoud;   // the bytes
  int Aantal = 1;       // copies
  friend bool operator==(const Document&, const Document&) = default;
};

// What Maak answers: the document as the printer gets it, and its route.
struct Gemaakt {
  wachtrij::Document Document;
  wachtrij::Route Route;
};

// What one look at a sent job says: "wacht" or "bezig" (not done yet, with
// an optional message), "geprint", or "fout" (with a message).
struct Gevolgd {
  std::string Stand;
  std::string Melding;
};

// A document that cannot be printed on this printer. Its text is the Dutch
// message shown on the job, unchanged.
struct Weigering : kern::FoutSoort {
  std::string Melding;
  explicit Weigering(std::string m) : Melding(std::move(m)) {}
  std::string Tekst() const override { return Melding; }
};

// A refusal with a formatted message, as an error value.
template <class... A>
kern::Fout Weiger(fmt::format_string<A...> vorm, A&&... args) {
  return kern::Fout::Van(Weigering(fmt::format(vorm, std::forward<A>(args)...)));
}

// The document did not arrive; trying again may help. Reden is the Dutch
// text shown on the waiting job; the error's text is that of the cause, and
// the cause stays in the chain.
struct NietAangekomen : kern::FoutSoort {
  std::string Reden;
  kern::Fout Err;
  NietAangekomen(std::string reden, kern::Fout err) : Reden(std::move(reden)), Err(std::move(err)) {}
  std::string Tekst() const override { return Err.Tekst(); }
  // This value as an error that unwraps to Err.
  kern::Fout Waarde() const { return kern::Fout::Van(*this, Err); }
};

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
