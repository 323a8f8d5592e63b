#include "app/kavelo/opdrachtregel.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;

struct Gezien {
  std::string stand;
  instelling::Map map;
  std::vector<std::string> woorden;
};

struct Regel {
  std::ostringstream uit, fout;
  Gezien gezien;
  int status = -1;
  explicit Regel(const std::vector<std::string>& argumenten, kern::Fout modusFout = {}) {
    auto standen = Standen();
    for (auto& [woord, stand] : standen) {
      if (woord == "versie" || woord == "opruimen") continue;
      stand = [this, w = woord, modusFout](const instelling::Map& m, const std::vector<std::string>& ws, Uitvoer&) {
        gezien = {w, m, ws};
        return modusFout;
      };
    }
    status = Voer(argumenten, {uit, fout}, standen);
  }
};

TEST(Opdrachtregel, KeuzeVanStandEnMap) {
  setenv("HOME", "/home/proef", 1);
  unsetenv("XDG_DATA_HOME");
  struct {
    std::vector<std::string> argumenten;
    std::string stand, pad;
    bool proef, sleutel;
    std::vector<std::string> woorden;
  } gevallen[] = {
      {{}, "", "/home/proef/.local/share/Morvan Kavelo", false, false, {}},
      {{"-psn_0_12345"}, "", "/home/proef/.local/share/Morvan Kavelo", false, false, {}},
      {{""}, "", "/home/proef/.local/share/Morvan Kavelo", false, false, {}},
      {{"draai", "--map", "x"}, "draai", "/home/proef/.local/share/Morvan Kavelo", false, false, {"--map", "x"}},
      {{"--map=/tmp/p", "--sleutel-in-bestand", "-psn_1", "omzetten", "--taal", "epl", "a.pdf"},
       "omzetten",
       "/tmp/p",
       true,
       true,
       {"--taal", "epl", "a.pdf"}},
      {{"-map", "/tmp/q/../r", "printers", "extra"}, "printers", "/tmp/r", true, false, {"extra"}},
  };
  for (const auto& g : gevallen) {
    Regel r(g.argumenten);
    EXPECT_EQ(r.status, 0) << r.fout.str();
    EXPECT_EQ(r.gezien.stand, g.stand);
    EXPECT_EQ(r.gezien.map.Pad, g.pad);
    EXPECT_EQ(r.gezien.map.Proef, g.proef);
    EXPECT_EQ(r.gezien.map.SleutelInBestand, g.sleutel);
    EXPECT_EQ(r.gezien.woorden, g.woorden);
    EXPECT_EQ(r.fout.str(), "");
  }
}

TEST(Opdrachtregel, FoutenEnStatussen) {
  {
    Regel r({"--sleutel-in-bestand", "versie"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fout.str(), "kavelo: --sleutel-in-bestand kan alleen bij een proef (--map)\n");
    EXPECT_EQ(r.uit.str(), "");
  }
  {
    Regel r({"--map", "/tmp/p", "--sleutel-in-bestand", "versie"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.uit.str(), versieRegel());
  }
  {
    Regel r({"onzin\t"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.fout.str(), "Onbekende stand \"onzin\\t\".\n\n" + gebruikTekst());
  }
  for (const char* optie : {"-h", "--help", "--onbekend", "--map"}) {
    Regel r({optie});
    EXPECT_EQ(r.status, 2) << optie;
    EXPECT_TRUE(r.fout.str().ends_with(gebruikTekst())) << optie;
    EXPECT_EQ(r.gezien.stand, "") << "no mode runs";
  }
  {
    Regel r({"printers"}, kern::Fout::Nieuw("geen cups"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fout.str(), "kavelo: geen cups\n");
  }
  {
    Regel r({"opruimen"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fout.str(),
              "kavelo: opruimen is voor Windows; op de Mac sleep je de app naar de prullenmand na kavelo "
              "verwijder\n");
  }
}

TEST(Opdrachtregel, GebruikTekstVolgtZijnKolommen) {
  const std::string tekst = gebruikTekst();
  ASSERT_TRUE(tekst.ends_with("\n"));
  std::vector<std::string> regels;
  std::istringstream in(tekst);
  for (std::string r; std::getline(in, r);) regels.push_back(r);
  ASSERT_EQ(regels.size(), 36u);
  EXPECT_EQ(regels[0], "Morvan Kavelo 1.6.0");
  EXPECT_EQ(regels[2], "Gebruik: kavelo [--map <map>] [--sleutel-in-bestand] [stand]");
  EXPECT_EQ(regels[26], "              programma; dit doet Instellingen \u203a Apps \u203a Verwijderen");
  for (std::size_t i : {1u, 3u, 29u}) EXPECT_EQ(regels[i], "");
  // Modes: a 12-character column after two spaces; continuations 14 spaces in.
  for (std::size_t i = 5; i < 29; ++i) {
    const std::string& r = regels[i];
    ASSERT_GT(r.size(), 14u) << i;
    if (r.rfind("              ", 0) == 0) {
      EXPECT_NE(r[14], ' ') << i;
    } else {
      EXPECT_EQ(r.substr(0, 2), "  ") << i;
      const auto eind = r.find(' ', 2);
      EXPECT_EQ(r.find_first_not_of(' ', eind), 14u) << i;
    }
  }
  // Options: a 22-character column.
  for (std::size_t i = 30; i < 36; ++i) {
    EXPECT_EQ(regels[i][21], ' ') << i;
    EXPECT_NE(regels[i][22], ' ') << i;
    EXPECT_TRUE(regels[i].starts_with("--") || regels[i].starts_with(std::string(22, ' '))) << i;
  }
}

TEST(Opdrachtregel, ProgrammaEnTerminal) {
  const std::string p = programma("weg");
  EXPECT_EQ(p.front(), '/');
  EXPECT_TRUE(p.ends_with("kavelo_app_test")) << p;
  EXPECT_FALSE(terminal(-1));
}

// A running program whose file has been replaced, as a self-update does:
// the path is that of the file now there, without the kernel's marker.
TEST(Opdrachtregel, ProgrammaNaVervangen) {
  proefhulp::TijdelijkeMap map("programma");
  const std::string pad = map / "kavelo";
  fs::copy_file("/bin/sleep", pad);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(pad.c_str(), "kavelo", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 2000 && programmaVan(link, "weg") != pad; ++i) ::usleep(1000);
  EXPECT_EQ(programmaVan(link, "weg"), pad);
  fs::copy_file("/bin/sleep", pad + ".nieuw");
  fs::rename(pad + ".nieuw", pad);  // the update: the new file takes the name
  EXPECT_EQ(programmaVan(link, "weg"), pad);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(Programma, EchteUitvoering) {
  const auto voer = [](std::vector<std::string> argumenten) {
    argumenten.insert(argumenten.begin(), KAVELO_PROGRAMMA);
    return kern::Voer(kern::Context::Achtergrond(), {.argv = argumenten});
  };
  const kern::Afloop v = voer({"versie"});
  EXPECT_EQ(v.status, 0);
  EXPECT_TRUE(v.uit.starts_with("Morvan Kavelo 1.6.0 (linux/amd64, ")) << v.uit;
  EXPECT_TRUE(v.uit.ends_with(" (amd64))\n")) << v.uit;
  const kern::Afloop o = voer({"onzin"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.fout_tekst, "Onbekende stand \"onzin\".\n\n" + gebruikTekst());
  const kern::Afloop s = voer({"--sleutel-in-bestand", "versie"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.uit, "");
}

}  // namespace
}  // namespace kavelo::app
