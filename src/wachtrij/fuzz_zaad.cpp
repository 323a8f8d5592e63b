// Seeds for fuzz_journaalregel (see scripts/fuzz-kort): wachtrij_fuzz_zaad
// <map> writes them into <map>/journaalregel/. Lines as the journal writes
// them, so that the fuzzer starts from the form the quick reader takes,
// and a few in another form that only the general reader takes.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wachtrij/klus.h"
#include "wachtrij/volledigeklus_test.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  if (argc != 2) return 2;
  const std::filesystem::path map = std::filesystem::path(argv[1]) / "journaalregel";
  std::filesystem::create_directories(map);

  const wachtrij::Klus vol = wachtrij::proef::VolledigeKlus();
  wachtrij::Klus kaal;
  kaal.ID = -1796570700000000;
  wachtrij::Klus tekens = vol;
  tekens.Document = "a\"b\\c/d\n\t\r\b\f é € 𝄞 \x01";

  wachtrij::Klus label = vol;  // followed on its label printer
  label.Verzonden = {.Route = "tcp", .Socket = "127.0.0.1:9100", .Taal = "zpl"};

  std::vector<std::string> zaden;
  for (const wachtrij::Klus& k : {vol, kaal, tekens, label}) {
    std::string r = *wachtrij::Regel(k);
    r.pop_back();  // the reader gets a line without its line feed
    zaden.push_back(std::move(r));
  }
  zaden.push_back(R"({ "id" : 7, "document" : "\u00e9", "nieuw" : [1, {"a": null}] })");
  int i = 0;
  for (const std::string& z : zaden) std::ofstream(map / std::to_string(i++), std::ios::binary) << z;
  return 0;
}
