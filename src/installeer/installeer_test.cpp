#include "installeer/installeer.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "kern/aanhalen.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::installeer {
namespace {

// systemd's own judgement of a unit file, offline: "systemd-analyze verify
// --user" loads it as the user manager would and fails on anything that
// keeps it from starting ("unit will not be started"). It starts no
// manager; it only needs a runtime folder, which the test gives it.
::testing::AssertionResult Verifieert(const std::string& pad) {
  const proefhulp::TijdelijkeMap looptijd("systemd-looptijd");
  kern::Aanroep op{.argv = {"systemd-analyze", "verify", "--user", pad}};
  op.omgeving = {"XDG_RUNTIME_DIR=" + looptijd.Pad()};
  op.samen = true;
  op.limiet = std::chrono::seconds(60);
  const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  if (a.fout || !a.uit.empty()) {
    return ::testing::AssertionFailure() << "systemd-analyze verify --user " << pad << ": "
                                         << (a.fout ? a.fout.Tekst() : "geen fout") << "\n"
                                         << a.uit << "(scripts/setup installeert systemd-analyze)";
  }
  return ::testing::AssertionSuccess();
}

// A unit's text, verified as a file of its own name.
::testing::AssertionResult TekstVerifieert(const std::string& tekst) {
  const proefhulp::TijdelijkeMap map("eenheid");
  const std::string pad = map.Pad() + "/" + Eenheidnaam();
  std::ofstream(pad) << tekst;
  return Verifieert(pad);
}

// The argument list that systemd gives the program of ExecStart, read the
// way systemd reads it, independently of the code under test: "%%" is "%"
// on the whole line (any other specifier would be expanded: nothing), the
// words are split at blanks, quoted in '' or "" with C escapes, and when
// the command runs "$$" is "$" in every word after the first (any other
// variable would be expanded: nothing).
std::optional<std::vector<std::string>> AlsSystemd(const std::string& eenheid) {
  const std::size_t begin = eenheid.find("\nExecStart=");
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t eind = eenheid.find('\n', begin + 1);
  const std::string regel = eenheid.substr(begin + 11, eind - begin - 11);
  std::string r;
  for (std::size_t i = 0; i < regel.size(); ++i) {
    if (regel[i] != '%') {
      r += regel[i];
    } else if (i + 1 < regel.size() && regel[i + 1] == '%') {
      r += regel[i++];
    } else {
      return std::nullopt;
    }
  }
  std::vector<std::string> argv;
  std::optional<std::string> w;
  char aanhaling = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const char c = r[i];
    if (!aanhaling && (c == ' ' || c == '\t')) {
      if (w) argv.push_back(*std::exchange(w, std::nullopt));
      continue;
    }
    if (!w) w.emplace();
    if (!aanhaling && (c == '"' || c == '\'')) {
      aanhaling = c;
    } else if (c == aanhaling) {
      aanhaling = 0;
    } else if (c != '\\') {
      *w += c;
    } else if (++i >= r.size()) {
      return std::nullopt;
    } else if (const char* e = std::strchr("ntrabfv", r[i]); e && *e) {
      *w += "\n\t\r\a\b\f\v"[e - "ntrabfv"];
    } else if (r[i] == 'x' && i + 2 < r.size() && std::isxdigit(r[i + 1]) && std::isxdigit(r[i + 2])) {
      *w += static_cast<char>(std::stoi(r.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      *w += r[i];
    }
  }
  if (aanhaling) return std::nullopt;
  if (w) argv.push_back(*w);
  for (std::size_t k = 1; k < argv.size(); ++k) {
    std::string uit;
    for (std::size_t i = 0; i < argv[k].size(); ++i) {
      const char c = argv[k][i];
      const char volgend = i + 1 < argv[k].size() ? argv[k][i + 1] : '\0';
      if (c == '$' && volgend == '$') {
        uit += argv[k][i++];
      } else if (c == '$' && (volgend == '{' || volgend == '_' || std::isalpha(static_cast<unsigned char>(volgend)))) {
        return std::nullopt;
      } else {
        uit += c;
      }
    }
    argv[k] = uit;
  }
  return argv;
}

// Stands in for systemctl: records every call and never runs anything.
class Opnemer : public kern::SysteemDoor {
 public:
  std::vector<std::string> aanroepen;          // the argument lists, joined
  std::map<std::string, std::string> weigert;  // subcommand -> output of a failure

  kern::Afloop Voer(const kern::Context&, const kern::Aanroep& a) override {
    std::string regel;
    for (const auto& w : a.argv) regel += (regel.empty() ? "" : " ") + w;
    aanroepen.push_back(regel);
    kern::Afloop uit;
    uit.status = 0;
    if (a.argv.size() > 2 && weigert.count(a.argv[2])) {
      uit.status = 1;
      uit.fout = kern::Fout::Nieuw("exit status 1");
      uit.uit = weigert[a.argv[2]] + "\n";
    }
    return uit;
  }
};

// The system folders of the user, in a temporary folder.
class Systeemmappen {
 public:
  Systeemmappen() {
    ::setenv("HOME", tmp.Pad().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp.Pad() + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (tmp.Pad() + "/state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp.Pad() + "/data").c_str(), 1);
  }
  instelling::Map Map() const { return *instelling::Standaard(); }
  std::string Eenheid() const { return tmp.Pad() + "/config/systemd/user/nl.morvan.kavelo.service"; }
  const proefhulp::TijdelijkeMap tmp{"installeer"};
};

TEST(Eenheid, DeTekst) {
  auto t =
      Eenheid("/opt/Kavelo.app/Contents/MacOS/kavelo", {"--map", "/tmp/een proef", "draai"}, "/tmp/een proef/Logs");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t,
            "[Unit]\n"
            "Description=Morvan Kavelo\n"
            "After=graphical-session.target\n"
            "PartOf=graphical-session.target\n"
            "\n"
            "[Service]\n"
            "ExecStart=/bin/sh -c \"exec \\\"$$0\\\" \\\"$$@\\\"\" \"/opt/Kavelo.app/Contents/MacOS/kavelo\" \"--map\" "
            "\"/tmp/een proef\" \"draai\"\n"
            "Restart=on-failure\n"
            "RestartSec=10\n"
            "StandardOutput=append:/tmp/een proef/Logs/uitvoer.log\n"
            "StandardError=append:/tmp/een proef/Logs/uitvoer.log\n"
            "\n"
            "[Install]\n"
            "WantedBy=graphical-session.target\n");
  EXPECT_TRUE(TekstVerifieert(*t));
  // systemd expands "$" variables in the arguments, and the program path
  // is one of them.
  t = Eenheid("/p/a$b%c", {"--map", "/m/$x%y", "draai"}, "/tmp/l");
  ASSERT_TRUE(t);
  EXPECT_NE(t->find(" \"/p/a$$b%%c\" \"--map\" \"/m/$$x%%y\" \"draai\"\n"), std::string::npos) << *t;
  EXPECT_TRUE(TekstVerifieert(*t));
  t = Eenheid("/p/k", {"draai"}, "/tmp/100%/Logs");
  ASSERT_TRUE(t);
  EXPECT_NE(t->find("StandardOutput=append:/tmp/100%%/Logs/uitvoer.log\n"), std::string::npos) << *t;
  EXPECT_TRUE(TekstVerifieert(*t));
  // A line end in the log folder would start a line of its own in the unit.
  t = Eenheid("/p/k", {"draai"}, "/tmp/x\nExecStartPre=/bin/kwaad");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Tekst(),
            "het pad \"/tmp/x\\nExecStartPre=/bin/kwaad/uitvoer.log\" past niet in een systemd-eenheid");
}

TEST(Eenheid, ProgrammaTerugGelezen) {
  const std::string paden[] = {
      "/opt/Kavelo.app/Contents/MacOS/kavelo",
      "/home/an/Mijn programma's/Kavelo \"nieuw\".app/Contents/MacOS/kavelo",
      "/tmp/a&b <c> 100% $HOME ${X} $$ %% \\ \\\\ \\\" 'q'",
      "/tmp/regel\neinde\tmet\x01stuur\x7fteken",
      "/tmp/ümlaut ☃/kavelo",
      "/tmp/eindigt met \\",
      "/tmp/geen utf-8 \xff\xc3(\xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80",
  };
  for (const auto& pad : paden) {
    auto t = Eenheid(pad, {"--map", pad, "draai"}, "/tmp/l");
    ASSERT_TRUE(t) << pad;
    // One line per setting: no path adds a line.
    EXPECT_EQ(std::count(t->begin(), t->end(), '\n'), 14) << *t;
    EXPECT_EQ(ProgrammaUit(*t), pad) << *t;
    EXPECT_TRUE(TekstVerifieert(*t)) << *t;
    // Every line is printable UTF-8, which systemd reads.
    for (std::size_t begin = 0, eind; (eind = t->find('\n', begin)) != std::string::npos; begin = eind + 1) {
      EXPECT_TRUE(kern::Drukbaar(t->substr(begin, eind - begin))) << t->substr(begin, eind - begin);
    }
  }
  auto t = Eenheid("/p/k", {}, "/tmp/\xff");
  ASSERT_FALSE(t);
  // A unit of an older version, with the program first; one written by
  // hand, with a bare path.
  EXPECT_EQ(ProgrammaUit("[Service]\nExecStart=\"/p/a$b%%c\\\"d\" \"draai\"\n"), "/p/a$b%c\"d");
  EXPECT_EQ(ProgrammaUit("[Service]\n  ExecStart=/usr/bin/kavelo draai\n"), "/usr/bin/kavelo");
  EXPECT_EQ(ProgrammaUit("[Service]\nExecStart='/a b/k' draai\n"), "/a b/k");
  EXPECT_EQ(ProgrammaUit("[Service]\nRestart=no\n"), "");
}

TEST(Installeer, ProefSchrijftAlleenHetBestand) {
  const proefhulp::TijdelijkeMap tmp("installeer");
  Opnemer systemd;
  const instelling::Map map{tmp.Pad() + "/een proef", true, true};
  auto pad = Installeer(map, "/opt/K 1.app/Contents/MacOS/kavelo", systemd);
  ASSERT_TRUE(pad) << pad.error();
  EXPECT_EQ(*pad, tmp.Pad() + "/een proef/LaunchAgents/nl.morvan.kavelo.service");
  auto tekst = kern::LeesBestand(*pad, 1 << 16);
  ASSERT_TRUE(tekst);
  EXPECT_NE(tekst->find(" \"/opt/K 1.app/Contents/MacOS/kavelo\" \"--map\" \"" + map.Pad +
                        "\" \"--sleutel-in-bestand\" \"draai\"\n"),
            std::string::npos)
      << *tekst;
  EXPECT_TRUE(Verifieert(*pad));
  struct stat st {};
  ASSERT_EQ(::stat(pad->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((map.Pad + "/Logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Opstart(map), std::make_pair(true, std::string("/opt/K 1.app/Contents/MacOS/kavelo")));

  // Installing again with another program replaces the unit.
  ASSERT_TRUE(Installeer(map, "/elders/kavelo", systemd));
  EXPECT_EQ(Opstart(map), std::make_pair(true, std::string("/elders/kavelo")));
  EXPECT_EQ(Start(map, systemd).Tekst(), "bij een proef start launchd niets");
  ASSERT_FALSE(ZetOpstart(map, "/derde/kavelo", true, systemd));
  EXPECT_EQ(Opstart(map).second, "/derde/kavelo");
  ASSERT_FALSE(ZetOpstart(map, "", false, systemd));
  EXPECT_EQ(Opstart(map), std::make_pair(false, std::string()));
  ASSERT_FALSE(ZetOpstart(map, "", false, systemd));
  ASSERT_TRUE(Verwijder(map, systemd));
  EXPECT_TRUE(systemd.aanroepen.empty());
}

// Every path a program can have starts from the unit: systemd accepts
// the unit, and the command it would run starts the program at exactly
// that path with exactly the arguments. The programs are real files that
// write the words they got.
TEST(Installeer, ElkProgrammapadStart) {
  const proefhulp::TijdelijkeMap tmp("installeer");
  const std::string namen[] = {
      "gewoon",   "met spatie",    "o'brien",    "aan\"halen", "schuine\\streep",
      "een\ttab", "$HOME ${X} $$", "100% %h %%", "ümlaut ☃",   "a=b",
  };
  Opnemer systemd;
  int i = 0;
  for (const std::string& naam : namen) {
    SCOPED_TRACE(kern::Aanhalen(naam));
    const std::string map = tmp.Pad() + "/" + naam;
    const std::string programma = map + "/bin/kavelo";
    std::filesystem::create_directories(map + "/bin");
    std::ofstream(programma) << "#!/bin/sh\nfor w in \"$0\" \"$@\"; do printf '%s\\n' \"$w\"; done\n";
    std::filesystem::permissions(programma, std::filesystem::perms::owner_all);
    // A log folder cannot hold a control character; the data folder can.
    const instelling::Map m{
        naam.find('\t') == std::string::npos ? map + "/data" : tmp.Pad() + "/data" + std::to_string(i++), true, true};
    auto pad = Installeer(m, programma, systemd);
    ASSERT_TRUE(pad) << pad.error();
    EXPECT_TRUE(Verifieert(*pad));
    EXPECT_EQ(Opstart(m), std::make_pair(true, programma));
    EXPECT_TRUE(Actueel(m, programma));
    const std::string tekst = kern::LeesBestand(*pad, 1 << 16).value_or("");
    const auto argv = AlsSystemd(tekst);
    ASSERT_TRUE(argv) << tekst;
    ASSERT_FALSE(argv->empty());
    kern::Aanroep op{.argv = *argv};
    op.limiet = std::chrono::seconds(30);
    const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
    EXPECT_FALSE(a.fout) << a.fout_tekst << tekst;
    EXPECT_EQ(a.uit, programma + "\n--map\n" + m.Pad + "\n--sleutel-in-bestand\ndraai\n") << tekst;
  }
  EXPECT_TRUE(systemd.aanroepen.empty());
}

TEST(Installeer, SystemctlInVolgorde) {
  Systeemmappen mappen;
  Opnemer systemd;
  const auto map = mappen.Map();
  auto pad = Installeer(map, "/opt/a/kavelo", systemd);
  ASSERT_TRUE(pad) << pad.error();
  EXPECT_EQ(*pad, mappen.Eenheid());
  pad = Installeer(map, "/opt/b/kavelo", systemd);
  ASSERT_TRUE(pad);
  EXPECT_EQ(Opstart(map).second, "/opt/b/kavelo");
  auto tekst = kern::LeesBestand(*pad, 1 << 16);
  EXPECT_NE(tekst->find(" \"/opt/b/kavelo\" \"draai\"\n"), std::string::npos) << *tekst;
  EXPECT_TRUE(Verifieert(*pad));
  EXPECT_NE(tekst->find("StandardOutput=append:" + mappen.tmp.Pad() + "/state/Morvan Kavelo/uitvoer.log\n"),
            std::string::npos);
  EXPECT_EQ(systemd.aanroepen, (std::vector<std::string>{
                                   "systemctl --user disable --now nl.morvan.kavelo.service",
                                   "systemctl --user enable --now nl.morvan.kavelo.service",
                                   "systemctl --user disable --now nl.morvan.kavelo.service",
                                   "systemctl --user enable --now nl.morvan.kavelo.service",
                               }));

  systemd.aanroepen.clear();
  EXPECT_FALSE(Start(map, systemd));
  systemd.weigert["restart"] = "Unit nl.morvan.kavelo.service not loaded.";
  EXPECT_FALSE(Start(map, systemd));
  systemd.weigert["enable"] = "Failed to connect to bus: No medium found";
  EXPECT_EQ(Start(map, systemd).Tekst(),
            "systemctl --user enable --now nl.morvan.kavelo.service: exit status 1 Failed to connect to bus: No medium "
            "found");
  EXPECT_EQ(systemd.aanroepen, (std::vector<std::string>{
                                   "systemctl --user restart nl.morvan.kavelo.service",
                                   "systemctl --user restart nl.morvan.kavelo.service",
                                   "systemctl --user enable --now nl.morvan.kavelo.service",
                                   "systemctl --user restart nl.morvan.kavelo.service",
                                   "systemctl --user enable --now nl.morvan.kavelo.service",
                               }));

  // A failing enable is the error of installing; a failing disable is not.
  systemd.aanroepen.clear();
  systemd.weigert["disable"] = "Unit file nl.morvan.kavelo.service does not exist.";
  pad = Installeer(map, "/opt/c/kavelo", systemd);
  ASSERT_FALSE(pad);
  EXPECT_EQ(pad.error().Tekst(),
            "systemctl --user enable --now nl.morvan.kavelo.service: exit status 1 Failed to connect to bus: No medium "
            "found");
  EXPECT_EQ(Opstart(map).second, "/opt/c/kavelo");  // the unit is written all the same

  systemd.weigert.clear();
  systemd.aanroepen.clear();
  pad = Verwijder(map, systemd);
  ASSERT_TRUE(pad);
  EXPECT_EQ(*pad, mappen.Eenheid());
  EXPECT_FALSE(std::filesystem::exists(*pad));
  ASSERT_TRUE(Verwijder(map, systemd));  // nothing there: no error
  EXPECT_EQ(systemd.aanroepen, (std::vector<std::string>{
                                   "systemctl --user disable --now nl.morvan.kavelo.service",
                                   "systemctl --user disable --now nl.morvan.kavelo.service",
                               }));
}

TEST(Installeer, OpstartAanEnUit) {
  Systeemmappen mappen;
  Opnemer systemd;
  const auto map = mappen.Map();
  EXPECT_EQ(Opstart(map), std::make_pair(false, std::string()));
  ASSERT_FALSE(ZetOpstart(map, "/opt/a/kavelo", true, systemd));
  EXPECT_EQ(Opstart(map), std::make_pair(true, std::string("/opt/a/kavelo")));
  EXPECT_TRUE(Verifieert(mappen.Eenheid()));
  ASSERT_FALSE(ZetOpstart(map, "", false, systemd));
  EXPECT_FALSE(std::filesystem::exists(mappen.Eenheid()));
  systemd.weigert["disable"] = "Failed to connect to bus";
  ASSERT_FALSE(ZetOpstart(map, "", false, systemd));
  EXPECT_EQ(systemd.aanroepen, (std::vector<std::string>{
                                   "systemctl --user enable nl.morvan.kavelo.service",
                                   "systemctl --user disable nl.morvan.kavelo.service",
                                   "systemctl --user disable nl.morvan.kavelo.service",
                               }));
  systemd.weigert["enable"] = "Failed to connect to bus";
  EXPECT_EQ(ZetOpstart(map, "/opt/a/kavelo", true, systemd).Tekst(),
            "systemctl --user enable nl.morvan.kavelo.service: exit status 1 Failed to connect to bus");
}

// The package's program: its folder /usr/lib/kavelo holds "pakket", and
// its unit stands beside it in /usr/lib/systemd/user (here under a folder
// of the test's own, with the unit the package ships).
struct Pakket {
  explicit Pakket(const std::string& wortel)
      : app(wortel + "/usr/lib/kavelo"),
        programma(app + "/bin/kavelo"),
        eenheid(wortel + "/usr/lib/systemd/user/nl.morvan.kavelo.service") {
    std::filesystem::create_directories(app + "/bin");
    std::filesystem::create_directories(wortel + "/usr/lib/systemd/user");
    std::ofstream(programma) << "#!/bin/sh\n";
    std::ofstream(app + "/pakket") << "debian\n";
    std::filesystem::create_directories(app + "/share/applications");
    std::filesystem::copy_file(KAVELO_BRON "/pakket/nl.morvan.kavelo.desktop",
                               app + "/share/applications/nl.morvan.kavelo.desktop");
    std::filesystem::copy_file(KAVELO_BRON "/pakket/nl.morvan.kavelo.service", eenheid);
  }
  const std::string app, programma, eenheid;
};

TEST(Installeer, HetPakketHeeftZijnEigenEenheid) {
  const proefhulp::TijdelijkeMap tmp("installeer");
  const Pakket pakket(tmp.Pad());
  EXPECT_EQ(PakketEenheid(pakket.programma), pakket.eenheid);
  EXPECT_EQ(PakketEenheid(tmp.Pad() + "/eigen/kavelo/bin/kavelo"), "");
  EXPECT_EQ(PakketEenheid("/usr/bin/kavelo"), "");
  // The package's unit names the package's program.
  EXPECT_EQ(ProgrammaUit(kern::LeesBestand(pakket.eenheid, 1 << 16).value_or("")), "/usr/lib/kavelo/bin/kavelo");
}

// For the package's program start at login enables the package's unit and
// writes none: a unit that an install for one user left goes first, so
// the two never stand at once; removing takes the link away, and the
// package's unit stays.
TEST(Installeer, HetPakketZetZijnEenheidAanEnSchrijftGeen) {
  Systeemmappen mappen;
  const Pakket pakket(mappen.tmp.Pad());
  Opnemer systemd;
  const auto map = mappen.Map();
  const std::string wekker = mappen.tmp.Pad() + "/config/systemd/user/graphical-session.target.wants/" + Eenheidnaam();
  EXPECT_EQ(Wekker(map).value_or(""), wekker);
  ASSERT_TRUE(Installeer(map, mappen.tmp.Pad() + "/thuis/.local/lib/kavelo/bin/kavelo", systemd));
  ASSERT_TRUE(std::filesystem::exists(mappen.Eenheid()));
  systemd.aanroepen.clear();

  auto pad = Installeer(map, pakket.programma, systemd);
  ASSERT_TRUE(pad) << pad.error();
  EXPECT_EQ(*pad, pakket.eenheid);
  EXPECT_FALSE(std::filesystem::exists(mappen.Eenheid())) << "the user's own unit is gone";
  EXPECT_EQ(systemd.aanroepen, (std::vector<std::string>{
                                   "systemctl --user disable --now nl.morvan.kavelo.service",
                                   "systemctl --user enable --now nl.morvan.kavelo.service",
                               }));
  // What systemctl's enable made (the stand-in makes nothing).
  std::filesystem::create_directories(std::filesystem::path(wekker).parent_path());
  std::filesystem::create_symlink(pakket.eenheid, wekker);
  EXPECT_EQ(Opstart(map), std::make_pair(true, std::string("/usr/lib/kavelo/bin/kavelo")));
  EXPECT_TRUE(Actueel(map, pakket.programma));
  EXPECT_FALSE(Actueel(map, "/usr/bin/kavelo"));

  // Off leaves the running process be, and takes the link away.
  systemd.aanroepen.clear();
  ASSERT_FALSE(ZetOpstart(map, pakket.programma, false, systemd));
  EXPECT_FALSE(std::filesystem::is_symlink(wekker));
  EXPECT_EQ(Opstart(map), std::make_pair(false, std::string()));
  // On enables the package's unit for the next login, without a unit of
  // its own and without starting anything.
  ASSERT_FALSE(ZetOpstart(map, pakket.programma, true, systemd));
  EXPECT_FALSE(std::filesystem::exists(mappen.Eenheid()));
  EXPECT_EQ(systemd.aanroepen, (std::vector<std::string>{
                                   "systemctl --user disable nl.morvan.kavelo.service",
                                   "systemctl --user enable nl.morvan.kavelo.service",
                               }));

  std::filesystem::create_symlink(pakket.eenheid, wekker);
  systemd.aanroepen.clear();
  pad = Verwijder(map, systemd);
  ASSERT_TRUE(pad) << pad.error();
  EXPECT_EQ(*pad, wekker);
  EXPECT_FALSE(std::filesystem::is_symlink(wekker));
  EXPECT_TRUE(std::filesystem::exists(pakket.eenheid));
  EXPECT_EQ(systemd.aanroepen, std::vector<std::string>{"systemctl --user disable --now nl.morvan.kavelo.service"});
}

// In test mode the link that systemctl's enable would make goes under the
// test folder, and systemctl is never called.
TEST(Installeer, HetPakketBijEenProef) {
  const proefhulp::TijdelijkeMap tmp("installeer");
  const Pakket pakket(tmp.Pad());
  Opnemer systemd;
  const instelling::Map map{tmp.Pad() + "/proef", true, true};
  ASSERT_TRUE(Installeer(map, tmp.Pad() + "/eigen/kavelo/bin/kavelo", systemd));
  auto pad = Installeer(map, pakket.programma, systemd);
  ASSERT_TRUE(pad) << pad.error();
  EXPECT_EQ(*pad, pakket.eenheid);
  const std::string wekker = map.Pad + "/LaunchAgents/graphical-session.target.wants/nl.morvan.kavelo.service";
  EXPECT_EQ(std::filesystem::read_symlink(wekker), pakket.eenheid);
  EXPECT_FALSE(std::filesystem::exists(map.Pad + "/LaunchAgents/nl.morvan.kavelo.service"));
  EXPECT_EQ(Opstart(map), std::make_pair(true, std::string("/usr/lib/kavelo/bin/kavelo")));
  EXPECT_TRUE(Actueel(map, pakket.programma));
  ASSERT_FALSE(ZetOpstart(map, pakket.programma, false, systemd));
  EXPECT_EQ(Opstart(map).first, false);
  ASSERT_FALSE(ZetOpstart(map, pakket.programma, true, systemd));
  EXPECT_EQ(Opstart(map).first, true);
  pad = Verwijder(map, systemd);
  ASSERT_TRUE(pad);
  EXPECT_EQ(*pad, wekker);
  EXPECT_EQ(Opstart(map).first, false);
  EXPECT_TRUE(systemd.aanroepen.empty());
}

}  // namespace
}  // namespace kavelo::installeer
