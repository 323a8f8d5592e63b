/*
 * Checks how the data folder and its neighbours are derived from the environment, how the settings
 * go to JSON and back, and how they are read from and written to disk. Tests that touch the disk
 * get a temporary folder through ProefMap, whose schrijf and lees go round the code under test, so
 * a fault in Laad or Bewaar cannot hide itself. The last test kills writers halfway to show that a
 * file is replaced whole or left alone.
 */
#include "instelling/instelling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::instelling {
namespace {

namespace fs = std::filesystem;

// Member order matters: pad is initialised from tijdelijk, and the constructor then derives map
// from pad.
struct ProefMap {
  proefhulp::TijdelijkeMap tijdelijk{"instelling"};
  std::string pad = tijdelijk.Pad();
  Map map;
  ProefMap() { map = Proefmap(pad + "/data", false).value(); }
  void schrijf(const std::string& tekst) {
    // An ofstream makes no folders: without this the write would fail silently and Laad would see
    // no file at all.
    fs::create_directories(map.Pad);
    std::ofstream(map.Bestand("instellingen.json")) << tekst;
  }
  // "<weg>" stands for a file that could not be read, so a comparison fails with a clear text
  // instead of an exception.
  std::string lees() { return kern::LeesBestand(map.Bestand("instellingen.json"), 1 << 20).value_or("<weg>"); }
};

TEST(Map, MappenPerStand) {
  // A made-up environment, so the outcome does not depend on the user running the test. The inner
  // lambda holds its own copy of the map, because m is gone once omg returns. An unset name gives
  // an empty string.
  auto omg = [](std::map<std::string, std::string> m) {
    return [m](const char* k) {
      auto it = m.find(k);
      return it == m.end() ? std::string() : it->second;
    };
  };
  EXPECT_EQ(systeemMap(omg({{"HOME", "/home/an"}})).value(), "/home/an/.local/share/Morvan Kavelo");
  EXPECT_EQ(systeemLogmap(omg({{"HOME", "/home/an"}})).value(), "/home/an/.local/state/Morvan Kavelo");
  EXPECT_EQ(systeemAgentmap(omg({{"HOME", "/home/an"}})).value(), "/home/an/.config/systemd/user");
  const auto xdg =
      omg({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "relatief"}, {"XDG_CONFIG_HOME", "/c/"}});
  // Each variable shows one case: an absolute path is used, a relative one falls back to the
  // default under $HOME, and the trailing slash of "/c/" is not doubled.
  EXPECT_EQ(systeemMap(xdg).value(), "/d/Morvan Kavelo");
  EXPECT_EQ(systeemLogmap(xdg).value(), "/h/.local/state/Morvan Kavelo") << "relative XDG paths are ignored";
  EXPECT_EQ(systeemAgentmap(xdg).value(), "/c/systemd/user");
  // An install for one user: beside ~/.local/bin, the desktop's files in
  // the data home.
  EXPECT_EQ(systeemLibmap(xdg).value(), "/h/.local/lib");
  EXPECT_EQ(systeemBinmap(xdg).value(), "/h/.local/bin");
  // The bare data home, where systeemMap adds "Morvan Kavelo" to it.
  EXPECT_EQ(systeemDeelmap(xdg).value(), "/d");
  EXPECT_EQ(systeemDeelmap(omg({{"HOME", "/home/an"}})).value(), "/home/an/.local/share");
  EXPECT_EQ(systeemLibmap(omg({})).error().Tekst(), "$HOME is not defined");
  EXPECT_EQ(Standaard(omg({})).error().Tekst(), "$HOME is not defined");
  auto s = Standaard(omg({{"HOME", "/h"}})).value();
  EXPECT_FALSE(s.Proef);
  EXPECT_FALSE(s.SleutelInBestand);

  // The path is normalised: "." drops out and "b/.." cancels, which leaves /tmp/a/x. In test mode
  // the other folders all lie under it, away from the user's own.
  const Map p = Proefmap("/tmp/a/./b/../x", true).value();
  EXPECT_EQ(p.Pad, "/tmp/a/x");
  EXPECT_TRUE(p.Proef && p.SleutelInBestand);
  EXPECT_EQ(p.Logmap().value(), "/tmp/a/x/Logs");
  EXPECT_EQ(p.Agentmap().value(), "/tmp/a/x/LaunchAgents");
  EXPECT_EQ(p.Libmap().value(), "/tmp/a/x/lib");
  EXPECT_EQ(p.Binmap().value(), "/tmp/a/x/bin");
  EXPECT_EQ(p.Deelmap().value(), "/tmp/a/x/share");
  EXPECT_EQ(p.Bestand("draai.slot"), "/tmp/a/x/draai.slot");
  // A relative path is made absolute against the current folder.
  const Map rel = Proefmap("proef", false).value();
  EXPECT_EQ(rel.Pad, fs::current_path().string() + "/proef");
}

TEST(Map, MaakMaaktMapMet0700EnMeldtFouten) {
  ProefMap m;
  Map diep = Proefmap(m.pad + "/a/b/c", false).value();
  // A Fout is true when there is an error, so ASSERT_FALSE means success here; for the results
  // that carry a value, true means success.
  ASSERT_FALSE(diep.Maak());
  struct stat st {};
  ASSERT_EQ(stat(diep.Pad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A plain file where a parent folder should be: making the folder then fails for every user,
  // root too, which a permission bit would not ensure.
  std::ofstream(m.pad + "/bestand") << "x";
  Map fout = Proefmap(m.pad + "/bestand/sub", false).value();
  // rfind(..., 0) == 0 tests for a prefix; the system's own reason follows it and is not pinned
  // down.
  EXPECT_EQ(fout.Maak().Tekst().rfind("de map " + fout.Pad + " kan niet worden gemaakt: ", 0), 0u)
      << fout.Maak().Tekst();
}

TEST(Instellingen, JsonVolgordeEnWeglaten) {
  Instellingen i;
  EXPECT_EQ(NaarJson(i).dump(), "{}");
  // A computer_id of 0 is still written, while an empty name or time is left out.
  i.Winkels.push_back({.Nummer = 2, .Adres = "https://a.nl", .ComputerID = 0});
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; read through a
  // double it would come back as ...992. The 120000000 nanoseconds are written as ".12", without
  // trailing zeros.
  i.Winkels.push_back({.Nummer = 1,
                       .Adres = "https://b.nl",
                       .ComputerID = 9007199254740993,
                       .Naam = "B",
                       .GekoppeldOp = kern::Tijd::VanUnix(1796570700, 120000000, 3600),
                       .KoppelingWeg = true,
                       .WegTekst = "weg"});
  i.Poort = 50123;
  i.Gepauzeerd = true;
  i.Rechtstreeks.push_back({.Adres = "socket://10.0.0.5:9100", .Taal = "zpl", .DPI = 203});
  EXPECT_EQ(
      NaarJson(i).dump(),
      R"({"winkels":[{"nummer":2,"adres":"https://a.nl","computer_id":0},)"
      R"({"nummer":1,"adres":"https://b.nl","computer_id":9007199254740993,"naam":"B",)"
      R"("gekoppeld_op":"2026-12-06T16:25:00.12+01:00","koppeling_weg":true,"weg_tekst":"weg"}],)"
      R"("gepauzeerd":true,"poort":50123,"rechtstreeks":[{"adres":"socket://10.0.0.5:9100","taal":"zpl","dpi":203}]})");
  Instellingen terug;
  ASSERT_FALSE(VanJson(NaarJson(i), terug));
  EXPECT_EQ(terug, i);
  // Checked by itself: the zone offset has to survive, not just the instant.
  EXPECT_EQ(terug.Winkels[1].GekoppeldOp.Offset(), 3600);
}

TEST(Instellingen, Bewerkingen) {
  Instellingen i;
  EXPECT_EQ(i.VrijNummer(), 1);
  EXPECT_FALSE(i.Gekoppeld());
  i.ZetWinkel({.Nummer = 1, .Adres = "a", .ComputerID = 1});
  i.ZetWinkel({.Nummer = 3, .Adres = "c", .ComputerID = 3, .KoppelingWeg = true});
  // With 1 and 3 taken the lowest gap is 2, not the highest number plus one.
  EXPECT_EQ(i.VrijNummer(), 2);
  EXPECT_TRUE(i.Gekoppeld());
  // An existing number replaces its shop in place, so the size stays 2. Both shops now have
  // KoppelingWeg, which makes Gekoppeld false.
  i.ZetWinkel({.Nummer = 1, .Adres = "a2", .ComputerID = 1, .KoppelingWeg = true});
  ASSERT_EQ(i.Winkels.size(), 2u);
  EXPECT_EQ(i.Winkel(1)->Adres, "a2");
  EXPECT_FALSE(i.Gekoppeld()) << "no shop is active any more";
  EXPECT_FALSE(i.Winkel(2));
  i.ZetWinkel({.Nummer = 2, .Adres = "b"});
  i.HaalWeg(1);
  ASSERT_EQ(i.Winkels.size(), 2u);
  // The list was 1, 3, 2; taking 1 out leaves 3, 2, in order of adding and not sorted by number.
  EXPECT_EQ(i.Winkels[0].Nummer, 3);
  EXPECT_EQ(i.Winkels[1].Nummer, 2);
}

TEST(Laad, OntbrekendLeegEnRondreis) {
  ProefMap m;
  auto leeg = m.map.Laad();
  // A missing file is no error: it gives an empty record.
  ASSERT_TRUE(leeg);
  EXPECT_EQ(*leeg, Instellingen{});
  ASSERT_FALSE(m.map.Bewaar(Instellingen{}));
  EXPECT_EQ(m.lees(), "{}\n");
  struct stat st {};
  ASSERT_EQ(stat(m.map.Bestand("instellingen.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Instellingen i;
  i.ComputerNaam = "Kassa";
  i.Winkels.push_back({.Nummer = 1, .Adres = "https://a.nl", .ComputerID = 7});
  ASSERT_FALSE(m.map.Bewaar(i));
  EXPECT_EQ(m.lees(),
            "{\n  \"winkels\": [\n    {\n      \"nummer\": 1,\n      \"adres\": \"https://a.nl\",\n"
            "      \"computer_id\": 7\n    }\n  ],\n  \"computer_naam\": \"Kassa\"\n}\n");
  EXPECT_EQ(m.map.Laad().value(), i);
}

// The flat keys of the old layout become one shop with number 1, and the old address also becomes
// the last address. An unknown key is skipped without an error.
TEST(Laad, ZetOudeIndelingOm) {
  ProefMap m;
  m.schrijf(
      R"({"adres":"https://oud.nl","computer_id":12,"winkel_naam":"Oud","vervalt_op":"2027-01-01T00:00:00Z","onbekend":[1,2]})");
  auto i = m.map.Laad();
  ASSERT_TRUE(i) << i.error();
  ASSERT_EQ(i->Winkels.size(), 1u);
  // A reference into *i, so not to be used once i is assigned again below.
  const Winkel& w = i->Winkels[0];
  EXPECT_EQ(w.Nummer, 1);
  EXPECT_EQ(w.Adres, "https://oud.nl");
  EXPECT_EQ(w.ComputerID, 12);
  EXPECT_EQ(w.Naam, "Oud");
  EXPECT_EQ(w.VervaltOp.RFC3339(), "2027-01-01T00:00:00Z");
  EXPECT_EQ(i->LaatsteAdres, "https://oud.nl");
  ASSERT_FALSE(m.map.Bewaar(*i));
  const std::string bewaard = m.lees();
  EXPECT_NE(bewaard.find("\"winkels\""), std::string::npos);
  // The old keys are gone from the top level (two spaces of indent).
  for (const char* oud : {"\n  \"adres\"", "\n  \"computer_id\"", "winkel_naam", "\n  \"vervalt_op\""})
    EXPECT_EQ(bewaard.find(oud), std::string::npos) << oud << "\n" << bewaard;

  // With shops present they stay as they are; the old address only fills an
  // empty last address.
  m.schrijf(
      R"({"winkels":[{"nummer":4,"adres":"https://n.nl","computer_id":5}],"laatste_adres":"https://l.nl","adres":"https://oud.nl"})");
  i = m.map.Laad();
  ASSERT_TRUE(i);
  ASSERT_EQ(i->Winkels.size(), 1u);
  EXPECT_EQ(i->Winkels[0].Nummer, 4);
  EXPECT_EQ(i->LaatsteAdres, "https://l.nl");
  EXPECT_TRUE(i->Adres.empty());
  m.schrijf(R"({"winkels":[{"nummer":4,"adres":"https://n.nl","computer_id":5}],"adres":"https://oud.nl"})");
  EXPECT_EQ(m.map.Laad()->LaatsteAdres, "https://oud.nl");
}

TEST(Laad, BeschadigdBestand) {
  ProefMap m;
  const std::string pad = m.map.Bestand("instellingen.json");
  // The path first, then the reader's words ("" for the parser's own).
  const struct {
    const char* tekst;
    // Errors in a list nest, the list's field first and then the field within the item: "veld
    // winkels: veld nummer ...".
    std::string fout;
  } gevallen[] = {
      {"{kapot", ""},
      {"[]", "geen JSON-object"},
      {R"({"poort":"veel"})", "veld poort heeft een ongeldig type"},
      {R"({"poort":99999999999})", "veld poort heeft een ongeldig type"},
      {R"({"gepauzeerd":1})", "veld gepauzeerd heeft een ongeldig type"},
      {R"({"vervalt_op":"gisteren"})", "veld vervalt_op: " + kern::Tijd::Ontleed("gisteren").error().Tekst()},
      {R"({"winkels":{}})", "veld winkels heeft een ongeldig type"},
      {R"({"winkels":[{"nummer":1.5}]})", "veld winkels: veld nummer heeft een ongeldig type"},
      {R"({"winkels":[{"nummer":1},7]})", "veld winkels: geen JSON-object"},
      {R"({"rechtstreeks":[{"dpi":"203"}]})", "veld rechtstreeks: veld dpi heeft een ongeldig type"},
  };
  for (const auto& g : gevallen) {
    m.schrijf(g.tekst);
    auto i = m.map.Laad();
    ASSERT_FALSE(i) << g.tekst;
    // A prefix match: where fout is empty, just the path and "klopt niet" are compared.
    EXPECT_EQ(i.error().Tekst().rfind(pad + " klopt niet: " + g.fout, 0), 0u) << i.error();
  }
  // An empty file is an error, unlike a missing one.
  m.schrijf("");
  EXPECT_FALSE(m.map.Laad());
}

TEST(Laad, GeenGewoonBestandGeeftMeteenEenFout) {
  // A FIFO that nothing writes, or a link to a device that never ends, in
  // the place of the settings: an error at once, never a wait.
  for (const std::string soort : {"fifo", "link naar /dev/zero", "map"}) {
    SCOPED_TRACE(soort);
    ProefMap m;
    const std::string pad = m.map.Bestand("instellingen.json");
    fs::create_directories(m.map.Pad);
    if (soort == "fifo") {
      ASSERT_EQ(::mkfifo(pad.c_str(), 0600), 0);
    } else if (soort == "map") {
      fs::create_directory(pad);
    } else {
      fs::create_symlink("/dev/zero", pad);
    }
    // Loading runs on a thread of its own, so that a Laad that hangs becomes a failure after 20
    // seconds instead of stopping the whole run.
    auto laden = std::async(std::launch::async, [&] { return m.map.Laad(); });
    if (laden.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "Laad wacht op wat er staat";
      // Needed because laden.get() below waits for the thread. O_NONBLOCK keeps this open from
      // blocking in turn.
      const int w = ::open(pad.c_str(), O_WRONLY | O_NONBLOCK);  // lets a waiting open and read end
      if (w >= 0) ::close(w);
    }
    auto i = laden.get();
    ASSERT_FALSE(i);
    // The kind of error counts: a failure for another reason, such as a parse error, does not
    // pass.
    EXPECT_TRUE(i.error().Is(kern::FoutGeenGewoonBestand())) << i.error();
    EXPECT_NE(i.error().Tekst().find(pad), std::string::npos) << i.error();
  }
}

TEST(SchrijfVeilig, OudOfNieuwNooitHalf) {
  ProefMap m;
  const std::string doel = m.pad + "/sub/bestand";
  // The folder "sub" does not exist yet; SchrijfVeilig has to make it.
  ASSERT_FALSE(SchrijfVeilig(doel, "oud", 0644));
  struct stat st {};
  ASSERT_EQ(stat(doel.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A writer killed at any point leaves the old content and at most a hidden
  // temporary file.
  for (int i = 0; i < 20; ++i) {
    const pid_t kind = fork();
    if (kind == 0) {
      // The child never leaves this loop, so it cannot run on into the rest of the tests; SIGKILL
      // ends it.
      for (;;) {
        kern::Negeer(SchrijfVeilig(doel, std::string(1 << 20, 'n'), 0600),
                     "killed while writing; the file left counts");
      }
    }
    // From 2 ms in the first round to 11.5 ms in the last, so the kill lands at different points
    // of a write.
    usleep(static_cast<useconds_t>(2000 + i * 500));
    kill(kind, SIGKILL);
    // After this the child is surely gone, and nothing changes the file while it is read.
    waitpid(kind, nullptr, 0);
    // The limit of 2 MiB is twice the new content, so a file that grew too long still shows up in
    // the comparison.
    const std::string inhoud = kern::LeesBestand(doel, 2 << 20).value();
    EXPECT_TRUE(inhoud == "oud" || inhoud == std::string(1 << 20, 'n')) << inhoud.size();
  }
  for (const auto& e : fs::directory_iterator(m.pad + "/sub")) {
    const std::string naam = e.path().filename().string();
    EXPECT_TRUE(naam == "bestand" || naam.rfind(".bestand.", 0) == 0) << naam;
  }
  // A failed write leaves the target alone and no temporary file.
  fs::remove_all(m.pad + "/sub");
  // The target is now a folder with something in it, which a file cannot replace.
  fs::create_directories(m.pad + "/sub/bestand/vol");
  EXPECT_TRUE(SchrijfVeilig(doel, "nieuw", 0600));
  int aantal = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m.pad + "/sub")) ++aantal;
  // Only the folder "bestand" may remain; a temporary file left behind would make it 2, since the
  // iterator also lists hidden names.
  EXPECT_EQ(aantal, 1);
  EXPECT_FALSE(SyncMap(m.pad));
  EXPECT_TRUE(SyncMap(m.pad + "/weg"));
}

}  // namespace
}  // namespace kavelo::instelling
