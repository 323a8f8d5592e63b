// The state snapshot of the service: what the window and the menu bar show.
//
// A Toestand is a plain value, taken whole by the service whenever a reader
// asks (the window's live stream, the menu-bar updater) and never changed
// after that. Its JSON is the page's one source of truth, so its key order
// and its empty lists are part of the interface with the page:
//
//   "printers" and "opdrachten"  null when empty (the page reads null as none)
//   "gevonden" and "winkels"     [] when empty
//
// Every other field is always present, also when empty, false or zero.
//
// The rest of this header are the pure rules that turn the service's state
// into the words of the snapshot (display names, language labels, the
// summary of the shop connections, the clock time of a job) and Melding,
// the error whose text is a sentence meant for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kern/fout.h"
#include "kern/json.h"
#include "kern/tijd.h"

namespace kavelo::dienst {

// One printer in use, as the window lists it.
struct PrinterRegel {
  std::string Sleutel;
  std::string Naam;
  std::string NaamInMorvan;  // the name the lowest-numbered running shop gives it; empty when none
  std::string Wachtrij;
  std::string Soort;
  std::string Taal;  // the language label (TaalNaam), not the code
  std::string Papier;
  std::string Verbinding;
  bool Standaard = false;
  std::string Stand;
  std::string StandTekst;
  std::string Uitleg;
  bool Rechtstreeks = false;  // a direct printer (no queue)
  bool Proef = false;         // a test page is possible
  bool Herstel = false;       // the printer can be repaired
  bool Hersteld = false;      // a direct printer that takes the place of a queue

  friend bool operator==(const PrinterRegel&, const PrinterRegel&) = default;
};

// One of today's jobs.
struct OpdrachtRegel {
  std::string Sleutel;  // pairing identity + "#" + number
  std::string Tijd;     // "14:05", local time of receipt
  std::string Document;
  std::string Door;
  std::string Printer;  // display name of its printer
  std::string Stand;
  std::string Melding;
  bool Eigen = false;            // made by the program itself (a test page)
  bool Opnieuw = false;          // printing again is offered
  std::string Winkel;            // the shop's display name, only with more than one shop
  bool OpnieuwGevraagd = false;  // offered again since the start of this process
  bool Voorbeeld = false;        // there is a preview of its first page (Bron::Voorbeeld)
  std::string Maat;              // the label's size as the preview says it, "62 × 29 mm"; empty when unknown

  friend bool operator==(const OpdrachtRegel&, const OpdrachtRegel&) = default;
};

// One shop of the settings.
struct WinkelRegel {
  std::int64_t Nummer = 0;
  std::string Naam;  // display name (WinkelNaam)
  std::string Adres;
  // The queue's connection state; without a loop "koppeling_weg", or, for
  // a shop whose key the keyring does not give yet, "verbinden",
  // "sleutelhanger_op_slot" or "geen"; else empty.
  std::string Verbinding;
  std::string VerbindingTekst;
  bool KoppelingWeg = false;
  std::string WegTekst;

  friend bool operator==(const WinkelRegel&, const WinkelRegel&) = default;
};

// A network printer that is not on this computer yet.
struct GevondenRegel {
  std::string ID;
  std::string Naam;
  std::string Model;
  std::string Soort;
  std::string Taal;  // the language label
  std::string Papier;
  std::string Waar;

  friend bool operator==(const GevondenRegel&, const GevondenRegel&) = default;
};

// The state of self-update.
struct BijwerkRegel {
  bool Aan = false;  // self-update is on
  // "", "zonder_sleutel", "nieuwste", "uit", "bezig", "klaar" or "fout";
  // and where the program cannot replace itself, "pakket" (the system's
  // package manager updates it) or "geen_app" (it stands in no app folder)
  std::string Stand;
  std::string Nieuw;  // the newer version, when known
  std::string Tekst;  // the error text of "fout"

  friend bool operator==(const BijwerkRegel&, const BijwerkRegel&) = default;
};

struct Toestand {
  std::string Versie;
  std::string Systeem;
  bool Proef = false;
  bool Gekoppeld = false;  // a shop loop runs, or a paired shop waits for its key
  bool KoppelingWeg = false;
  std::string WegTekst;
  std::string NogInMorvan;
  std::string Adres;
  std::string Winkel;
  std::string Computer;
  std::string ComputerVoorstel;
  std::string Verbinding;
  std::string VerbindingTekst;
  bool Gepauzeerd = false;
  bool PrintersGeladen = false;
  std::string PrintersFout;
  std::vector<PrinterRegel> Printers;     // JSON null when empty
  std::vector<OpdrachtRegel> Opdrachten;  // newest first; JSON null when empty
  bool Opstart = false;
  bool OpstartKan = false;
  bool Ingebouwd = false;
  std::string Logboek;
  BijwerkRegel Bijwerken;
  std::vector<GevondenRegel> Gevonden;  // JSON [] when empty
  std::vector<WinkelRegel> Winkels;     // by ascending number; JSON [] when empty

  // The printers whose state is "let_op" or "fout", in order.
  std::vector<PrinterRegel> Aandacht() const;
  // The first job whose state is "geprint": today's most recent printed job.
  std::optional<OpdrachtRegel> LaatsteOpdracht() const;

  friend bool operator==(const Toestand&, const Toestand&) = default;
};

// Today's most recent printed job, as the tray names it.
struct LaatstGeprint {
  std::string Document;
  std::string Tijd;  // "14:05"

  friend bool operator==(const LaatstGeprint&, const LaatstGeprint&) = default;
};

// What the tray menu shows: the few things of the snapshot it reads. The
// service takes it without the rest of the snapshot (Bron::Menu); from a
// whole snapshot, MenustandVan gives the same.
struct Menustand {
  bool Gekoppeld = false;
  bool KoppelingWeg = false;
  std::string Verbinding;
  std::string Winkel;
  bool Gepauzeerd = false;
  std::vector<PrinterRegel> Aandacht;   // as Toestand::Aandacht
  int Printers = 0;                     // the printers that are not direct printers
  int Rechtstreeks = 0;                 // the direct printers
  std::optional<LaatstGeprint> Laatst;  // from Toestand::LaatsteOpdracht
  int Mislukt = 0;                      // today's jobs in state "fout" not offered again since

  friend bool operator==(const Menustand&, const Menustand&) = default;
};

Menustand MenustandVan(const Toestand& t);

// The JSON forms, keys in field order. VanJson reads them back (the test
// page server and tests); unknown keys are ignored, null and missing fields
// stay empty, a field of the wrong type is an error.
kern::Json NaarJson(const PrinterRegel& p);
kern::Json NaarJson(const OpdrachtRegel& o);
kern::Json NaarJson(const WinkelRegel& w);
kern::Json NaarJson(const GevondenRegel& g);
kern::Json NaarJson(const BijwerkRegel& b);
kern::Json NaarJson(const Toestand& t);
// The same from a snapshot handed over: its texts and lists move into the
// JSON instead of being copied.
kern::Json NaarJson(Toestand&& t);
// The compact JSON text of the snapshot, byte for byte
// kern::SchrijfJson(NaarJson(t)), written straight from the rows: the tree
// of a busy day's snapshot (2 000 jobs and more, each an object of 13
// values) cost most of what its text did, made and freed at every request.
std::string JsonTekst(const Toestand& t);
kern::Fout VanJson(const kern::Json& j, PrinterRegel& p);
kern::Fout VanJson(const kern::Json& j, OpdrachtRegel& o);
kern::Fout VanJson(const kern::Json& j, WinkelRegel& w);
kern::Fout VanJson(const kern::Json& j, GevondenRegel& g);
kern::Fout VanJson(const kern::Json& j, BijwerkRegel& b);
kern::Fout VanJson(const kern::Json& j, Toestand& t);

// ---- Melding: an error whose text is a sentence for the user ----

// The window shows the text of a Melding unchanged. Find one in a chain
// with f.Als<Melding>().
class Melding final : public kern::FoutSoort {
 public:
  explicit Melding(std::string tekst) : tekst_(std::move(tekst)) {}
  std::string Tekst() const override { return tekst_; }

 private:
  std::string tekst_;
};

// An error holding Melding{tekst}.
kern::Fout Meld(std::string tekst);

// A Melding with f's text, its first letter in upper case and "." after it;
// f stays in the chain as the cause.
kern::Fout eerste(const kern::Fout& f);

// The text with its first character (a whole Unicode character, when the
// text is UTF-8) in upper case; the rest unchanged.
std::string eersteLetter(std::string_view tekst);

// ---- the words of the snapshot ----

// The label of a language code: "zpl" -> "Zebra-taal (ZPL)"; any other code,
// also an empty one, gives "Nog onbekend".
std::string_view TaalNaam(std::string_view code);

// The display name of a shop: its name, else its address without a leading
// "https://" (other schemes stay).
std::string WinkelNaam(std::string_view naam, std::string_view adres);

// The names of the running shops as one text: "A", "A en B", and for more
// than two "3 winkels".
std::string WinkelTekst(const std::vector<std::string>& namen);

// The rank of a connection state in the summary; unknown states rank 0,
// "sleutelhanger_op_slot" ranks as "verbinden".
int Rang(std::string_view verbinding);

// The summary over the shop rows: the highest-ranked state and its text,
// the first row winning ties. A row "koppeling_weg" counts only while the
// summary is still "niet_gekoppeld". With more than one row a non-empty
// text is prefixed with the row's name and ": ".
std::pair<std::string, std::string> samengevat(const std::vector<WinkelRegel>& winkels);

// The received time of a job as the window shows it: hours and minutes in
// the computer's local zone ("14:05").
std::string KlokTijd(const kern::Tijd& ontvangen);

// Whether the local calendar date of t is that of nu (both read in the
// computer's local zone).
bool vandaag(const kern::Tijd& t, const kern::Tijd& nu);

}  // namespace kavelo::dienst
