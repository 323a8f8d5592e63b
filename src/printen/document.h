// The words of the output layer: the values that travel between a job queue
// and the output layer, and the two typed errors the queue tells apart.
//
//   Document        what is printed, before and after preparation;
//   Route           the way it travels to the printer;
//   Gemaakt         what preparing answers: the document as the printer gets
//                   it, its route, and the preview of what was drawn;
//   Verzonden       how a document was handed over, kept so that following
//                   it can ask about it again (the journal stores it);
//   Gevolgd         what one look at a handed-over document says;
//   Weigering       this document cannot be printed here (made by Weiger);
//   NietAangekomen  the hand-over did not arrive; trying again may help;
//   Mislukt         the hand-over failed for good, told in a sentence of its
//                   own (MeldingVan gives a failed job's message).
//
// This header is a library of its own (kavelo::printen_woorden) that needs
// only kern: the job queue builds on these words without building on the
// rasteriser and the printer languages behind the output layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kern/fout.h"

namespace kavelo::voorbeeld {
struct Plaatje;  // voorbeeld/voorbeeld.h
}

namespace kavelo::printen {

// The way a document travels:
//   "lp"      a queue of this computer whose driver takes PDF (or PNG);
//   "lp-ruw"  a queue that passes data through unchanged (lp -o raw);
//   "ipp"     a direct IPP printer that reads the document's format;
//   "tcp"     a direct printer on a raw TCP port (its Socket).
using Route = std::string;

// A document to print.
struct Document {
  std::string Titel;
  std::string Formaat;  // "pdf", "png", or a printer language: "zpl", "epl", "tspl", "dpl", "escpos", "brother"
  std::string Inhoud;   // the bytes
  int Aantal = 1;       // copies; 0 or less counts as 1
  friend bool operator==(const Document&, const Document&) = default;
};

// What preparing answers: the document as the printer gets it, and its
// route; for a document this layer rasterised, also its first page as a
// preview (a voorbeeld::Plaatje; empty otherwise).
struct Gemaakt {
  printen::Document Document;
  printen::Route Route;
  std::shared_ptr<const voorbeeld::Plaatje> Voorbeeld;
};

// How a document was handed to the printer. The journal keeps it under the
// keys in quotes (see wachtrij/klus.h), the fields marked "left out when
// empty" not appearing when empty.
struct Verzonden {
  std::string Route;     // "route": "lp", "lp-ruw", "ipp" or "tcp"
  std::int64_t Job = 0;  // "job", left out when 0: the print system's job number, 0 = none
  std::string Wachtrij;  // "wachtrij", left out when empty: the printer's queue name
  std::string IPP;       // "ipp", left out when empty: the printer's IPP address
  std::string Soort;     // "soort", left out when empty: the printer's kind
  // A label printer on a raw TCP port that tells what it still has to
  // print: the job is followed by asking it (its address and language)
  // until it has printed. Both empty for every other hand-over.
  std::string Socket;  // "socket", left out when empty: "host:port"
  std::string Taal;    // "taal", left out when empty: "zpl" or "brother"
  // The hand-over's number on that port, for this process only: it is
  // never written (the job queue keeps it out of the journal), so a record
  // read back has 0. Following tells by it whether an answer with nothing
  // left to print came after this job was handed over.
  std::uint64_t Overdracht = 0;

  // True when every field is empty: the document was never handed over.
  bool IsLeeg() const {
    return Route.empty() && Job == 0 && Wachtrij.empty() && IPP.empty() && Soort.empty() && Socket.empty() &&
           Taal.empty();
  }
  // True when there is something to follow: a job number of the print
  // system, or a printer to ask.
  bool TeVolgen() const { return Job != 0 || !Socket.empty(); }
  friend bool operator==(const Verzonden&, const Verzonden&) = default;
};

// What one look at a handed-over document says: "wacht" or "bezig" (not
// done yet, with an optional message), "geprint", or "fout" (with a message).
// Melding is a Dutch sentence for the user; what the print system said in
// its own words is Detail, for the log only.
struct Gevolgd {
  std::string Stand;
  std::string Melding;
  std::string Detail;
  friend bool operator==(const Gevolgd&, const Gevolgd&) = default;
};

// A document that cannot be printed on this printer. Its error text is the
// Dutch message for the user, unchanged.
struct Weigering : kern::FoutSoort {
  std::string Melding;
  explicit Weigering(std::string melding) : Melding(std::move(melding)) {}
  std::string Tekst() const override { return Melding; }
};

// A refusal with a formatted message, as an error value.
template <class... A>
kern::Fout Weiger(fmt::format_string<A...> vorm, A&&... args) {
  return kern::Fout::Van(Weigering(fmt::format(vorm, std::forward<A>(args)...)));
}

// A refusal because of oorzaak: the message is the sentence alone, and
// oorzaak (the technical account, for the log) stays in the chain.
template <class... A>
kern::Fout WeigerOm(const kern::Fout& oorzaak, fmt::format_string<A...> vorm, A&&... args) {
  return kern::Fout::Van(Weigering(fmt::format(vorm, std::forward<A>(args)...)), oorzaak);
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

// The hand-over failed for good, and what happened has a sentence of its
// own for the shop worker. Melding is that sentence (Dutch, shown
// unchanged); the error's text is that of the cause, the technical account
// (the transport's words, the address) that belongs in the log and not in
// front of the user. The cause stays in the chain.
struct Mislukt : kern::FoutSoort {
  std::string Melding;
  kern::Fout Err;
  Mislukt(std::string melding, kern::Fout err) : Melding(std::move(melding)), Err(std::move(err)) {}
  std::string Tekst() const override { return Err.Tekst(); }
  // This value as an error that unwraps to Err.
  kern::Fout Waarde() const { return kern::Fout::Van(*this, Err); }
};

// The message of a job whose hand-over failed for good: the sentence of a
// Mislukt or a Weigering, unchanged; any other error, whose text is a
// technical account for the log, as "Printen lukte niet.".
inline std::string MeldingVan(const kern::Fout& fout) {
  if (const Mislukt* m = fout.Als<Mislukt>()) return m->Melding;
  if (const Weigering* w = fout.Als<Weigering>()) return w->Melding;
  return "Printen lukte niet.";
}

}  // namespace kavelo::printen
