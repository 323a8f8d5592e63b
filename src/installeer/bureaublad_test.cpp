// The install for one user as the desktop sees it: the desktop entry names
// the program at any path as the desktop reads it back, the link, the
// entry and the icons land where the menu looks, and removing takes only
// what the install made.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "installeer/installeer.h"
#include "kern/aanhalen.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::installeer {
namespace {

namespace fs = std::filesystem;

// The program that a desktop runs for an entry's Exec, read by the rules
// of desktop entries independently of the code under test: the escapes of
// a string value first, then the words, quoted in "" with '"', '`', '$'
// and '\' escaped, "%%" a plain "%"; any other field code is refused.
std::optional<std::vector<std::string>> AlsMenu(const std::string& regel) {
  const std::size_t begin = regel.find("\nExec=");
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t eind = regel.find('\n', begin + 1);
  const std::string ruw = regel.substr(begin + 6, eind - begin - 6);
  std::string waarde;
  for (std::size_t i = 0; i < ruw.size(); ++i) {
    if (ruw[i] != '\\') {
      waarde += ruw[i];
      continue;
    }
    if (++i >= ruw.size()) return std::nullopt;
    const char* e = std::strchr("s\\ntr", ruw[i]);
    if (!e) return std::nullopt;
    waarde += " \\\n\t\r"[e - "s\\ntr"];
  }
  std::vector<std::string> woorden;
  std::optional<std::string> w;
  bool aanhaling = false;
  for (std::size_t i = 0; i < waarde.size(); ++i) {
    const char c = waarde[i];
    if (!aanhaling && c == ' ') {
      if (w) woorden.push_back(*std::exchange(w, std::nullopt));
      continue;
    }
    if (!w) w.emplace();
    if (c == '"') {
      aanhaling = !aanhaling;
    } else if (aanhaling && c == '\\') {
      if (++i >= waarde.size() || !std::strchr("\"`$\\", waarde[i])) return std::nullopt;
      *w += waarde[i];
    } else if (c == '%') {
      if (++i >= waarde.size() || waarde[i] != '%') return std::nullopt;
      *w += '%';
    } else if (!aanhaling && std::strchr("\t\n'\\><~|&;$*?#()`", c)) {
      return std::nullopt;  // reserved outside quotes
    } else {
      *w += c;
    }
  }
  if (aanhaling) return std::nullopt;
  if (w) woorden.push_back(*w);
  return woorden;
}

// desktop-file-validate's judgement of an entry, as the menu reads it.
::testing::AssertionResult Geldig(const std::string& tekst) {
  const proefhulp::TijdelijkeMap map("menu");
  const std::string pad = map.Pad() + "/" + std::string(kMenunaam);
  std::ofstream(pad) << tekst;
  const kern::Afloop a =
      kern::Voer(kern::Context::Achtergrond(),
                 {.argv = {"desktop-file-validate", pad}, .samen = true, .limiet = std::chrono::seconds(30)});
  if (a.fout || !a.uit.empty()) {
    return ::testing::AssertionFailure() << "desktop-file-validate: " << (a.fout ? a.fout.Tekst() : "") << "\n"
                                         << a.uit << tekst << "(scripts/setup installeert desktop-file-utils)";
  }
  return ::testing::AssertionSuccess();
}

std::string Sjabloon() {
  return kern::LeesBestand(KAVELO_BRON "/pakket/nl.morvan.kavelo.desktop", 1 << 16).value_or("");
}

TEST(Menu, HetSjabloonVanDeAppIsGeldig) {
  ASSERT_FALSE(Sjabloon().empty());
  EXPECT_TRUE(Geldig(Sjabloon()));
  EXPECT_EQ(AlsMenu(Sjabloon()), std::vector<std::string>{"kavelo"});
}

TEST(Menu, ElkProgrammapadStartUitHetMenu) {
  const std::string paden[] = {
      "/home/an/.local/lib/kavelo/bin/kavelo",
      "/home/an/Mijn programma's/kavelo/bin/kavelo",
      "/home/o\"brien/`x` $HOME ${X}/kavelo/bin/kavelo",
      "/tmp/a&b <c> | d; e * f? #g (h) ~i/kavelo/bin/kavelo",
      "/tmp/100% %h %%/kavelo/bin/kavelo",
      "/tmp/schuine\\streep \\\\ eind\\/kavelo/bin/kavelo",
      "/tmp/ümlaut ☃/kavelo/bin/kavelo",
  };
  for (const std::string& pad : paden) {
    SCOPED_TRACE(kern::Aanhalen(pad));
    auto regel = Menuregel(Sjabloon(), pad);
    ASSERT_TRUE(regel) << regel.error();
    EXPECT_EQ(AlsMenu(*regel), std::vector<std::string>{pad}) << *regel;
    EXPECT_NE(regel->find("\nTryExec="), std::string::npos);
    EXPECT_TRUE(Geldig(*regel));
    // Nothing else of the entry changes.
    const std::string sjabloon = Sjabloon();
    EXPECT_EQ(std::count(regel->begin(), regel->end(), '\n'), std::count(sjabloon.begin(), sjabloon.end(), '\n'));
    EXPECT_NE(regel->find("\nIcon=nl.morvan.kavelo\n"), std::string::npos);
  }
  // A line end would start a line of its own in the entry; a byte that is
  // not UTF-8 makes the file unreadable as one.
  for (const std::string pad : {"/tmp/x\nExec=/bin/kwaad", "/tmp/\x01", "/tmp/\xff"}) {
    auto regel = Menuregel(Sjabloon(), pad);
    ASSERT_FALSE(regel) << kern::Aanhalen(pad);
    EXPECT_EQ(regel.error().Tekst(), "het pad " + kern::Aanhalen(pad) + " past niet in een menu-item");
  }
}

// An app folder as the archive brings it, at the place of an install.
class EigenInstallatie : public ::testing::Test {
 protected:
  void SetUp() override {
    plek = EigenPlekken(map).value();
    fs::create_directories(plek.app + "/bin");
    std::ofstream(plek.app + "/bin/kavelo") << "#!/bin/sh\n";
    fs::create_directories(plek.app + "/share/applications");
    fs::copy_file(KAVELO_BRON "/pakket/nl.morvan.kavelo.desktop",
                  plek.app + "/share/applications/" + std::string(kMenunaam));
    for (const char* grootte : {"16x16", "48x48"}) {
      fs::create_directories(plek.app + "/share/icons/hicolor/" + grootte + "/apps");
      std::ofstream(plek.app + "/share/icons/hicolor/" + grootte + "/apps/nl.morvan.kavelo.png") << "png " << grootte;
    }
  }
  const proefhulp::TijdelijkeMap tmp{"menu"};
  const instelling::Map map{tmp.Pad() + "/een proef", true, true};
  Eigen plek;
};

TEST_F(EigenInstallatie, DePlekkenPerStand) {
  EXPECT_EQ(plek.app, map.Pad + "/lib/kavelo");
  EXPECT_EQ(plek.link, map.Pad + "/bin/kavelo");
  EXPECT_EQ(plek.menu, map.Pad + "/share/applications/nl.morvan.kavelo.desktop");
  EXPECT_EQ(plek.iconen, map.Pad + "/share/icons/hicolor");
}

TEST_F(EigenInstallatie, InHetMenuEnWeerWeg) {
  auto link = ZetInMenu(map);
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, Link::Gezet);
  EXPECT_EQ(fs::read_symlink(plek.link), plek.app + "/bin/kavelo");
  auto regel = kern::LeesBestand(plek.menu, 1 << 16);
  ASSERT_TRUE(regel);
  EXPECT_EQ(AlsMenu(*regel), std::vector<std::string>{plek.app + "/bin/kavelo"});
  EXPECT_TRUE(Geldig(*regel));
  struct stat st {};
  ASSERT_EQ(::stat(plek.menu.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(kern::LeesBestand(plek.iconen + "/48x48/apps/nl.morvan.kavelo.png", 64).value_or(""), "png 48x48");
  EXPECT_EQ(kern::LeesBestand(plek.iconen + "/16x16/apps/nl.morvan.kavelo.png", 64).value_or(""), "png 16x16");
  link = ZetInMenu(map);
  ASSERT_TRUE(link) << "a second time changes nothing: " << link.error();
  EXPECT_EQ(*link, Link::Gezet);
  EXPECT_EQ(fs::read_symlink(plek.link), plek.app + "/bin/kavelo");
  // Icons of other programs in the same theme folder stay.
  std::ofstream(plek.iconen + "/48x48/apps/ander.png") << "ander";

  auto weg = HaalUitMenu(map);
  ASSERT_TRUE(weg) << weg.error();
  std::sort(weg->begin(), weg->end());
  std::vector<std::string> verwacht = {plek.link, plek.app, plek.iconen + "/16x16/apps/nl.morvan.kavelo.png",
                                       plek.iconen + "/48x48/apps/nl.morvan.kavelo.png", plek.menu};
  std::sort(verwacht.begin(), verwacht.end());
  EXPECT_EQ(*weg, verwacht);
  EXPECT_FALSE(fs::exists(plek.app));
  EXPECT_FALSE(fs::is_symlink(plek.link));
  EXPECT_TRUE(fs::exists(plek.iconen + "/48x48/apps/ander.png"));
  weg = HaalUitMenu(map);
  ASSERT_TRUE(weg) << weg.error();
  EXPECT_TRUE(weg->empty());
}

// Where the link goes, a link into the app (an earlier install's, also one
// to a program no longer there) is made anew; a file of the user's own, or
// a link to another program, stays as it is, and the menu entry is made.
TEST_F(EigenInstallatie, DeLinkNeemtAlleenDePlekVanEenEerdereLink) {
  struct Geval {
    std::string wat;
    std::function<void()> maak;
    Link link;
    std::string daarna;  // the link's target, or the file's bytes
  };
  const std::vector<Geval> gevallen = {
      {"niets", [] {}, Link::Gezet, plek.app + "/bin/kavelo"},
      {"een eerdere link", [&] { fs::create_symlink(plek.app + "/bin/kavelo-weg", plek.link); }, Link::Gezet,
       plek.app + "/bin/kavelo"},
      {"een eigen script", [&] { std::ofstream(plek.link) << "#!/bin/sh\nexec mijn-kavelo \"$@\"\n"; }, Link::Bezet,
       "#!/bin/sh\nexec mijn-kavelo \"$@\"\n"},
      {"een link naar een ander programma", [&] { fs::create_symlink("/opt/ander/kavelo", plek.link); }, Link::Bezet,
       "/opt/ander/kavelo"},
  };
  for (const Geval& g : gevallen) {
    SCOPED_TRACE(g.wat);
    std::error_code ec;
    fs::remove(plek.link, ec);
    fs::remove(plek.menu, ec);
    fs::create_directories(map.Pad + "/bin");
    g.maak();
    auto link = ZetInMenu(map);
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, g.link);
    if (fs::is_symlink(plek.link)) {
      EXPECT_EQ(fs::read_symlink(plek.link), g.daarna);
    } else {
      EXPECT_EQ(kern::LeesBestand(plek.link, 1 << 10).value_or("?"), g.daarna);
    }
    EXPECT_TRUE(fs::exists(plek.menu));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plek.link + ".kavelo-nieuw")));
  }
}

// What the install did not make stays: a link to another program, and a
// folder of that name that is no app of the user's own.
TEST_F(EigenInstallatie, WeghalenLaatStaanWatNietVanDeInstallatieIs) {
  fs::create_directories(map.Pad + "/bin");
  fs::create_symlink("/usr/bin/true", plek.link);
  std::ofstream(plek.app + "/pakket") << "debian\n";
  auto weg = HaalUitMenu(map);
  ASSERT_TRUE(weg) << weg.error();
  EXPECT_TRUE(weg->empty());
  EXPECT_TRUE(fs::is_symlink(plek.link));
  EXPECT_TRUE(fs::exists(plek.app + "/bin/kavelo"));
}

}  // namespace
}  // namespace kavelo::installeer
