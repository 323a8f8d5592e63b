#include "venster/vensterslot.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kern/bestand.h"
#include "proefhulp/tijdelijkemap.h"
#include "venster/venster.h"

namespace kavelo::venster {
namespace {

using namespace std::chrono_literals;

struct TijdelijkeMap {
  TijdelijkeMap() { map = instelling::Proefmap(pad, false).value(); }
  std::string slot() const { return map.Bestand(kSlotBestand); }
  proefhulp::TijdelijkeMap tijdelijk{"vensterslot"};
  std::string pad = tijdelijk.Pad();
  instelling::Map map;
};

// A window that runs the test's code while it is "open".
class ProefRaam : public Raam {
 public:
  std::function<void()> terwijlOpen;
  std::string getoond;
  std::atomic<int> naarVoren{0};
  kern::Fout Toon(const std::string& adres) override {
    getoond = adres;
    if (terwijlOpen) terwijlOpen();
    return {};
  }
  void NaarVoren() override { ++naarVoren; }
};

// True when the lock can be taken through a file of its own (flock locks
// belong to the open file, so this conflicts with eenmaal in this process).
bool slotVrij(const std::string& pad) {
  const int fd = ::open(pad.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool vrij = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return vrij;
}

// A child process that reports whether it got SIGUSR1. With a lock file it
// first takes the lock on it, as a window process does; the call returns
// once it holds it. Both signals stay blocked in the child, so a SIGUSR1
// sent before Uitkomst is pending when Uitkomst's SIGUSR2 arrives, and the
// child takes the lower signal first: no waiting on the clock.
class Kind {
 public:
  explicit Kind(const std::string& slot = "") {
    sigset_t beide;
    sigemptyset(&beide);
    sigaddset(&beide, SIGUSR1);
    sigaddset(&beide, SIGUSR2);
    sigset_t oud;
    pthread_sigmask(SIG_BLOCK, &beide, &oud);  // before the fork: no signal is lost
    int klaar[2];
    if (::pipe(klaar) != 0) return;
    pid = fork();
    if (pid == 0) {
      ::close(klaar[0]);
      if (!slot.empty()) {
        const int fd = ::open(slot.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(2);
      }
      [[maybe_unused]] auto n = ::write(klaar[1], "k", 1);
      timespec ts{30, 0};  // only so that a broken test does not leave it behind
      const int sein = sigtimedwait(&beide, nullptr, &ts);
      _exit(sein == SIGUSR1 ? 0 : sein == SIGUSR2 ? 1 : 3);
    }
    pthread_sigmask(SIG_SETMASK, &oud, nullptr);
    ::close(klaar[1]);
    char c;
    [[maybe_unused]] auto n = ::read(klaar[0], &c, 1);
    ::close(klaar[0]);
  }
  ~Kind() {
    if (pid > 0) Uitkomst();
  }
  Kind(const Kind&) = delete;
  Kind& operator=(const Kind&) = delete;

  // Whether SIGUSR1 came before now; ends the child.
  bool KreegUsr1() { return Uitkomst() == 0; }

  pid_t pid = -1;

 private:
  int Uitkomst() {
    ::kill(pid, SIGUSR2);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(Vensterslot, HoudtHetSlotZolangHetVensterOpenIs) {
  TijdelijkeMap m;
  ProefRaam raam;
  bool vrijTijdensToon = true;
  std::string inhoudTijdensToon;
  raam.terwijlOpen = [&] {
    vrijTijdensToon = slotVrij(m.slot());
    inhoudTijdensToon = kern::LeesBestand(m.slot(), 100).value_or("?");
  };
  ASSERT_FALSE(eenmaal(m.map, "http://127.0.0.1:1/t/x/", raam));
  EXPECT_EQ(raam.getoond, "http://127.0.0.1:1/t/x/");
  EXPECT_FALSE(vrijTijdensToon);
  EXPECT_EQ(inhoudTijdensToon, std::to_string(getpid()) + "\n");
  EXPECT_TRUE(slotVrij(m.slot())) << "released when the window closed";
  struct stat st {};
  ASSERT_EQ(stat(m.slot().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Vensterslot, EenOudProcesnummerWordtOverschreven) {
  TijdelijkeMap m;
  {
    const int fd = ::open(m.slot().c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "99999999999\n", 12), 12);
    ::close(fd);
  }
  ProefRaam raam;
  std::string inhoud;
  raam.terwijlOpen = [&] { inhoud = kern::LeesBestand(m.slot(), 100).value_or("?"); };
  ASSERT_FALSE(eenmaal(m.map, "a", raam));
  EXPECT_EQ(inhoud, std::to_string(getpid()) + "\n");
}

TEST(Vensterslot, TweedeVensterRoeptHetEersteNaarVoren) {
  TijdelijkeMap m;
  // The first window process: holds the lock with its id in the file.
  Kind eerste(m.slot());
  ASSERT_GT(eerste.pid, 0);
  const std::string id = std::to_string(eerste.pid) + "\n";
  {
    const int fd = ::open(m.slot().c_str(), O_WRONLY, 0600);
    ASSERT_EQ(::write(fd, id.data(), id.size()), static_cast<ssize_t>(id.size()));
    ::close(fd);
  }

  ProefRaam raam;
  const kern::Fout f = eenmaal(m.map, "a", raam);
  EXPECT_TRUE(f.Is(FoutAlOpen()));
  EXPECT_EQ(f.Tekst(), "het venster is al open");
  EXPECT_TRUE(raam.getoond.empty()) << "no second window";
  EXPECT_TRUE(eerste.KreegUsr1()) << "the first one was not asked to come forward";
  EXPECT_EQ(kern::LeesBestand(m.slot(), 100).value(), id) << "the file is left as it was";
}

TEST(Vensterslot, EenProcesZonderHetSlotKrijgtGeenSein) {
  // The window process that holds the lock has yet to write its id (or
  // could not): the file still names an old window process, whose number
  // may since belong to any other program, which SIGUSR1 would end.
  TijdelijkeMap m;
  Kind ander;
  ASSERT_GT(ander.pid, 0);
  const std::string oud = std::to_string(ander.pid) + "\n";
  const int fd = ::open(m.slot().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::write(fd, oud.data(), oud.size()), static_cast<ssize_t>(oud.size()));
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const int tweede = ::open(m.slot().c_str(), O_RDWR, 0600);

  ProefRaam raam;
  EXPECT_TRUE(eenmaal(m.map, "a", raam).Is(FoutAlOpen()));
  haalNaarVoren(tweede);
  EXPECT_FALSE(ander.KreegUsr1()) << "a process that holds no lock on the file was signalled";
  ::close(tweede);
  ::close(fd);
}

TEST(Vensterslot, Usr1HaaltHetOpenVensterNaarVoren) {
  TijdelijkeMap m;
  ProefRaam raam;
  raam.terwijlOpen = [&] {
    for (int i = 0; i < 3; ++i) {
      const int voor = raam.naarVoren.load();
      ::kill(::getpid(), SIGUSR1);
      for (int n = 0; n < 200 && raam.naarVoren.load() == voor; ++n) std::this_thread::sleep_for(5ms);
    }
  };
  ASSERT_FALSE(eenmaal(m.map, "a", raam));
  EXPECT_EQ(raam.naarVoren.load(), 3);
  // After the window: a late request is ignored, it does not end the process.
  ::kill(::getpid(), SIGUSR1);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(raam.naarVoren.load(), 3);
}

TEST(Vensterslot, HaalNaarVorenLeestAlleenEenGeldigProcesnummer) {
  struct Geval {
    std::string voor, na;
    bool sein;
  };
  const Geval gevallen[] = {
      {"", "\n", true},
      {"  ", " \n", true},
      {"", "", true},
      {"", "x\n", false},
      {"-", "\n", false},  // a negative number would signal a whole process group
      {"+", "\n", false},
      {"0x", "\n", false},
      {std::string(30, ' '), "\n", false},  // the number does not fit in 32 bytes
  };
  for (const auto& g : gevallen) {
    TijdelijkeMap m;
    Kind kind(m.slot());
    ASSERT_GT(kind.pid, 0);
    const std::string inhoud = g.voor + std::to_string(kind.pid) + g.na;
    const int fd = ::open(m.slot().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, inhoud.data(), inhoud.size()), static_cast<ssize_t>(inhoud.size()));
    haalNaarVoren(fd);
    ::close(fd);
    EXPECT_EQ(kind.KreegUsr1(), g.sein) << "[" << inhoud << "]";
  }
  // 0 and 1 are never signalled; an empty or unreadable file neither.
  for (const char* inhoud : {"0\n", "1\n", ""}) {
    TijdelijkeMap m;
    const int fd = ::open(m.slot().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(::write(fd, inhoud, std::char_traits<char>::length(inhoud)), 0);
    haalNaarVoren(fd);  // would end a test process group or init if it went wrong
    ::close(fd);
  }
  haalNaarVoren(-1);
}

TEST(Vensterslot, SlotbestandDatNietOpengaatIsDeFout) {
  TijdelijkeMap m;
  ASSERT_EQ(::mkdir(m.slot().c_str(), 0700), 0);  // a folder where the file should be
  ProefRaam raam;
  const kern::Fout f = eenmaal(m.map, "a", raam);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f.Is(FoutAlOpen()));
  EXPECT_NE(f.Tekst().find(kSlotBestand), std::string::npos) << f;
  EXPECT_TRUE(raam.getoond.empty());
}

}  // namespace
}  // namespace kavelo::venster
