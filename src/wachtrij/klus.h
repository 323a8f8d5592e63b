// The job record: one print job, as the journal keeps it.
//
// Every job the program handles, from a shop or made on this computer (a
// test print), is one Klus. The journal stores it as one JSON line whose
// keys come in the order of the fields below; the fields marked "left out
// when empty" (empty text, 0, false) or "left out when zero" (the zero
// time, an empty Verzonden) do not appear in the line at all:
//
//   {"id":42,"koppeling":"https://w.nl#7#2026-01-02T03:04:05Z","printer":"cups:Zebra",
//    "document":"Pakbon","formaat":"pdf","aantal":1,"ontvangen":"2026-12-06T16:25:00.5+01:00",
//    "stap":"ontvangen","stand":"bezig","bijgewerkt":"2026-12-06T16:25:00.51+01:00"}
//
// Times are written in the zone of the clock that made them, with the
// fraction of a second only as far as it is not zero; any RFC 3339 time is
// read. Reading is strict about types (an "id" of 1.5 or "7" is not a job),
// and ignores keys it does not know.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kern/fout.h"
#include "kern/json.h"
#include "kern/tijd.h"
#include "printen/document.h"

namespace kavelo::wachtrij {

// How the job was handed to the printer: the output layer's answer, kept so
// that following the job can ask about it again. The output layer fills it;
// the journal only stores it.
using printen::Verzonden;

// One job. The meaning of Stap and Stand belongs to the queue; the journal
// stores whatever it is given.
struct Klus {
  std::int64_t ID = 0;            // "id": > 0 the shop's number, < 0 made on this computer, never 0 when stored
  std::string Koppeling;          // "koppeling", left out when empty: pairing identity of the shop link
  std::string Printer;            // "printer": key of the printer the job is for
  std::string Document;           // "document": title of the document
  std::string Soort;              // "soort", left out when empty: kind of document as the shop gives it
  std::string Formaat;            // "formaat": "pdf", "png", "zpl", "escpos" or "proef"
  std::string Papier;             // "papier", left out when empty: paper as the shop gives it
  std::int64_t Grootte = 0;       // "grootte", left out when 0: announced size in bytes, 0 = unknown
  std::int64_t Aantal = 0;        // "aantal": copies asked for
  std::string Door;               // "door", left out when empty: who made the job in the shop
  kern::Tijd GemaaktOp;           // "gemaakt_op", left out when zero: when the shop made the job
  kern::Tijd Ontvangen;           // "ontvangen": when this computer received or made the job
  std::string Stap;               // "stap": "ontvangen", "wacht", "versturen", "verstuurd" or "klaar"
  std::string Stand;              // "stand": "bezig", "wacht", "geprint" or "fout"
  std::string Melding;            // "melding", left out when empty: Dutch message that goes with Stand
  wachtrij::Verzonden Verzonden;  // "verzonden", left out when empty: how the job was handed over
  std::string Gemeld;             // "gemeld", left out when empty: last teMelden() the shop accepted
  kern::Tijd GemeldOp;            // "gemeld_op", left out when zero: when the last report was made
  bool Gesloten = false;          // "gesloten", left out when false: the shop takes no more states
  kern::Tijd Bijgewerkt;          // "bijgewerkt": when the record was last written (set by the journal)

  // The job's key in the journal: Koppeling + "#" + ID (a minus sign kept).
  std::string Sleutel() const;
  // The same into uit, in the memory it already has.
  void SleutelIn(std::string& uit) const;
  // True for a job made on this computer (negative ID).
  bool Eigen() const { return ID < 0; }
  // True when the job is finished (Stap "klaar").
  bool Klaar() const { return Stap == "klaar"; }
  // Stand + "|" + Melding: what the shop should be told about this job.
  std::string teMelden() const { return Stand + "|" + Melding; }

  // Field by field; times compare by instant.
  friend bool operator==(const Klus&, const Klus&) = default;
};

// The JSON object of a record, keys in the journal's order.
kern::Json NaarJson(const Verzonden& v);
kern::Json NaarJson(const Klus& k);

// Reads a record from a JSON object. An object that is not one, a field of
// the wrong type, a number that is not a whole 64-bit value or a time that
// is not RFC 3339 is an error; missing and null fields stay empty.
kern::Uitkomst<Verzonden> LeesVerzonden(const kern::Json& j);
kern::Uitkomst<Klus> LeesKlus(const kern::Json& j);

// One journal line: the compact JSON text of the record and a line feed.
kern::Uitkomst<std::string> Regel(const Klus& k);
// Reads one journal line (without its line feed).
kern::Uitkomst<Klus> LeesRegel(std::string_view regel);

}  // namespace kavelo::wachtrij
