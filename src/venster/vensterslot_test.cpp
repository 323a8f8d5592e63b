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
#include "venster/venster.h"

namespace kavelo::venster {
namespace {

using namespace std::chrono_literals;

struct TijdelijkeMap {
  TijdelijkeMap() {
    char sjabloon[] = "/tmp/kavelo-slot-XXXXXX";
    pad = mkdtemp(sjabloon);
    map = instelling::Proefmap(pad, false).value();
  }
  ~TijdelijkeMap() { std::system(("rm -rf " + pad).c_str()); }
  std::string slot() const { return map.Bestand(kSlotBestand); }
  std::string pad;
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

// A child process that waits up to wacht for SIGUSR1; exit status 0 when
// it came, 1 when not.
pid_t wachtOpUsr1(std::chrono::milliseconds wacht) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t oud;
  pthread_sigmask(SIG_BLOCK, &usr1, &oud);  // before the fork: no signal is lost
  const pid_t kind = fork();
  if (kind == 0) {
    timespec ts{wacht.count() / 1000, (wacht.count() % 1000) * 1'000'000};
    _exit(sigtimedwait(&usr1, nullptr, &ts) == SIGUSR1 ? 0 : 1);
  }
  pthread_sigmask(SIG_SETMASK, &oud, nullptr);
  return kind;
}

int uitkomst(pid_t kind) {
  int status = 0;
  waitpid(kind, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  const pid_t eerste = wachtOpUsr1(5s);
  // The first window process: holds the lock with its id in the file.
  const int fd = ::open(m.slot().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string id = std::to_string(eerste) + "\n";
  ASSERT_EQ(::write(fd, id.data(), id.size()), static_cast<ssize_t>(id.size()));

  ProefRaam raam;
  const kern::Fout f = eenmaal(m.map, "a", raam);
  EXPECT_TRUE(f.Is(FoutAlOpen()));
  EXPECT_EQ(f.Tekst(), "het venster is al open");
  EXPECT_TRUE(raam.getoond.empty()) << "no second window";
  EXPECT_EQ(uitkomst(eerste), 0) << "the first one got SIGUSR1";
  EXPECT_EQ(kern::LeesBestand(m.slot(), 100).value(), id) << "the file is left as it was";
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
    const pid_t kind = wachtOpUsr1(g.sein ? 5000ms : 300ms);
    const std::string inhoud = g.voor + std::to_string(kind) + g.na;
    const int fd = ::open(m.slot().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, inhoud.data(), inhoud.size()), static_cast<ssize_t>(inhoud.size()));
    haalNaarVoren(fd);
    ::close(fd);
    EXPECT_EQ(uitkomst(kind), g.sein ? 0 : 1) << "[" << inhoud << "]";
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
