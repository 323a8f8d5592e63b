// The records that travel between this computer and the shop, with their
// JSON form. Keys are written in the order of the fields, always all of
// them; when reading, missing keys stay empty, extra keys are ignored and a
// value of the wrong type is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kern/fout.h"
#include "kern/json.h"
#include "kern/tijd.h"

namespace kavelo::motor {

// A job offered by the shop.
struct Opdracht {
  std::int64_t ID = 0;       // "id"
  std::string Printer;       // "printer": the key the program reported
  std::string Document;      // "document": title
  std::string Soort;         // "soort"
  std::string Formaat;       // "formaat": "pdf", "png", "zpl", "escpos" or "proef"
  std::string Papier;        // "papier"
  std::int64_t Grootte = 0;  // "grootte": bytes of content, 0 = not given
  int Aantal = 0;            // "aantal": copies
  kern::Tijd GemaaktOp;      // "gemaakt_op"
  std::string Door;          // "door"
  friend bool operator==(const Opdracht&, const Opdracht&) = default;
};

struct Computer {
  std::int64_t ID = 0;  // "id"
  std::string Naam;     // "naam"
  friend bool operator==(const Computer&, const Computer&) = default;
};

// The shop as it names itself.
struct Winkel {
  std::string Naam;  // "naam"
  friend bool operator==(const Winkel&, const Winkel&) = default;
};

// The answer to pairing.
struct Koppeling {
  std::string Sleutel;       // "sleutel"
  kern::Tijd VervaltOp;      // "vervalt_op"
  motor::Computer Computer;  // "computer"
  motor::Winkel Winkel;      // "winkel"
};

// The answer to key renewal.
struct NieuweSleutel {
  std::string Sleutel;       // "sleutel"
  kern::Tijd VervaltOp;      // "vervalt_op": expiry of the new key
  kern::Tijd OudeGeldigTot;  // "oude_geldig_tot": the old key works until then
};

// The device that asks to be paired.
struct Apparaat {
  std::string Naam;       // "naam": computer name
  std::string Platform;   // "platform": system description
  std::string AppVersie;  // "app_versie": program version
};

// One printer in the printer report.
struct Printer {
  std::string Sleutel;     // "sleutel"
  std::string Naam;        // "naam"
  std::string OSNaam;      // "os_naam"
  std::string Model;       // "model"
  std::string Soort;       // "soort"
  std::string Papier;      // "papier"
  int BreedteMM = 0;       // "breedte_mm"
  int HoogteMM = 0;        // "hoogte_mm"
  int DPI = 0;             // "dpi"
  std::string Taal;        // "taal"
  std::string Verbinding;  // "verbinding"
  bool Standaard = false;  // "standaard"
  std::string Stand;       // "stand"
  std::string StandTekst;  // "stand_tekst"
  std::string Uitleg;      // "uitleg"
  friend bool operator==(const Printer&, const Printer&) = default;
};

// The printer report.
struct PrinterMelding {
  std::string Systeem;            // "systeem"
  bool Gepauzeerd = false;        // "gepauzeerd"
  std::vector<Printer> Printers;  // "printers": [] when empty, never null
};

// A reported printer as the shop knows it.
struct PrinterInMorvan {
  std::string Sleutel;  // "sleutel"
  std::int64_t ID = 0;  // "id": the shop's number of the printer
  std::string Naam;     // "naam": the shop's name of the printer
  friend bool operator==(const PrinterInMorvan&, const PrinterInMorvan&) = default;
};

// The answer to the printer report.
struct InMorvan {
  std::vector<PrinterInMorvan> Printers;  // "printers"
  motor::Computer Computer;               // "computer"
  motor::Winkel Winkel;                   // "winkel"
};

kern::Json NaarJson(const Opdracht& o);
kern::Json NaarJson(const Computer& c);
kern::Json NaarJson(const Winkel& w);
kern::Json NaarJson(const Koppeling& k);
kern::Json NaarJson(const NieuweSleutel& n);
kern::Json NaarJson(const Apparaat& a);
kern::Json NaarJson(const Printer& p);
kern::Json NaarJson(const PrinterMelding& m);
kern::Json NaarJson(const PrinterInMorvan& p);
kern::Json NaarJson(const InMorvan& m);

// Each fills its record from a JSON object (null leaves it empty); an error
// names the field whose value has the wrong type.
kern::Fout VanJson(const kern::Json& j, Opdracht& o);
kern::Fout VanJson(const kern::Json& j, Computer& c);
kern::Fout VanJson(const kern::Json& j, Winkel& w);
kern::Fout VanJson(const kern::Json& j, Koppeling& k);
kern::Fout VanJson(const kern::Json& j, NieuweSleutel& n);
kern::Fout VanJson(const kern::Json& j, Apparaat& a);
kern::Fout VanJson(const kern::Json& j, Printer& p);
kern::Fout VanJson(const kern::Json& j, PrinterMelding& m);
kern::Fout VanJson(const kern::Json& j, PrinterInMorvan& p);
kern::Fout VanJson(const kern::Json& j, InMorvan& m);

}  // namespace kavelo::motor
