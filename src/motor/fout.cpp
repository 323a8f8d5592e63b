/*
 * Turns a failed shop call into a log text, a sentence for the user and yes-or-no answers. The
 * free functions look up the shop error in the chain with AlsFout and ask its member, with a fixed
 * answer when there is none.
 */
#include "motor/fout.h"

#include <fmt/format.h>

#include "overdracht/overdracht.h"

namespace kavelo::motor {

std::string Fout::Tekst() const {
  // Status 0 without a cause falls through to the lines below.
  if (Status == 0 && err) return "geen verbinding met de winkel: " + err.Tekst();
  if (!Bericht.empty()) return Bericht;
  if (!Code.empty()) return fmt::format("de winkel antwoordt {} {}", Status, Code);
  return fmt::format("de winkel antwoordt {} {}", Status, overdracht::RedenVan(Status));
}

std::string Fout::Zin() const {
  // Comes before Bericht, so without an answer a message is ignored.
  if (Status == 0) return "De winkel is niet bereikbaar. Kijk of deze computer internet heeft.";
  if (!Bericht.empty()) return Bericht;
  if (Status == 429 || Status >= 500) return "De winkel heeft het even te druk, of een storing.";
  return "De winkel gaf een antwoord dat de kavelo niet verwacht.";
}

bool Fout::KoppelingWeg() const {
  return Status == 401;
}
bool Fout::ModuleUit() const {
  return Status == 404 && Code == "module_uit";
}
bool Fout::Onbekend() const {
  return Status == 404 && Code == "opdracht_onbekend";
}
bool Fout::AlKlaar() const {
  return Status == 409 && Code == "al_klaar";
}
bool Fout::PrinterWeg() const {
  return Status == 409 && Code == "printer_weg";
}

// A bare 500 is not repeated; it needs Tijdelijk.
bool Fout::Opnieuw() const {
  switch (Status) {
    case 0:
    case 429:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return Tijdelijk;
  }
}

kern::Fout Fout::Waarde() const {
  return kern::Fout::Van(*this, err);
}

const Fout* AlsFout(const kern::Fout& f) {
  return f.Als<Fout>();
}

std::string Zin(const kern::Fout& f) {
  if (const Fout* m = AlsFout(f)) return m->Zin();
  return "Met de winkel ging iets mis.";
}

bool Opnieuw(const kern::Fout& f) {
  if (!f) return false;
  if (const Fout* m = AlsFout(f)) return m->Opnieuw();
  return true;
}

}  // namespace kavelo::motor
