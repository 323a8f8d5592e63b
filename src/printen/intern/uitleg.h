// Inside the output layer: the one place where the failures of a hand-over
// become the sentences a shop worker reads. The transport's own words
// (curl's, the socket's), the printer's address, HTTP statuses and IPP
// status codes stay in the error's text, for the log; the job shows the
// sentence.
#pragma once

#include <string>
#include <utility>

#include "kern/fout.h"
#include "printen/document.h"
#include "printers/printer.h"

namespace kavelo::printen::detail {

// A raw TCP transfer that broke off. Heel: every byte of the document had
// been written (and the sending direction closed) when it broke; the
// printer may have read it all, or dropped part of it. Its text is the
// technical one ("versturen naar 10.0.0.9:9100 brak af: read tcp …").
struct Afgebroken : kern::FoutSoort {
  std::string Melding;
  bool Heel = false;
  Afgebroken(std::string melding, bool heel) : Melding(std::move(melding)), Heel(heel) {}
  std::string Tekst() const override { return Melding; }
};

// A final error of Stuur as the user sees it: a Mislukt with the sentence
// for what the chain holds (ipp::Onbeantwoord, ipp::Onleesbaar,
// ipp::HTTPFout, ipp::Fout, Afgebroken), whose text stays the technical one. Anything else (a
// Weigering or Mislukt that has its sentence already, a test-mode limit, an
// unknown route) is returned unchanged. document and printer choose the
// words: the format a printer refused, "het label" or "de bon".
kern::Fout uitgelegd(const kern::Fout& fout, const Document& document, const printers::Printer& printer);

}  // namespace kavelo::printen::detail
