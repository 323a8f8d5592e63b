// The modes "installeer" and "verwijder" of the real program. A recording
// systemctl stands first on PATH: the machine's own is never reached.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own instance, so it starts with a new folder and no log. That one folder
// holds the fake systemctl, its log and the home and XDG folders passed to the program.
class Inloggen : public ::testing::Test {
 protected:
  void SetUp() override {
    map = tijdelijk.Pad();
    fs::create_directories(map + "/bin");
    std::ofstream w(map + "/bin/systemctl");
    // The script logs its arguments before it decides to fail, so a refused call is in the log
    // too. The verb is $2 because $1 is --user: with SYSTEMCTL_WEIGERT=enable, "--user enable
    // --now ..." is logged and then exits 1.
    w << "#!/bin/sh\n"
         "echo \"$*\" >>\""
      << map
      << "/systemctl.log\"\n"
         "if [ \"$2\" = \"$SYSTEMCTL_WEIGERT\" ]; then echo 'Failed to connect to bus: No medium found'; exit 1; fi\n";
    // Flushes the script and gives up the write handle first: Linux can refuse to execute a file
    // that is still open for writing.
    w.close();
    // A new stream file has no execute bit; without it the PATH search would pass over this file
    // and go on to /usr/bin.
    fs::permissions(map + "/bin/systemctl", fs::perms::owner_all);
  }

  kern::Afloop kavelo(const std::vector<std::string>& woorden, const std::string& weigert = "") {
    // Through env(1), which replaces PATH: extra variables of the runner
    // come after the inherited ones, and the child would read the old PATH.
    kern::Aanroep op{.argv = {"/usr/bin/env", "PATH=" + map + "/bin:/usr/bin:/bin", "HOME=" + map + "/thuis",
                              "XDG_CONFIG_HOME=" + map + "/config", "XDG_STATE_HOME=" + map + "/state",
                              "XDG_DATA_HOME=" + map + "/data", "SYSTEMCTL_WEIGERT=" + weigert, KAVELO_PROGRAMMA}};
    op.argv.insert(op.argv.end(), woorden.begin(), woorden.end());
    op.limiet = std::chrono::seconds(30);
    return kern::Voer(kern::Context::Achtergrond(), op);
  }
  // A log that is not there reads as an empty string, so "" stands for no call at all.
  std::string aanroepen() const {
    auto s = kern::LeesBestand(map + "/systemctl.log", 1 << 16);
    return s ? *s : std::string();
  }

  proefhulp::TijdelijkeMap tijdelijk{"inloggen"};
  std::string map;
};

TEST_F(Inloggen, ProefSchrijftDeEenheidEnRoeptNiets) {
  // The space in the folder name puts the quoting of paths in the unit to the test.
  const std::string proef = map + "/een proef";
  const std::string eenheid = proef + "/LaunchAgents/nl.morvan.kavelo.service";
  auto a = kavelo({"--map", proef, "--sleutel-in-bestand", "installeer"});
  ASSERT_FALSE(a.fout) << a.fout_tekst;
  EXPECT_EQ(a.uit, "Proef: de LaunchAgent staat in " + eenheid + "; launchctl is niet gebruikt.\n");
  auto tekst = kern::LeesBestand(eenheid, 1 << 16);
  ASSERT_TRUE(tekst) << tekst.error();
  char echt[4096];
  ASSERT_NE(::realpath(KAVELO_PROGRAMMA, echt), nullptr);
  // In a unit file $$ stands for one $, so the shell gets exec "$0" "$@": the program becomes $0
  // and the quoted words after it its arguments.
  EXPECT_NE(tekst->find(std::string("ExecStart=/bin/sh -c \"exec \\\"$$0\\\" \\\"$$@\\\"\" \"") + echt +
                        "\" \"--map\" \"" + proef + "\" \"--sleutel-in-bestand\" \"draai\"\n"),
            std::string::npos)
      << *tekst;
  // systemd would start it (offline: no manager runs; it needs only a
  // runtime folder).
  const proefhulp::TijdelijkeMap looptijd("systemd-looptijd");
  kern::Aanroep verifieer{.argv = {"systemd-analyze", "verify", "--user", eenheid}};
  verifieer.omgeving = {"XDG_RUNTIME_DIR=" + looptijd.Pad()};
  verifieer.samen = true;
  verifieer.limiet = std::chrono::seconds(60);
  const kern::Afloop v = kern::Voer(kern::Context::Achtergrond(), verifieer);
  EXPECT_FALSE(v.fout) << v.uit;
  EXPECT_EQ(v.uit, "");

  // The second round finds the unit already gone and must still succeed with the same sentence.
  for (int keer = 0; keer < 2; ++keer) {
    a = kavelo({"--map", proef, "verwijder"});
    ASSERT_FALSE(a.fout) << a.fout_tekst;
    EXPECT_EQ(a.uit, "De kavelo start niet meer bij het inloggen (" + eenheid + " is weg).\n");
    EXPECT_FALSE(fs::exists(eenheid));
  }
  EXPECT_EQ(aanroepen(), "");
}

TEST_F(Inloggen, SystemctlInVolgorde) {
  const std::string eenheid = map + "/config/systemd/user/nl.morvan.kavelo.service";
  auto a = kavelo({"installeer"});
  ASSERT_FALSE(a.fout) << a.fout_tekst;
  EXPECT_EQ(a.uit, "De kavelo start voortaan bij het inloggen, en draait nu (" + eenheid + ").\n");
  EXPECT_TRUE(fs::exists(eenheid));
  // The disable comes first even when nothing was installed before.
  EXPECT_EQ(aanroepen(),
            "--user disable --now nl.morvan.kavelo.service\n"
            "--user enable --now nl.morvan.kavelo.service\n");

  // The success sentence is written only after Installeer returns a path, so a refused enable
  // leaves standard output empty.
  a = kavelo({"installeer"}, "enable");
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.uit, "");
  EXPECT_EQ(
      a.fout_tekst,
      "kavelo: systemctl --user enable --now nl.morvan.kavelo.service: exit status 1 Failed to connect to bus: No "
      "medium found\n");

  // Clears the calls of both installs, so that the last comparison sees those of verwijder alone.
  fs::remove(map + "/systemctl.log");
  a = kavelo({"verwijder"}, "disable");  // a failing disable does not keep the unit
  ASSERT_FALSE(a.fout) << a.fout_tekst;
  EXPECT_EQ(a.uit, "De kavelo start niet meer bij het inloggen (" + eenheid + " is weg).\n");
  EXPECT_FALSE(fs::exists(eenheid));
  EXPECT_EQ(aanroepen(), "--user disable --now nl.morvan.kavelo.service\n");
}

}  // namespace
}  // namespace kavelo::app
