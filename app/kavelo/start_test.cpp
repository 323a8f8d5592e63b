// startDienst outside test mode: the login agent is installed once per data
// folder, reinstalled when it names another program, and otherwise started.
// systemctl is a recording stand-in; the machine's own is never run. And
// startLos, the detached start.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/kavelo/achtergrond.h"
#include "installeer/installeer.h"
#include "kern/bestand.h"
#include "kern/taken.h"
#include "kern/tijd.h"
#include "logboek/logboek.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Opname : public kern::SysteemDoor {
 public:
  kern::Afloop Voer(const kern::Context&, const kern::Aanroep& op) override {
    std::string regel;
    for (const auto& w : op.argv) regel += (regel.empty() ? "" : " ") + w;
    aanroepen.push_back(regel);
    kern::Afloop a;
    a.status = 0;
    if (!weiger.empty() && regel.find(weiger) != std::string::npos) {
      a.status = 1;
      a.uit = "Failed to connect to bus";
      a.fout = kern::Fout::Nieuw("exit status 1");
    }
    return a;
  }
  kern::Tijd Nu() override { return kern::Tijd::VanUnix(1'800'000'000, 123'456'789, 3600); }

  std::vector<std::string> aanroepen;
  std::string weiger;
};

class StartDienst : public ::testing::Test {
 protected:
  void SetUp() override {
    wortel = tijdelijk.Pad();
    ::setenv("XDG_CONFIG_HOME", (wortel + "/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (wortel + "/state").c_str(), 1);
    map = {.Pad = wortel + "/data"};
    ASSERT_FALSE(map.Maak());
  }

  bool heeft(const std::string& stuk) const {
    for (const auto& a : sys.aanroepen) {
      if (a.find(stuk) != std::string::npos) return true;
    }
    return false;
  }

  proefhulp::TijdelijkeMap tijdelijk{"startdienst"};
  std::string wortel;
  instelling::Map map;
  Opname sys;
};

TEST_F(StartDienst, DeEersteKeerInstalleertHijEnDaarnaStartHij) {
  ASSERT_FALSE(startDienst(map, true, sys));
  EXPECT_TRUE(heeft("systemctl --user enable --now nl.morvan.kavelo.service"));
  const auto [erIs, prog] = installeer::Opstart(map);
  EXPECT_TRUE(erIs);
  EXPECT_EQ(prog, programma(""));
  auto merk = kern::LeesBestand(map.Bestand("ingericht"), 4096);
  ASSERT_TRUE(merk);
  EXPECT_EQ(*merk, "2027-01-15T09:00:00+01:00\n");
  struct stat st {};
  ASSERT_EQ(::stat(map.Bestand("ingericht").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Once per data folder: later starts use the agent as it is.
  sys.aanroepen.clear();
  ASSERT_FALSE(startDienst(map, true, sys));
  EXPECT_TRUE(heeft("systemctl --user restart nl.morvan.kavelo.service"));
  EXPECT_FALSE(heeft("enable"));
}

TEST_F(StartDienst, EenAgentVanEenAnderProgrammaWordtOpnieuwGeinstalleerd) {
  ASSERT_TRUE(installeer::Installeer(map, "/opt/oud/kavelo", sys));
  sys.aanroepen.clear();
  ASSERT_FALSE(startDienst(map, false, sys));
  EXPECT_TRUE(heeft("enable --now"));
  EXPECT_EQ(installeer::Opstart(map).second, programma(""));
  EXPECT_FALSE(fs::exists(map.Bestand("ingericht")));
}

// An older version wrote the program itself into ExecStart, which systemd
// refuses for a path with a quote: such a unit is written again, though it
// names the same program.
TEST_F(StartDienst, EenEenheidVanEenOudereVersieWordtOpnieuwGeschreven) {
  const std::string prog = programma("");
  const auto pad = installeer::Pad(map);
  ASSERT_TRUE(pad);
  fs::create_directories(fs::path(*pad).parent_path());
  std::ofstream(*pad) << "[Service]\nExecStart=\"" << prog << "\" \"draai\"\n";
  ASSERT_EQ(installeer::Opstart(map).second, prog);
  ASSERT_FALSE(startDienst(map, false, sys));
  EXPECT_TRUE(heeft("systemctl --user enable --now nl.morvan.kavelo.service"));
  EXPECT_FALSE(heeft("restart"));
  EXPECT_TRUE(installeer::Actueel(map, prog));
  EXPECT_EQ(installeer::Opstart(map).second, prog);

  // Once written, it is started as it is.
  sys.aanroepen.clear();
  ASSERT_FALSE(startDienst(map, false, sys));
  EXPECT_EQ(sys.aanroepen, std::vector<std::string>{"systemctl --user restart nl.morvan.kavelo.service"});
}

TEST_F(StartDienst, InstallerenMisluktZonderMerkteken) {
  sys.weiger = "enable";
  kern::Fout f = startDienst(map, true, sys);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f.Tekst().starts_with("starten bij inloggen aanzetten lukt niet: ")) << f.Tekst();
  EXPECT_FALSE(fs::exists(map.Bestand("ingericht")));
}

TEST(StartLos, EenProgrammaDatNietStartIsEenFout) {
  const proefhulp::TijdelijkeMap tijdelijk("startlos");
  const std::string wortel = tijdelijk.Pad();
  const instelling::Map map{.Pad = wortel, .Proef = true};
  kern::Fout f = startLos(map, wortel + "/bestaat-niet");
  ASSERT_TRUE(f);
  EXPECT_NE(f.Tekst().find("bestaat-niet"), std::string::npos) << f.Tekst();
  EXPECT_TRUE(fs::exists(wortel + "/Logs/uitvoer.log"));
}

// The window process keeps umask 077 for WebKit's files; the background
// process it starts again gets the user's umask, and with it every program
// the background process starts (an editor for the log, the browser).
TEST(StartLos, GeeftHetGevraagdeMasker) {
  const proefhulp::TijdelijkeMap tijdelijk("startlos");
  const std::string wortel = tijdelijk.Pad();
  const instelling::Map map{.Pad = wortel, .Proef = true};
  // Stands in for the program ("--map" wortel "draai"): writes its umask.
  const std::string prog = wortel + "/kavelo";
  std::ofstream(prog) << "#!/bin/sh\numask >\"$2/masker.deel\" && mv \"$2/masker.deel\" \"$2/masker\"\n";
  fs::permissions(prog, fs::perms::owner_all);
  const mode_t eigen = ::umask(077);
  const kern::Fout f = startLos(map, prog, 022);
  ::umask(eigen);
  ASSERT_FALSE(f) << f;
  std::string masker;
  ASSERT_TRUE(proefhulp::WachtTot(30s, [&] {
    masker = kern::LeesBestand(wortel + "/masker", 64).value_or("");
    return !masker.empty();
  }));
  EXPECT_EQ(masker, "0022\n");
}

// A detached start keeps nothing of the caller but what it sets up
// itself: a pipe that the caller holds without close-on-exec (as a calling
// shell leaves one) ends for its reader once the caller closes its end,
// while the background process runs on.
TEST(StartLos, HoudtGeenPijpVanDeAanroeperOpen) {
  const proefhulp::TijdelijkeMap tijdelijk("startlos");
  const std::string wortel = tijdelijk.Pad();
  const instelling::Map map{.Pad = wortel, .Proef = true};
  // Stands in for the program ("--map" wortel "draai"): writes its process
  // id, then runs on as the background process would.
  const std::string prog = wortel + "/kavelo";
  std::ofstream(prog) << "#!/bin/sh\necho $$ >\"$2/pid.deel\" && mv \"$2/pid.deel\" \"$2/pid\"\nexec sleep 300\n";
  fs::permissions(prog, fs::perms::owner_all);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
  struct stat pijp {};
  ASSERT_EQ(::fstat(p[0], &pijp), 0);

  ASSERT_FALSE(startLos(map, prog));
  ::close(p[1]);
  std::string pid;
  ASSERT_TRUE(proefhulp::WachtTot(30s, [&] {
    pid = kern::LeesBestand(wortel + "/pid", 64).value_or("");
    return !pid.empty();
  }));
  pid.pop_back();
  struct Beeindig {
    pid_t pid;
    ~Beeindig() { ::kill(pid, SIGKILL); }
  } beeindig{std::stoi(pid)};

  char c;
  EXPECT_TRUE(proefhulp::WachtTot(10s, [&] { return ::read(p[0], &c, 1) == 0; }))
      << "de achtergrond houdt de pijp open";
  ::close(p[0]);
  const std::string naam = "pipe:[" + std::to_string(pijp.st_ino) + "]";
  std::vector<std::string> doelen;
  for (const auto& e : fs::directory_iterator("/proc/" + pid + "/fd")) {
    std::error_code ec;
    doelen.push_back(fs::read_symlink(e.path(), ec).string());
  }
  EXPECT_FALSE(doelen.empty());
  EXPECT_EQ(std::count(doelen.begin(), doelen.end(), naam), 0) << naam;
}

// The window process that the background process starts (from its menu)
// gets nothing of it but 0, 1 and 2: a pipe it holds without close-on-exec
// (as a library or the calling shell leaves one) stays shut to the window.
TEST(OpenVensterProces, ErftAlleenStandaardInvoerUitvoerEnFout) {
  const proefhulp::TijdelijkeMap tijdelijk("venster");
  const std::string wortel = tijdelijk.Pad();
  const instelling::Map map{.Pad = wortel, .Proef = true};
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int hoog = ::fcntl(p[1], F_DUPFD, 300);
  ASSERT_GE(hoog, 300);
  // Stands in for the program ("--map" wortel "venster"): says which of
  // the pipe's descriptors it has, with the shell's own words only.
  const std::string prog = wortel + "/kavelo";
  std::ofstream(prog) << "#!/bin/sh\nfor n in 0 1 2 " << p[1] << " " << hoog
                      << "; do [ -e /proc/self/fd/$n ] && printf '%s ' $n; done >\"$2/fds.deel\"\n"
                         "mv \"$2/fds.deel\" \"$2/fds\"\n";
  fs::permissions(prog, fs::perms::owner_all);
  kern::Taken taken;
  openVensterProces(prog, map, logboek::Logger(std::vector<std::shared_ptr<logboek::Schrijver>>{}), taken,
                    kern::Context::Achtergrond());
  taken.Wacht();  // the window process has ended
  ::close(p[0]);
  ::close(p[1]);
  ::close(hoog);
  EXPECT_EQ(kern::LeesBestand(wortel + "/fds", 64).value_or("geen fds"), "0 1 2 ");
}

TEST(Signalen, EenSignaalOfHetEindeVanDeContext) {
  auto s = Signalen::Neem();
  ASSERT_TRUE(s);
  EXPECT_FALSE(Signalen::Neem()) << "twee tegelijk";
  ::kill(::getpid(), SIGTERM);
  EXPECT_EQ((*s)->Wacht(kern::Context::Achtergrond()), std::optional<std::string>("SIGTERM"));
  ::raise(SIGINT);
  EXPECT_EQ((*s)->Wacht(kern::Context::Achtergrond()), std::optional<std::string>("SIGINT"));
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  stop();
  EXPECT_EQ((*s)->Wacht(ctx), std::nullopt);
}

}  // namespace
}  // namespace kavelo::app
