// The first start from an unpacked app folder: the user's own copy in the
// lib folder takes over (an older one there replaced, the same or a newer
// one kept), with its link, desktop entry and icons; "verwijder" takes all
// of it away again. The app holds the real program, which the copy tries
// once; everything stays under a test folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/kavelo/achtergrond.h"
#include "app/kavelo/standen.h"
#include "bijwerken/bijwerken.h"
#include "installeer/installeer.h"
#include "kern/bestand.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"
#include "versie/versie.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;

void Script(const std::string& pad, const std::string& versie) {
  fs::create_directories(fs::path(pad).parent_path());
  fs::remove(pad);
  std::ofstream(pad) << "#!/bin/sh\necho 'Morvan Kavelo " << versie << " (linux/amd64, Proef)'\n";
  fs::permissions(pad, fs::perms::owner_all);
}

class Eigen : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(uitgepakt + "/bin");
    fs::copy_file(KAVELO_PROGRAMMA, uitgepakt + "/bin/kavelo");
    fs::create_directories(uitgepakt + "/share/applications");
    fs::copy_file(KAVELO_BRON "/pakket/nl.morvan.kavelo.desktop",
                  uitgepakt + "/share/applications/nl.morvan.kavelo.desktop");
    fs::create_directories(uitgepakt + "/share/icons/hicolor/48x48/apps");
    std::ofstream(uitgepakt + "/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png") << "png";
  }
  // neemOver from prog; what it printed goes to uit.
  kern::Uitkomst<std::string> NeemOver(const std::string& prog) {
    uit.str("");
    Uitvoer io{uit, fout};
    return neemOver(map, prog, io);
  }
  std::string VersieIn(const std::string& prog) {
    auto v = bijwerken::VersieVan(kern::Context::Achtergrond(), prog);
    return v ? *v : "kapot: " + v.error().Tekst();
  }

  const proefhulp::TijdelijkeMap tmp{"eigen"};
  const std::string uitgepakt = tmp.Pad() + "/Downloads/kavelo";
  const instelling::Map map{tmp.Pad() + "/proef", true, true};
  const std::string app = map.Pad + "/lib/kavelo";
  const std::string daar = app + "/bin/kavelo";
  std::ostringstream uit, fout;
};

TEST_F(Eigen, DeEersteStartZetDeAppNeerVoorDezeGebruiker) {
  auto over = NeemOver(uitgepakt + "/bin/kavelo");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, daar);
  EXPECT_EQ(uit.str(),
            "De kavelo staat nu in " + app + ", met " + map.Pad + "/bin/kavelo en in het menu; hij start nu.\n");
  EXPECT_EQ(VersieIn(daar), versie::kVersie);
  EXPECT_EQ(fs::read_symlink(map.Pad + "/bin/kavelo"), daar);
  auto menu = kern::LeesBestand(map.Pad + "/share/applications/nl.morvan.kavelo.desktop", 1 << 16);
  ASSERT_TRUE(menu) << menu.error();
  EXPECT_NE(menu->find("\nExec=" + daar + "\n"), std::string::npos) << *menu;
  EXPECT_TRUE(fs::exists(map.Pad + "/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png"));
  EXPECT_TRUE(fs::exists(uitgepakt + "/bin/kavelo")) << "the unpacked folder stays as it was";

  // The program in the lib folder is the user's own: it goes on itself.
  over = NeemOver(daar);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "");
  EXPECT_EQ(uit.str(), "");
}

TEST_F(Eigen, DezelfdeOfEenNieuwereVersieBlijftEnStart) {
  ASSERT_TRUE(NeemOver(uitgepakt + "/bin/kavelo"));
  std::ofstream(app + "/eigen-bestand") << "blijft";
  auto over = NeemOver(uitgepakt + "/bin/kavelo");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, daar);
  EXPECT_EQ(uit.str(),
            "In " + app + " staat al versie " + std::string(versie::kVersie) + " van de kavelo; die start nu.\n");
  EXPECT_TRUE(fs::exists(app + "/eigen-bestand")) << "not replaced";

  Script(daar, "99.0.0");
  fs::remove(map.Pad + "/bin/kavelo");
  over = NeemOver(uitgepakt + "/bin/kavelo");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, daar);
  EXPECT_EQ(uit.str(), "In " + app + " staat al versie 99.0.0 van de kavelo; die start nu.\n");
  EXPECT_EQ(VersieIn(daar), "99.0.0");
  EXPECT_TRUE(fs::is_symlink(map.Pad + "/bin/kavelo")) << "its link is made again";
}

TEST_F(Eigen, EenOudereOfKapotteVersieWordtVervangen) {
  // "1.6" and "99.0.0-proef" are no versions that can be compared.
  for (const std::string& oud :
       {std::string("0.9.0"), std::string("1.6"), std::string("99.0.0-proef"), std::string("kapot")}) {
    SCOPED_TRACE(oud);
    Script(daar, oud == "kapot" ? "0.9.0" : oud);
    if (oud == "kapot") std::ofstream(daar) << "#!/bin/sh\nexit 3\n";
    std::ofstream(app + "/oud-bestand") << "weg";
    auto over = NeemOver(uitgepakt + "/bin/kavelo");
    ASSERT_TRUE(over) << over.error();
    EXPECT_EQ(*over, daar);
    EXPECT_EQ(VersieIn(daar), versie::kVersie);
    EXPECT_FALSE(fs::exists(app + "/oud-bestand")) << "the old app went as a whole";
    std::vector<std::string> naast;
    for (const auto& e : fs::directory_iterator(map.Pad + "/lib")) naast.push_back(e.path().filename());
    EXPECT_EQ(naast, std::vector<std::string>{"kavelo"}) << "no work folder is left";
  }
}

// Whether a process waits for a flock on the file with inode ino: the
// kernel's list of locks shows a waiter as "3: -> FLOCK ... fe:00:<ino> 0 EOF".
bool IemandWachtOp(ino_t ino) {
  std::istringstream lijst(kern::LeesBestand("/proc/locks", std::size_t{4} << 20).value_or(""));
  for (std::string regel; std::getline(lijst, regel);) {
    if (regel.find(" -> FLOCK ") != std::string::npos &&
        regel.find(":" + std::to_string(ino) + " ") != std::string::npos)
      return true;
  }
  return false;
}

// A double click starts the unpacked program twice at once. While the
// first start puts the app in place (here the test, holding its lock), the
// second waits for it, then finds that app and hands over to it.
TEST_F(Eigen, EenTweedeEersteStartWachtOpDeEerste) {
  const kern::Context ctx = kern::Context::Achtergrond();
  ASSERT_FALSE(map.Maak());
  auto eerste = wachtOpSlot(map.Bestand(kNeerzetSlot));
  ASSERT_TRUE(eerste) << eerste.error();
  struct stat st {};
  ASSERT_EQ(::stat(map.Bestand(kNeerzetSlot).c_str(), &st), 0);

  kern::Uitkomst<std::string> over = kern::Mis(kern::Fout::Nieuw("niet gestart"));
  std::ostringstream u, f;
  std::jthread tweede([&] {
    Uitvoer io{u, f};
    over = neemOver(map, uitgepakt + "/bin/kavelo", io);
  });
  EXPECT_TRUE(proefhulp::WachtTot(std::chrono::seconds(20), [&] { return IemandWachtOp(st.st_ino); }))
      << "the second start does not wait";
  ASSERT_FALSE(instelling::MaakMappen(map.Pad + "/lib"));
  ASSERT_FALSE(bijwerken::ZetNeer(ctx, uitgepakt, app, versie::kVersie));
  eerste->Sluit();
  tweede.join();

  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, daar);
  EXPECT_EQ(u.str(),
            "In " + app + " staat al versie " + std::string(versie::kVersie) + " van de kavelo; die start nu.\n");
  EXPECT_EQ(fs::read_symlink(map.Pad + "/bin/kavelo"), daar);
  std::vector<std::string> naast;
  for (const auto& e : fs::directory_iterator(map.Pad + "/lib")) naast.push_back(e.path().filename());
  EXPECT_EQ(naast, std::vector<std::string>{"kavelo"});
}

// An archive unpacked straight into the lib folder: its program is the
// installed one, and its first start makes the link, the desktop entry
// and the icons that a copy would have brought; a later start leaves the
// user's menu as it is.
TEST_F(Eigen, UitgepaktInDeLibmapZelf) {
  fs::create_directories(map.Pad + "/lib");
  fs::copy(uitgepakt, app, fs::copy_options::recursive);
  auto over = NeemOver(daar);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "") << "it goes on itself";
  EXPECT_EQ(uit.str(), "De kavelo staat in " + app + ", met " + map.Pad + "/bin/kavelo en in het menu.\n");
  EXPECT_EQ(fs::read_symlink(map.Pad + "/bin/kavelo"), daar);
  EXPECT_TRUE(fs::exists(map.Pad + "/share/applications/nl.morvan.kavelo.desktop"));
  EXPECT_TRUE(fs::exists(map.Pad + "/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png"));

  // Once it has started (the first start marks the data folder), the menu
  // is the user's: an entry taken away stays away.
  ASSERT_FALSE(map.Maak());
  std::ofstream(map.Bestand("ingericht")) << "2027-01-03T10:00:00Z\n";
  fs::remove(map.Pad + "/share/applications/nl.morvan.kavelo.desktop");
  over = NeemOver(daar);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "");
  EXPECT_EQ(uit.str(), "");
  EXPECT_FALSE(fs::exists(map.Pad + "/share/applications/nl.morvan.kavelo.desktop"));
}

// Two first starts of such a program at once: while one makes the link
// and the entry (here the test, holding the lock), the other waits, then
// finds them made and says nothing.
TEST_F(Eigen, UitgepaktInDeLibmapTweeTegelijk) {
  fs::create_directories(map.Pad + "/lib");
  fs::copy(uitgepakt, app, fs::copy_options::recursive);
  ASSERT_FALSE(map.Maak());
  auto eerste = wachtOpSlot(map.Bestand(kNeerzetSlot));
  ASSERT_TRUE(eerste) << eerste.error();
  struct stat st {};
  ASSERT_EQ(::stat(map.Bestand(kNeerzetSlot).c_str(), &st), 0);
  kern::Uitkomst<std::string> over = kern::Mis(kern::Fout::Nieuw("niet gestart"));
  std::ostringstream u, f;
  std::jthread tweede([&] {
    Uitvoer io{u, f};
    over = neemOver(map, daar, io);
  });
  EXPECT_TRUE(proefhulp::WachtTot(std::chrono::seconds(20), [&] { return IemandWachtOp(st.st_ino); }))
      << "the second start does not wait";
  ASSERT_TRUE(installeer::ZetInMenu(map));
  eerste->Sluit();
  tweede.join();
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "");
  EXPECT_EQ(u.str(), "");
}

// A program of the user's own in the bin folder under the link's name
// stays, and the first start says which program is this one; the menu
// entry names that program, and verwijder leaves the user's file too.
TEST_F(Eigen, EenEigenProgrammaOpDePlekVanDeLinkBlijftStaan) {
  const std::string eigen = "#!/bin/sh\nexec /opt/mijn/kavelo \"$@\"\n";
  fs::create_directories(map.Pad + "/bin");
  std::ofstream(map.Pad + "/bin/kavelo") << eigen;
  auto over = NeemOver(uitgepakt + "/bin/kavelo");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, daar);
  const std::string melding = "In " + map.Pad + "/bin/kavelo staat al een ander programma; dat blijft staan. " +
                              "Deze kavelo is " + daar + ", en staat in het menu.\n";
  EXPECT_EQ(uit.str(), "De kavelo staat nu in " + app + " en in het menu; hij start nu.\n" + melding);
  EXPECT_EQ(kern::LeesBestand(map.Pad + "/bin/kavelo", 1 << 10).value_or("?"), eigen);
  auto menu = kern::LeesBestand(map.Pad + "/share/applications/nl.morvan.kavelo.desktop", 1 << 16);
  ASSERT_TRUE(menu) << menu.error();
  EXPECT_NE(menu->find("\nExec=" + daar + "\n"), std::string::npos) << *menu;

  // The next start finds this version there, and says it again.
  over = NeemOver(uitgepakt + "/bin/kavelo");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(uit.str(), "In " + app + " staat al versie " + std::string(versie::kVersie) +
                           " van de kavelo; die start nu.\n" + melding);

  Uitvoer io{uit, fout};
  ASSERT_FALSE(verwijder(map, {}, io));
  EXPECT_FALSE(fs::exists(app));
  EXPECT_EQ(kern::LeesBestand(map.Pad + "/bin/kavelo", 1 << 10).value_or("?"), eigen);
}

// The package's program and one in no app folder go on themselves.
TEST_F(Eigen, HetPakketEnEenLosProgrammaBlijvenWaarZeZijn) {
  std::ofstream(uitgepakt + "/pakket") << "debian\n";
  auto over = NeemOver(uitgepakt + "/bin/kavelo");
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "");
  over = NeemOver(KAVELO_PROGRAMMA);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "");
  EXPECT_FALSE(fs::exists(map.Pad + "/lib"));
  EXPECT_FALSE(fs::exists(map.Pad + "/bin"));
}

// The home of a user named kavelo, with the program copied by hand to
// ~/bin and the lib folder inside that home, as it is: no app, so nothing
// is copied (the copy would take the whole home along, into itself).
TEST_F(Eigen, EenThuismapDieKaveloHeetIsGeenApp) {
  const std::string thuis = tmp.Pad() + "/kavelo";
  Script(thuis + "/bin/kavelo", std::string(versie::kVersie));
  std::ofstream(thuis + "/.profile") << "PATH=$HOME/bin:$PATH\n";
  const instelling::Map binnen{thuis + "/proef", true, true};
  Uitvoer io{uit, fout};
  auto over = neemOver(binnen, thuis + "/bin/kavelo", io);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(*over, "");
  EXPECT_EQ(uit.str(), "");
  EXPECT_FALSE(fs::exists(binnen.Pad + "/lib"));
  EXPECT_FALSE(fs::exists(binnen.Pad + "/bin"));
}

TEST_F(Eigen, VerwijderHaaltAllesWegBehalveDeInstellingen) {
  ASSERT_TRUE(NeemOver(uitgepakt + "/bin/kavelo"));
  ASSERT_FALSE(map.Maak());
  std::ofstream(map.Bestand("instellingen.json")) << "{}\n";
  Uitvoer io{uit, fout};
  uit.str("");
  ASSERT_FALSE(installeer(map, {}, io));
  uit.str("");
  ASSERT_FALSE(verwijder(map, {}, io));
  EXPECT_EQ(uit.str(), "De kavelo start niet meer bij het inloggen (" + map.Pad +
                           "/LaunchAgents/nl.morvan.kavelo.service is weg).\n"
                           "De kavelo is weg uit " +
                           app + " en uit het menu; de instellingen en de sleutel blijven staan.\n");
  for (const std::string& weg : {app, map.Pad + "/bin/kavelo", map.Pad + "/share/applications/nl.morvan.kavelo.desktop",
                                 map.Pad + "/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png",
                                 map.Pad + "/LaunchAgents/nl.morvan.kavelo.service"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(weg))) << weg;
  }
  EXPECT_TRUE(fs::exists(map.Bestand("instellingen.json")));
  EXPECT_TRUE(fs::exists(uitgepakt + "/bin/kavelo"));
  // Once more: only the first line, nothing else to take away.
  uit.str("");
  ASSERT_FALSE(verwijder(map, {}, io));
  EXPECT_EQ(uit.str(), "De kavelo start niet meer bij het inloggen (" + map.Pad +
                           "/LaunchAgents/nl.morvan.kavelo.service is weg).\n");
}

}  // namespace
}  // namespace kavelo::app
