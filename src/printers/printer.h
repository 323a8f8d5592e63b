// Package printers: every printer the program can print on, and the rules
// that classify printers and describe their state.
//
// A Printer is filled by the readers of the computer's queues and of direct
// printers, kept and reported by the service, looked up by Sleutel by the job
// queue, and read by the sending part for language, kind, sizes and
// addresses. A Gevonden is a network printer seen by Bonjour that is not in
// use yet; the user can add it as a direct printer.
//
// Classification (herken.h, papier.h, indeling.h), addresses (adres.h) and
// states (stand.h) are pure functions: no input or output, never failing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "instelling/instellingen.h"
#include "kern/json.h"

namespace kavelo::printers {

// One printer in use. A plain value, copied freely.
struct Printer {
  std::string Sleutel;                // "cups:" + queue name, or see SleutelVan for a direct printer
  std::string Naam;                   // shown to the user
  std::string Wachtrij;               // the computer's queue; empty for a direct printer
  std::string Model;                  // make and model as far as known
  std::string Soort;                  // "label", "etiket", "bon", "a4" or "onbekend"
  std::string Taal;                   // "zpl", "epl", "tspl", "dpl", "escpos", "brother", "pdf" or "onbekend"
  std::string Papier;                 // paper text for the user
  int BreedteMM = 0;                  // medium width, 0 when unknown
  int HoogteMM = 0;                   // medium height (label length), 0 when unknown
  int DPI = 0;                        // print resolution, 0 when unknown
  std::string Verbinding;             // how it is reached, as a sentence for the user
  bool Standaard = false;             // the computer's default printer
  std::string Stand;                  // "klaar", "let_op", "fout" or "onbekend"
  std::string StandTekst;             // short state text; empty when ready
  std::string Uitleg;                 // longer explanation; empty as a rule
  std::string Socket;                 // "host:port" for raw TCP printing (IPv6 in brackets)
  std::string IPP;                    // address of a direct IPP printer
  bool Stuurprogramma = false;        // the queue has a driver that takes PDF
  bool Onbruikbaar = false;           // cannot be used as configured (Stand "fout", Uitleg says why)
  std::vector<std::string> Formaten;  // MIME types the printer reads (direct IPP printers)
  std::string Apparaat;               // device URI of the queue; kept out of the JSON form
  std::string Vervangt;               // direct printer: the queue it takes the place of

  // Formaten holds exactly this MIME type.
  bool Verstaat(std::string_view formaat) const;

  friend bool operator==(const Printer&, const Printer&) = default;
};

// The JSON form: every field but Apparaat, keyed by its field name, in field
// order. The service compares printer lists by this text, so it must be the
// same for equal records. An empty Formaten is null.
kern::Json NaarJson(const Printer& p);

// A network printer found by Bonjour, not yet in use.
struct Gevonden {
  std::string ID;      // "mdns:" + host key
  std::string Naam;    // service name, else the model
  std::string Model;   // from the TXT record
  std::string Soort;   // as in Printer
  std::string Taal;    // as in Printer
  std::string Papier;  // placeholder text for the kind
  std::string Waar;    // address or host name, with the TXT note in front
  std::string Adres;   // "ipp://host:port/path" or "socket://host:port"
  std::string Host;    // Bonjour host name without its trailing dot
  int DPI = 0;         // read from the model text, 0 when absent

  // The direct-printer setting that adds this printer; sizes, Vervangt and
  // Sleutel stay empty, Bonjour remembers the host to follow address changes.
  instelling::Rechtstreeks Rechtstreeks() const;

  friend bool operator==(const Gevonden&, const Gevonden&) = default;
};

// The key of a direct printer: its fixed Sleutel; else the key of the queue it
// replaces ("cups:" + Vervangt); else "net:" + host and port of its address
// (the address as written when that does not parse).
std::string SleutelVan(const instelling::Rechtstreeks& r);

}  // namespace kavelo::printers
