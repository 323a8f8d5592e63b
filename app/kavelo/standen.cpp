// The table of modes.
#include "app/kavelo/standen.h"
#include "app/kavelo/achtergrond.h"
#include "kern/aanhalen.h"

namespace kavelo::app {
namespace {

kern::Fout versie(const instelling::Map&, const std::vector<std::string>&, Uitvoer& io) {
  io.uit << versieRegel();
  io.uit.flush();
  if (!io.uit) return kern::Fout::Nieuw("write /dev/stdout: kan niet schrijven");
  return {};
}

kern::Fout opruimen(const instelling::Map&, const std::vector<std::string>&, Uitvoer&) {
  return kern::Fout::Nieuw(
      "opruimen is voor Windows; op de Mac sleep je de app naar de prullenmand na kavelo verwijder");
}

}  // namespace

std::map<std::string, Stand> Standen() {
  std::map<std::string, Stand> s;
  s[""] = [](const instelling::Map& map, const std::vector<std::string>&, Uitvoer& io) {
    // Started from an unpacked app folder: the user's own copy takes over,
    // with the same words, and does the first start itself.
    auto over = neemOver(map, programma(""), io);
    if (!over) return over.error();
    if (!over->empty()) return opnieuwStarten(*over);
    return open(map, true);
  };
  s["venster"] = [](const instelling::Map& map, const std::vector<std::string>&, Uitvoer&) { return open(map, false); };
  s["draai"] = draaiStand;
  s["ingebouwd"] = ingebouwdStand;
  s["versie"] = versie;
  s["printers"] = toonPrinters;
  s["opruimen"] = opruimen;
  s["bekijk"] = bekijk;
  s["omzetten"] = omzetten;
  s["vertaal"] = vertaal;
  s["installeer"] = installeer;
  s["verwijder"] = verwijder;
  return s;
}

}  // namespace kavelo::app
