#include "kluis/kluis.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::kluis {
namespace {

TEST(KluisVoor, AccountsEnBestanden) {
  const instelling::Map systeem{"/home/p/.local/share/Morvan Kavelo", false, false};
  const instelling::Map proef{"/tmp/t", true, false};
  const instelling::Map bestand{"/tmp/t", true, true};
  struct {
    const instelling::Map* map;
    int nummer;
    std::string naam;
  } gevallen[] = {
      {&systeem, 1, "sleutel"},
      {&systeem, 2, "sleutel 2"},
      {&systeem, 12, "sleutel 12"},
      {&systeem, 0, "sleutel"},
      {&proef, 1, "proef /tmp/t"},
      {&proef, 2, "proef /tmp/t 2"},
      {&bestand, 1, "/tmp/t/sleutel-alleen-voor-tests"},
      {&bestand, 3, "/tmp/t/sleutel-alleen-voor-tests-3"},
      {&bestand, 12, "/tmp/t/sleutel-alleen-voor-tests-12"},
  };
  for (const auto& g : gevallen) {
    auto k = KluisVoor(*g.map, g.nummer);
    if (auto* s = dynamic_cast<Sleutelhanger*>(k.get())) {
      EXPECT_EQ(s->Account(), g.naam) << g.nummer;
      EXPECT_EQ(k->Plek(), "de sleutelhanger van de Mac");
    } else {
      auto* b = dynamic_cast<BestandKluis*>(k.get());
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Pad(), g.naam);
      EXPECT_EQ(k->Plek(), "een bestand, alleen voor tests (" + g.naam + ")");
    }
  }
  // Keys in files only in test mode.
  EXPECT_NE(dynamic_cast<Sleutelhanger*>(KluisVoor({"/x", false, true}, 1).get()), nullptr);
}

TEST(BestandKluis, BewarenLezenWissen) {
  const proefhulp::TijdelijkeMap tmp("kluis");
  auto k = KluisVoor({tmp.Pad(), true, true}, 3);
  const std::string pad = tmp.Pad() + "/sleutel-alleen-voor-tests-3";

  auto leeg = k->Lees();
  ASSERT_FALSE(leeg);
  EXPECT_TRUE(leeg.error().Is(FoutGeenSleutel()));
  EXPECT_EQ(leeg.error().Tekst(), "er is geen sleutel bewaard");

  ASSERT_FALSE(k->Bewaar("kv_eerste"));
  ASSERT_FALSE(k->Bewaar("kv_tweede"));
  EXPECT_EQ(*kern::LeesBestand(pad, 100), "kv_tweede\n");
  struct stat st {};
  ASSERT_EQ(::stat(pad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*k->Lees(), "kv_tweede");

  for (const char* inhoud : {"", " \n\t\n"}) {
    FILE* f = std::fopen(pad.c_str(), "w");
    std::fputs(inhoud, f);
    std::fclose(f);
    auto s = k->Lees();
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(FoutGeenSleutel())) << s.error();
  }
  EXPECT_FALSE(k->Wis());
  EXPECT_FALSE(k->Wis());
  EXPECT_FALSE(std::filesystem::exists(pad));

  // A folder in the key's place cannot be removed as a file.
  std::filesystem::create_directories(pad + "/iets");
  kern::Fout f = k->Wis();
  EXPECT_EQ(f.Tekst().rfind("de sleutel kan niet worden weggehaald: ", 0), 0u) << f;
  auto s = k->Lees();
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().Is(FoutGeenSleutel()));
}

// A Secret Service in memory that answers as secret-tool does.
class NepSecretTool : public kern::SysteemDoor {
 public:
  std::vector<kern::Aanroep> aanroepen;
  std::map<std::string, std::string> items;  // account -> secret
  std::optional<kern::Afloop> storing;       // every call fails like this
  bool storeVergeet = false;                 // store "succeeds" without storing

  kern::Afloop Voer(const kern::Context&, const kern::Aanroep& a) override {
    aanroepen.push_back(a);
    if (storing) return *storing;
    kern::Afloop uit;
    uit.status = 0;
    const std::vector<std::string>& v = a.argv;
    if (v.size() < 6 || v[0] != "secret-tool") return mislukt(2, "usage");
    const std::string account = v.back();
    if (v[1] == "store") {
      if (v[2] != "--label=Morvan Kavelo" || v[3] != "service" || v[4] != "Morvan Kavelo") return mislukt(2, "usage");
      if (!storeVergeet) items[account] = a.invoer;
    } else if (v[1] == "lookup") {
      auto it = items.find(account);
      if (it == items.end()) return mislukt(1, "");
      uit.uit = it->second;
    } else if (v[1] == "clear") {
      if (items.erase(account) == 0) return mislukt(1, "");
    }
    return uit;
  }
  static kern::Afloop mislukt(int status, std::string fout) {
    kern::Afloop a;
    a.status = status;
    a.fout = kern::Fout::Nieuw("exit status " + std::to_string(status));
    a.fout_tekst = std::move(fout);
    return a;
  }
};

TEST(Sleutelhanger, SleutelAlleenOpStandaardinvoer) {
  NepSecretTool nep;
  Sleutelhanger k("proef /tmp/t 2", nep);
  ASSERT_FALSE(k.Bewaar("kv_geheim"));
  ASSERT_EQ(nep.aanroepen.size(), 2u);
  EXPECT_EQ(nep.aanroepen[0].argv, (std::vector<std::string>{"secret-tool", "store", "--label=Morvan Kavelo", "service",
                                                             "Morvan Kavelo", "account", "proef /tmp/t 2"}));
  EXPECT_EQ(nep.aanroepen[0].invoer, "kv_geheim");
  EXPECT_EQ(nep.aanroepen[1].argv, (std::vector<std::string>{"secret-tool", "lookup", "service", "Morvan Kavelo",
                                                             "account", "proef /tmp/t 2"}));
  for (const auto& a : nep.aanroepen) {
    for (const auto& w : a.argv) EXPECT_EQ(w.find("kv_geheim"), std::string::npos) << w;
  }
  EXPECT_EQ(*k.Lees(), "kv_geheim");
  ASSERT_FALSE(k.Wis());
  ASSERT_FALSE(k.Wis());  // twice: not there is no error
  auto s = k.Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel()));
}

TEST(Sleutelhanger, TekensDieNietPassen) {
  for (const char* sleutel : {"kv met spatie", "kv\"q", "kv\\b", "kv\nn", "kv\rr"}) {
    NepSecretTool nep;
    Sleutelhanger k("sleutel", nep);
    EXPECT_EQ(k.Bewaar(sleutel).Tekst(), "de sleutel of de naam bevat tekens die niet in de sleutelhanger passen")
        << sleutel;
    EXPECT_TRUE(nep.aanroepen.empty()) << sleutel;
    EXPECT_TRUE(nep.items.empty());
  }
  for (const char* account : {"proef /tmp/\"x", "proef /tmp/\\x", "proef /tmp/\nx"}) {
    NepSecretTool nep;
    Sleutelhanger k(account, nep);
    EXPECT_EQ(k.Bewaar("kv_x").Tekst(), "de sleutel of de naam bevat tekens die niet in de sleutelhanger passen");
    EXPECT_TRUE(nep.aanroepen.empty());
  }
}

TEST(Sleutelhanger, FoutenVanHetHulpmiddel) {
  NepSecretTool nep;
  Sleutelhanger k("sleutel", nep);
  nep.storing = NepSecretTool::mislukt(1, "secret-tool: Could not connect: No such file or directory\n");
  nep.storing->uit = nep.storing->fout_tekst;  // store collects both streams
  EXPECT_EQ(
      k.Bewaar("kv_x").Tekst(),
      "de sleutelhanger weigert de sleutel: exit status 1 secret-tool: Could not connect: No such file or directory");
  auto s = k.Lees();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst(),
            "de sleutelhanger geeft de sleutel niet: exit status 1 secret-tool: Could not connect: No such file or "
            "directory");
  EXPECT_EQ(k.Wis().Tekst(),
            "de sleutel kan niet uit de sleutelhanger: exit status 1 secret-tool: Could not connect: No such file or "
            "directory");

  // The tool says yes but the key is not there when read back.
  nep.storing.reset();
  nep.storeVergeet = true;
  EXPECT_EQ(k.Bewaar("kv_x").Tekst(), "de sleutel staat niet in de sleutelhanger: ");
  nep.storeVergeet = false;
  nep.items["sleutel"] = "\n";
  s = k.Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel()));
}

}  // namespace
}  // namespace kavelo::kluis
