/*
 * Looks up a format in a printer's list and writes a printer as JSON, the text by which printer
 * lists are compared.
 */
#include "printers/printer.h"

#include <algorithm>

namespace kavelo::printers {

bool Printer::Verstaat(std::string_view formaat) const {
  return std::ranges::find(Formaten, formaat) != Formaten.end();
}

// Apparaat is left out here on purpose. A new field of Printer has to be added by hand, or a
// change in it goes unnoticed when lists are compared.
kern::Json NaarJson(const Printer& p) {
  kern::Json j = kern::Json::object();
  j["Sleutel"] = p.Sleutel;
  j["Naam"] = p.Naam;
  j["Wachtrij"] = p.Wachtrij;
  j["Model"] = p.Model;
  j["Soort"] = p.Soort;
  j["Taal"] = p.Taal;
  j["Papier"] = p.Papier;
  j["BreedteMM"] = p.BreedteMM;
  j["HoogteMM"] = p.HoogteMM;
  j["DPI"] = p.DPI;
  j["Verbinding"] = p.Verbinding;
  j["Standaard"] = p.Standaard;
  j["Stand"] = p.Stand;
  j["StandTekst"] = p.StandTekst;
  j["Uitleg"] = p.Uitleg;
  j["Socket"] = p.Socket;
  j["IPP"] = p.IPP;
  j["Stuurprogramma"] = p.Stuurprogramma;
  j["Onbruikbaar"] = p.Onbruikbaar;
  // A printer that announced no formats has no list at all.
  j["Formaten"] = p.Formaten.empty() ? kern::Json(nullptr) : kern::Json(p.Formaten);
  j["Vervangt"] = p.Vervangt;
  return j;
}

}  // namespace kavelo::printers
