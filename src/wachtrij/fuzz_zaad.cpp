// Seeds for fuzz_journaalregel (see scripts/fuzz-kort): wachtrij_fuzz_zaad
// <map> writes them into <map>/journaalregel/. Lines as the journal writes
// them, so that the fuzzer starts from the form the quick reader takes,
// and a few in another form that only the general reader takes.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wachtrij/klus.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  if (argc != 2) return 2;
  const std::filesystem::path map = std::filesystem::path(argv[1]) / "journaalregel";
  std::filesystem::create_directories(map);

  wachtrij::Klus vol;
  vol.ID = 42;
  vol.Koppeling = "https://winkel.nl#7#2026-01-02T03:04:05.000000006Z";
  vol.Printer = "cups:Zebra_ZD420";
  vol.Document = "Pakbon 1001";
  vol.Soort = "pakbon";
  vol.Formaat = "pdf";
  vol.Papier = "102x150";
  vol.Grootte = 12345;
  vol.Aantal = 2;
  vol.Door = "Anna";
  vol.GemaaktOp = kern::Tijd::VanUnix(1796570700, 0, 0);
  vol.Ontvangen = kern::Tijd::VanUnix(1796570700, 500000000, 3600);
  vol.Stap = "verstuurd";
  vol.Stand = "wacht";
  vol.Melding = "Papier op";
  vol.Verzonden = {
      .Route = "ipp", .Job = 17, .Wachtrij = "Zebra_ZD420", .IPP = "ipp://p.local/ipp/print", .Soort = "x"};
  vol.Gemeld = "bezig|";
  vol.GemeldOp = kern::Tijd::VanUnix(1796570701, 123456789, -5 * 3600);
  vol.Gesloten = true;
  vol.Bijgewerkt = kern::Tijd::VanUnix(1796570702, 120000000, 3600);
  wachtrij::Klus kaal;
  kaal.ID = -1796570700000000;
  wachtrij::Klus tekens = vol;
  tekens.Document = "a\"b\\c/d\n\t\r\b\f é € 𝄞 \x01";

  std::vector<std::string> zaden;
  for (const wachtrij::Klus& k : {vol, kaal, tekens}) {
    std::string r = *wachtrij::Regel(k);
    r.pop_back();  // the reader gets a line without its line feed
    zaden.push_back(std::move(r));
  }
  zaden.push_back(R"({ "id" : 7, "document" : "\u00e9", "nieuw" : [1, {"a": null}] })");
  int i = 0;
  for (const std::string& z : zaden) std::ofstream(map / std::to_string(i++), std::ios::binary) << z;
  return 0;
}
