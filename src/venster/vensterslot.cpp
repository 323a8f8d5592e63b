#include "venster/vensterslot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kern/bestand.h"
#include "kern/taken.h"
#include "venster/venster.h"

namespace kavelo::venster {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The eventfd that the SIGUSR1 handler writes to. A signal handler can
// reach nothing else, so this is the one global of the package; only one
// Usr1Brug at a time sets it.
std::atomic<int> gSeinFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void opUsr1(int) {
  const int bewaard = errno;
  const int fd = gSeinFd.load();
  if (fd >= 0) {
    const std::uint64_t een = 1;
    [[maybe_unused]] const auto n = ::write(fd, &een, sizeof een);
  }
  errno = bewaard;
}

// For its lifetime every SIGUSR1 to this process calls raam.NaarVoren()
// from a task of its own (never from the handler).
class Usr1Brug {
 public:
  explicit Usr1Brug(Raam& raam) : raam_(raam) {}
  Usr1Brug(const Usr1Brug&) = delete;
  Usr1Brug& operator=(const Usr1Brug&) = delete;

  kern::Fout Start() {
    sein_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sein_ < 0 || stop_ < 0) return kern::SysteemFout("eventfd", "", errno);
    int leeg = -1;
    if (!gSeinFd.compare_exchange_strong(leeg, sein_)) return kern::Fout::Nieuw("het venster luistert al naar SIGUSR1");
    actief_ = true;
    struct sigaction sa {};
    sa.sa_handler = opUsr1;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &sa, nullptr);
    taken_.Start([this] { wacht(); });
    return {};
  }

  ~Usr1Brug() {
    if (actief_) {
      // A request that comes after the window has gone must not end the
      // process (the default action of SIGUSR1), so it is ignored from now.
      struct sigaction sa {};
      sa.sa_handler = SIG_IGN;
      sigemptyset(&sa.sa_mask);
      ::sigaction(SIGUSR1, &sa, nullptr);
      gSeinFd.store(-1);
      const std::uint64_t een = 1;
      [[maybe_unused]] const auto n = ::write(stop_, &een, sizeof een);
      taken_.Wacht();
    }
    if (sein_ >= 0) ::close(sein_);
    if (stop_ >= 0) ::close(stop_);
  }

 private:
  void wacht() {
    for (;;) {
      pollfd p[2] = {{sein_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0) return;
      std::uint64_t n = 0;
      if (p[0].revents != 0 && ::read(sein_, &n, sizeof n) == sizeof n) raam_.NaarVoren();
    }
  }

  Raam& raam_;
  int sein_ = -1;
  int stop_ = -1;
  bool actief_ = false;
  kern::Taken taken_;
};

// Whether the kernel's list of locks (/proc/locks) shows process pid
// holding a flock on the file with inode ino. Lines look like
//   "3: FLOCK  ADVISORY  WRITE 4321 fe:00:10954241 0 EOF"
// and a waiter's like "3: -> FLOCK ...": only holders count. The device
// is not compared, since some file systems show another one there than
// stat does; the inode with the process id is plenty.
bool houdtSlot(long pid, ino_t ino) {
  auto lijst = kern::LeesBestand("/proc/locks", std::size_t{4} << 20);
  if (!lijst) return false;
  std::string_view rest = *lijst;
  while (!rest.empty()) {
    const auto eind = std::min(rest.find('\n'), rest.size());
    std::string_view regel = rest.substr(0, eind);
    rest.remove_prefix(std::min(eind + 1, rest.size()));
    std::array<std::string_view, 6> woord{};
    std::size_t n = 0;
    while (n < woord.size()) {
      const auto b = regel.find_first_not_of(' ');
      if (b == std::string_view::npos) break;
      regel.remove_prefix(b);
      const auto e = std::min(regel.find(' '), regel.size());
      woord[n++] = regel.substr(0, e);
      regel.remove_prefix(e);
    }
    if (n < 6 || woord[1] != "FLOCK") continue;
    long houder = 0;
    if (std::from_chars(woord[4].data(), woord[4].data() + woord[4].size(), houder).ec != std::errc() || houder != pid)
      continue;
    const std::string_view plek = woord[5];
    const auto dp = plek.rfind(':');
    if (dp == std::string_view::npos) continue;
    unsigned long long inode = 0;
    const auto [p, ec] = std::from_chars(plek.data() + dp + 1, plek.data() + plek.size(), inode);
    if (ec == std::errc() && p == plek.data() + plek.size() && inode == ino) return true;
  }
  return false;
}

}  // namespace

const kern::Fout& FoutAlOpen() {
  static const kern::Fout f = kern::Fout::Nieuw("het venster is al open");
  return f;
}

void haalNaarVoren(int fd) {
  char buf[32];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return;
  std::string_view t(buf, static_cast<std::size_t>(n));
  const auto begin = t.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string_view::npos) return;
  t.remove_prefix(begin);
  t = t.substr(0, t.find_last_not_of(" \t\r\n\v\f") + 1);
  long pid = 0;
  const auto [einde, ec] = std::from_chars(t.data(), t.data() + t.size(), pid);
  if (ec != std::errc() || einde != t.data() + t.size() || pid <= 1) return;
  if (static_cast<pid_t>(pid) != pid) return;
  // The number may be stale: the lock holder writes it only after taking
  // the lock, and a crashed window leaves its own behind. SIGUSR1 ends a
  // process that does not handle it, so only the holder of the lock is
  // signalled.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !houdtSlot(pid, st.st_ino)) return;
  ::kill(static_cast<pid_t>(pid), SIGUSR1);
}

kern::Fout eenmaal(const instelling::Map& map, const std::string& adres, Raam& raam) {
  const std::string pad = map.Bestand(kSlotBestand);
  Fd fd(::open(pad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return kern::SysteemFout("open", pad, errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return kern::SysteemFout("flock", pad, errno);
    haalNaarVoren(fd.get());
    return FoutAlOpen();
  }
  // The handler comes before the process id: once the id is in the file a
  // second window process may signal, and SIGUSR1 unhandled ends a process.
  Usr1Brug brug(raam);
  if (auto f = brug.Start()) return f;
  const std::string id = std::to_string(::getpid()) + "\n";
  // A failed write only costs the raising of this window by a later one;
  // the window itself still opens.
  if (::ftruncate(fd.get(), 0) == 0) {
    [[maybe_unused]] const auto n = ::pwrite(fd.get(), id.data(), id.size(), 0);
  }
  return raam.Toon(adres);
}

}  // namespace kavelo::venster
