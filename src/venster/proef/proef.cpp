// A window process for the tests: kavelo_venster_proef MAP ADRES shows the
// window for the data folder MAP (test mode) and writes the outcome's text
// to standard error: nothing when the window was closed, else the error.
// The log goes to standard error as well.
#include <cstdio>
#include <memory>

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
  if (auto f = venster::Toon(*map, argv[2], log)) {
    std::fprintf(stderr, "%s\n", f.Tekst().c_str());
    return 1;
  }
  return 0;
}
