// The background process's lock, greeting and start files, and the window
// modes, against the real program in a test folder. The program is copied
// into the folder, so that its ".oud" file is the test's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "instelling/instellingen.h"
#include "instelling/map.h"
#include "kern/bestand.h"
#include "kern/proces.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTeken = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";

class Achtergrondproces : public ::testing::Test {
 protected:
  void SetUp() override {
    char sjabloon[] = "/tmp/kavelo-proces-XXXXXX";
    wortel = ::mkdtemp(sjabloon);
    map = wortel + "/map";
    prog = wortel + "/kavelo";
    fs::copy_file(KAVELO_PROGRAMMA, prog);
    fs::create_directories(wortel + "/bin");
    // A recording xdg-open and systemctl: the machine's own never run.
    for (const char* naam : {"xdg-open", "systemctl"}) {
      std::ofstream w(wortel + "/bin/" + naam);
      w << "#!/bin/sh\necho \"$*\" >>\"" << wortel << "/" << naam << ".log\"\n";
      w.close();
      fs::permissions(wortel + "/bin/" + naam, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    if (houder > 0) {
      ::kill(houder, SIGKILL);
      ::waitpid(houder, nullptr, 0);
    }
    fs::remove_all(wortel);
  }

  kern::Afloop kavelo(const std::vector<std::string>& woorden, std::vector<std::string> voor = {}) {
    // env(1) replaces PATH for the program; no display, so the window
    // modes open the page in the (recording) browser.
    kern::Aanroep op{.argv = std::move(voor)};
    for (const std::string& w :
         {std::string("/usr/bin/env"), std::string("-u"), std::string("DISPLAY"), std::string("-u"),
          std::string("WAYLAND_DISPLAY"), "PATH=" + wortel + "/bin:/usr/bin:/bin", "HOME=" + wortel + "/thuis", prog,
          std::string("--map"), map}) {
      op.argv.push_back(w);
    }
    op.argv.insert(op.argv.end(), woorden.begin(), woorden.end());
    op.limiet = 60s;
    return kern::Voer(kern::Context::Achtergrond(), op);
  }

  std::string lees(const std::string& pad) const {
    auto s = kern::LeesBestand(pad, 1 << 20);
    return s ? *s : std::string();
  }
  std::string logboek() const { return lees(map + "/Logs/kavelo.log"); }

  void zetPoort(int poort) {
    instelling::Map m{.Pad = map, .Proef = true};
    ASSERT_FALSE(m.Maak());
    instelling::Instellingen inst;
    inst.Poort = poort;
    ASSERT_FALSE(m.Bewaar(inst));
  }
  void zetTeken(const std::string& inhoud) {
    fs::create_directories(map);
    std::ofstream(map + "/venster-teken") << inhoud;
  }

  // Another process that holds "draai.slot" the way a running background
  // process does: an exclusive flock on the whole file, until it ends.
  void houdSlot() {
    fs::create_directories(map);
    int pijp[2];
    ASSERT_EQ(::pipe(pijp), 0);
    houder = ::fork();
    if (houder == 0) {
      ::close(pijp[0]);
      int fd = ::open((map + "/draai.slot").c_str(), O_RDWR | O_CREAT, 0600);
      char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      [[maybe_unused]] ssize_t n = ::write(pijp[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(pijp[1]);
    char ok = 0;
    ASSERT_EQ(::read(pijp[0], &ok, 1), 1);
    ::close(pijp[0]);
    ASSERT_EQ(ok, '1') << "het slot nemen lukte niet";
  }

  std::string wortel, map, prog;
  pid_t houder = -1;
};

TEST_F(Achtergrondproces, TweedeDraaiStoptMetStatusNul) {
  houdSlot();
  std::ofstream(prog + ".oud") << "oud";
  auto a = kavelo({"draai"});
  EXPECT_EQ(a.status, 0) << a.uit << a.fout_tekst;
  EXPECT_EQ(a.uit, "");
  EXPECT_NE(logboek().find("msg=\"de kavelo draait al; deze stopt\""), std::string::npos) << logboek();
  // Only the process with the lock cleans up after an update.
  EXPECT_TRUE(fs::exists(prog + ".oud"));
  // The first one still holds its lock.
  EXPECT_EQ(::waitpid(houder, nullptr, WNOHANG), 0);
}

TEST_F(Achtergrondproces, SlotVanEenGedodeProcesIsVrij) {
  houdSlot();
  ::kill(houder, SIGKILL);
  ::waitpid(houder, nullptr, 0);
  houder = -1;
  ASSERT_TRUE(fs::exists(map + "/draai.slot"));
  std::ofstream(prog + ".oud") << "oud";
  auto a = kavelo({"draai"});
  EXPECT_EQ(logboek().find("draait al"), std::string::npos) << logboek();
  // The lock was taken: the old program file of an update is gone.
  EXPECT_FALSE(fs::exists(prog + ".oud")) << a.fout_tekst;
}

TEST_F(Achtergrondproces, TweedeIngebouwdGroetMetDeEerste) {
  zetPoort(50123);
  zetTeken(kTeken + "\n");
  houdSlot();
  auto a = kavelo({"ingebouwd"});
  EXPECT_EQ(a.status, 0) << a.fout_tekst;
  EXPECT_EQ(a.uit, "{\"draait_al\":true,\"poort\":50123,\"teken\":\"" + kTeken + "\",\"versie\":\"1.6.0\"}\n");
  EXPECT_NE(logboek().find("de kavelo draait al; deze stopt"), std::string::npos);
}

TEST_F(Achtergrondproces, TweedeIngebouwdZonderPoortOfMetKapotTeken) {
  struct Geval {
    const char* naam;
    int poort;
    std::optional<std::string> teken;
    std::string fout;
  };
  const std::vector<Geval> gevallen = {
      {"nog geen poort", 0, kTeken, "kavelo: de kavelo die al draait heeft nog geen venster\n"},
      {"leeg teken", 50123, std::string(), "kavelo: het venster-teken " + map + "/venster-teken is te kort\n"},
      {"afgebroken teken", 50123, std::string("abcdefgh"),
       "kavelo: het venster-teken " + map + "/venster-teken is te kort\n"},
  };
  houdSlot();
  for (const Geval& g : gevallen) {
    zetPoort(g.poort);
    if (g.teken) zetTeken(*g.teken);
    auto a = kavelo({"ingebouwd"});
    EXPECT_EQ(a.status, 1) << g.naam;
    EXPECT_EQ(a.uit, "") << g.naam;
    EXPECT_EQ(a.fout_tekst, g.fout) << g.naam;
  }
}

TEST_F(Achtergrondproces, AlleenLezenMapGeeftEenFoutEnStatusEen) {
  // A tmpfs made read-only in a mount namespace of the program's own; the
  // machine's mounts are not touched.
  const std::string ro = wortel + "/ro";
  fs::create_directories(ro);
  const std::string opdracht = "mount -t tmpfs kavelo-ro '" + ro + "' && mkdir '" + ro +
                               "/data' && mount -o remount,ro '" + ro + "' && exec \"$0\" \"$@\"";
  for (const char* stand : {"draai", "ingebouwd", "venster"}) {
    kern::Aanroep op{.argv = {"unshare", "-m", "sh", "-c", opdracht, prog, "--map", ro + "/data", stand}};
    op.limiet = 30s;
    kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
    if (a.status != 1 && a.fout_tekst.find("unshare") != std::string::npos) {
      GTEST_SKIP() << "geen eigen mount-namespace: " << a.fout_tekst;
    }
    EXPECT_EQ(a.status, 1) << stand << ": " << a.fout_tekst;
    EXPECT_EQ(a.uit, "") << stand;
    EXPECT_TRUE(a.fout_tekst.starts_with("kavelo: ")) << stand << ": " << a.fout_tekst;
    EXPECT_NE(a.fout_tekst.find("ead-only file system"), std::string::npos) << stand << ": " << a.fout_tekst;
  }
}

// A stand-in for a running background process: it answers the state
// request of the window server on 127.0.0.1 under the token.
class Achtergrond {
 public:
  explicit Achtergrond(const std::string& teken) {
    server_.Get("/t/" + teken + "/api/stand",
                [](const httplib::Request&, httplib::Response& r) { r.set_content("{}", "application/json"); });
    poort_ = server_.bind_to_any_port("127.0.0.1");
    draad_ = std::jthread([this] { server_.listen_after_bind(); });
  }
  ~Achtergrond() { server_.stop(); }
  int Poort() const { return poort_; }

 private:
  httplib::Server server_;
  int poort_ = 0;
  std::jthread draad_;
};

TEST_F(Achtergrondproces, VensterBijEenDraaiendeProcesStartNiets) {
  Achtergrond achter(kTeken);
  zetPoort(achter.Poort());
  zetTeken(kTeken + "\n");
  for (const char* stand : {"venster", ""}) {
    fs::remove(wortel + "/xdg-open.log");
    std::vector<std::string> woorden;
    if (*stand) woorden.push_back(stand);
    auto a = kavelo(woorden);
    EXPECT_EQ(a.status, 0) << stand << ": " << a.fout_tekst;
    EXPECT_EQ(lees(wortel + "/xdg-open.log"),
              "http://127.0.0.1:" + std::to_string(achter.Poort()) + "/t/" + kTeken + "/\n")
        << stand;
    // Nothing was started: no detached process, no login agent.
    EXPECT_FALSE(fs::exists(map + "/Logs/uitvoer.log")) << stand;
    EXPECT_FALSE(fs::exists(map + "/LaunchAgents")) << stand;
    EXPECT_FALSE(fs::exists(wortel + "/systemctl.log")) << stand;
  }
}

}  // namespace
}  // namespace kavelo
