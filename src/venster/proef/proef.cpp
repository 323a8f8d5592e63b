// A window process for the tests: kavelo_venster_proef MAP ADRES shows the
// window for the data folder MAP (test mode) and writes the outcome's text
// to standard error: nothing when the window was closed, else the error.
// The log goes to standard error as well.
//
// With KAVELO_VENSTER_HERSTART=ok:FILE (or fout:FILE) in the environment,
// the window's "Opnieuw starten" appends a line "gestart" to FILE and then
// gives ADRES again (or fails).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "instelling/map.h"
#include "logboek/logboek.h"
#include "venster/venster.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  if (argc != 3) {
    std::fprintf(stderr, "gebruik: kavelo_venster_proef MAP ADRES\n");
    return 2;
  }
  auto map = instelling::Proefmap(argv[1], false);
  if (!map) {
    std::fprintf(stderr, "%s\n", map.error().Tekst().c_str());
    return 1;
  }
  if (auto f = map->Maak()) {
    std::fprintf(stderr, "%s\n", f.Tekst().c_str());
    return 1;
  }
  logboek::Logger log({std::make_shared<logboek::FdSchrijver>(2)});
  venster::Herstart herstart;
  if (const char* h = std::getenv("KAVELO_VENSTER_HERSTART")) {
    const std::string wat = h;
    const bool ok = wat.starts_with("ok:");
    const std::string bestand = wat.substr(wat.find(':') + 1);
    herstart = [ok, bestand, adres = std::string(argv[2])]() -> kern::Uitkomst<std::string> {
      std::ofstream(bestand, std::ios::app) << "gestart\n";
      if (!ok) return kern::Mis(kern::Fout::Nieuw("de kavelo start hier niet"));
      return adres;
    };
  }
  if (auto f = venster::Toon(*map, argv[2], log, kern::EchtSysteem(), herstart)) {
    std::fprintf(stderr, "%s\n", f.Tekst().c_str());
    return 1;
  }
  return 0;
}
