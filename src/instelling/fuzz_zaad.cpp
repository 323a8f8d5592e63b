// Seeds for fuzz_instelling_instellingen (see scripts/fuzz-kort):
// instelling_fuzz_zaad <map> writes them into <map>/instelling_instellingen/.
#include <filesystem>
#include <fstream>

#include "instelling/instellingen.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  // Exactly one argument, the target folder; with any other count the exit status is 2 and nothing
  // is written.
  if (argc != 2) return 2;
  const std::filesystem::path map = std::filesystem::path(argv[1]) / "instelling_instellingen";
  std::filesystem::create_directories(map);
  // A record with a shop, a time with an offset and a direct printer, so the seed reaches the
  // nested lists and not just the top level.
  instelling::Instellingen i;
  i.ComputerNaam = "kassa";
  i.Poort = 50123;
  i.Gepauzeerd = true;
  i.Winkels.push_back({.Nummer = 1,
                       .Adres = "https://winkel.example",
                       .ComputerID = 7,
                       .Naam = "Winkel",
                       .GekoppeldOp = kern::Tijd::VanUnix(1796570700, 0, 3600)});
  i.Rechtstreeks.push_back({.Adres = "10.0.0.5:9100", .Naam = "Zebra", .Taal = "zpl", .BreedteMM = 102, .DPI = 203});
  std::ofstream(map / "vol") << instelling::NaarJson(i).dump(2);
  // The same text NaarJson gives for an empty record.
  std::ofstream(map / "leeg") << "{}";
  return 0;
}
