// The table of modes. A mode whose work is not in this build yet fails
// with a clear error instead of pretending.
#include "app/kavelo/standen.h"
#include "kern/aanhalen.h"

namespace kavelo::app {
namespace {

Stand nogNiet(std::string woord) {
  return [woord](const instelling::Map&, const std::vector<std::string>&, Uitvoer&) {
    return kern::Fout::Nieuw("de stand " + kern::Aanhalen(woord.empty() ? "(geen)" : woord) +
                             " zit nog niet in deze versie");
  };
}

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
  for (const char* woord : {"", "draai", "ingebouwd", "venster"}) {
    s[woord] = nogNiet(woord);
  }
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
