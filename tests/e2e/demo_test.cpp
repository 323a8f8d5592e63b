// The one-command demo (kavelo-demo, what scripts/start runs) against the
// real program: it must bring up the shop, the test printers and the
// background process, pair, get every demo job printed as PNG, and leave no
// process behind, whether it stops by itself or by Ctrl-C (SIGINT).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kern/proces.h"
#include "proefhulp/processen.h"
#include "proefhulp/tijdelijkemap.h"

extern char** environ;

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Proces {
  pid_t pid = 0;
  std::string regel;
};

// The running processes whose command line names the folder (the test's
// own, made by mkdtemp: only what the demo started can name it).
std::vector<Proces> ProcessenMet(const std::string& map) {
  std::vector<Proces> uit;
  for (proefhulp::Proces& p : proefhulp::Processen()) {
    std::string regel = std::move(p.Opdrachtregel);
    for (char& c : regel) {
      if (c == '\0') c = ' ';
    }
    if (regel.find(map) != std::string::npos) uit.push_back({p.Pid, regel});
  }
  return uit;
}

// PNG files in a folder that really are PNG files.
int Plaatjes(const std::string& map) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(map, ec)) {
    if (e.path().extension() != ".png") continue;
    std::ifstream f(e.path(), std::ios::binary);
    char kop[8] = {};
    f.read(kop, 8);
    if (std::string(kop, 8) == "\x89PNG\r\n\x1a\n") ++n;
  }
  return n;
}

std::vector<std::string> Woorden(const std::string& map, bool stopNaAfdrukken) {
  std::vector<std::string> w = {KAVELO_DEMO, "-programma", KAVELO_PROGRAMMA, "-map", map, "-geen-venster"};
  if (stopNaAfdrukken) w.push_back("-stop-na-afdrukken");
  return w;
}

// Nothing of the demo may outlive it; give the kernel a moment to reap.
// What is left is reported, then killed, so a failure leaves nothing behind.
void GeenProcesOver(const std::string& map) {
  std::vector<Proces> over;
  for (int i = 0; i < 100; ++i) {
    over = ProcessenMet(map);
    if (over.empty()) return;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "nog in de lucht: " << over.front().pid << ": " << over.front().regel << " (en " << over.size() - 1
                << " meer)";
  for (const Proces& p : over) ::kill(p.pid, SIGKILL);
}

TEST(Demo, DruktElkeOpdrachtAfEnStopt) {
  proefhulp::TijdelijkeMap tmp("demo");
  const std::string map = tmp.Pad() + "/demo";
  kern::Aanroep op{.argv = Woorden(map, true), .samen = true, .limiet = 90s};
  kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  EXPECT_FALSE(a.fout) << a.fout.Tekst() << "\n" << a.uit;
  for (const char* regel : {"gekoppeld met Proefwinkel", "Verzendlabel KV-DEMO-1001: geprint", "Bon 1001: geprint",
                            "Sticker Deze kant boven: geprint", "eerste label als PNG na"}) {
    EXPECT_NE(a.uit.find(regel), std::string::npos) << regel << "\n" << a.uit;
  }
  EXPECT_EQ(a.uit.find(": fout"), std::string::npos) << a.uit;
  EXPECT_GE(Plaatjes(map + "/labels"), 2) << "the PDF label and the PNG sticker, as ZPL";
  EXPECT_GE(Plaatjes(map + "/bonnen"), 1) << "the receipt, as ESC/POS";
  GeenProcesOver(map);
}

TEST(Demo, CtrlCStoptAlles) {
  proefhulp::TijdelijkeMap tmp("demo");
  const std::string map = tmp.Pad() + "/demo";
  std::vector<std::string> w = Woorden(map, false);
  std::vector<char*> argv;
  for (auto& x : w) argv.push_back(x.data());
  argv.push_back(nullptr);
  int uit[2];
  ASSERT_EQ(::pipe2(uit, O_CLOEXEC), 0);
  posix_spawn_file_actions_t acties;
  posix_spawn_file_actions_init(&acties);
  posix_spawn_file_actions_adddup2(&acties, uit[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // a job of its own, as a shell starts it
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &acties, &attr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&acties);
  posix_spawnattr_destroy(&attr);
  ::close(uit[1]);

  // Read until the demo waits for Ctrl-C.
  std::string gelezen;
  const auto tot = std::chrono::steady_clock::now() + 60s;
  while (gelezen.find("Stoppen met Ctrl-C.") == std::string::npos && std::chrono::steady_clock::now() < tot) {
    pollfd p{.fd = uit[0], .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char b[4096];
    ssize_t n = ::read(uit[0], b, sizeof(b));
    if (n <= 0) break;
    gelezen.append(b, static_cast<std::size_t>(n));
  }
  EXPECT_NE(gelezen.find("Stoppen met Ctrl-C."), std::string::npos) << gelezen;
  EXPECT_GE(Plaatjes(map + "/labels"), 1) << gelezen;
  EXPECT_FALSE(ProcessenMet(map).empty()) << "the background process runs until Ctrl-C";

  ::kill(pid, SIGINT);
  int st = 0;
  bool geeindigd = false;
  for (int i = 0; i < 2000 && !geeindigd; ++i) {
    geeindigd = ::waitpid(pid, &st, WNOHANG) == pid;
    if (!geeindigd) std::this_thread::sleep_for(10ms);
  }
  if (!geeindigd) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
  char b[4096];
  for (ssize_t n; (n = ::read(uit[0], b, sizeof(b))) > 0;) gelezen.append(b, static_cast<std::size_t>(n));
  ::close(uit[0]);
  ASSERT_TRUE(geeindigd) << "the demo did not stop within 20 s of SIGINT\n" << gelezen;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << gelezen;
  EXPECT_NE(gelezen.find("kavelo gestopt (status 0)"), std::string::npos) << gelezen;
  GeenProcesOver(map);
}

}  // namespace
}  // namespace kavelo
