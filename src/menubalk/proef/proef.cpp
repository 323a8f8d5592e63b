// A background process for the tests of the tray: kavelo_menubalk_proef MAP
// TOESTAND shows the menu for the state in the JSON file TOESTAND (read at
// every update) with the data folder MAP (test mode). Clicks on "Kavelo
// openen", "Printers opnieuw zoeken" and "Pauzeren" are written to standard
// output; "Stoppen" ends the process with status 0. The log goes to
// standard error.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "dienst/bron.h"
#include "instelling/map.h"
#include "kern/bestand.h"
#include "kern/json.h"
#include "logboek/logboek.h"
#include "menubalk/menubalk.h"

namespace {

using namespace kavelo;

void zeg(const char* s) {
  std::printf("%s\n", s);
  std::fflush(stdout);
}

class BestandBron final : public dienst::Bron {
 public:
  explicit BestandBron(std::string pad) : pad_(std::move(pad)) {}
  dienst::Toestand Toestand() override {
    dienst::Toestand t;
    if (auto tekst = kern::LeesBestand(pad_, 1 << 20)) {
      // A file caught half-written does not parse and shows nothing until
      // the next read; a field of the wrong type is the test's own mistake,
      // said on standard error where the test shows it.
      if (auto j = kern::LeesJson(*tekst)) {
        if (kern::Fout f = dienst::VanJson(*j, t)) std::fprintf(stderr, "%s: %s\n", pad_.c_str(), f.Tekst().c_str());
      }
    }
    return t;
  }
  dienst::Abonnement Luister() override { return dienst::Abonnement(std::make_shared<kern::Sein>(), nullptr); }
  kern::Uitkomst<std::string> Koppel(const kern::Context&, std::string_view, std::string_view,
                                     std::string_view) override {
    return "";
  }
  kern::Fout Loskoppelen(std::int64_t) override { return {}; }
  kern::Fout ZetNaam(std::string_view) override { return {}; }
  void ZoekOpnieuw() override { zeg("zoek"); }
  kern::Uitkomst<std::string> Toevoegen(std::string_view) override { return ""; }
  kern::Uitkomst<std::string> Herstel(std::string_view) override { return ""; }
  kern::Uitkomst<std::string> Weghalen(std::string_view) override { return ""; }
  kern::Fout Pauzeer(bool aan) override {
    zeg(aan ? "pauze aan" : "pauze uit");
    return {};
  }
  kern::Fout Opnieuw(std::string_view) override { return {}; }
  kern::Uitkomst<int> OpnieuwMislukt() override { return 0; }
  kern::Fout Proefafdruk(std::string_view) override { return {}; }
  kern::Fout ZetOpstart(bool) override { return {}; }
  kern::Fout ZetBijwerken(bool) override { return {}; }

 private:
  const std::string pad_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "gebruik: kavelo_menubalk_proef MAP TOESTAND\n");
    return 2;
  }
  auto map = instelling::Proefmap(argv[1], false);
  if (!map || map->Maak()) {
    std::fprintf(stderr, "de map klopt niet\n");
    return 1;
  }
  logboek::Logger log({std::make_shared<logboek::FdSchrijver>(2)});
  BestandBron bron(argv[2]);
  menubalk::Menubalk balk(
      bron, [] { zeg("venster"); }, log, menubalk::MaakStatusitem(*map, log));
  balk.Draai([&] { balk.Stop(); });
  zeg("gestopt");
  return 0;
}
