// SIGINT and SIGTERM through a self-pipe: the handler only writes one byte.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app/kavelo/achtergrond.h"
#include "kern/bestand.h"

namespace kavelo::app {
namespace {

// The pipe's write end for the handler; -1 when no Signalen lives. A signal
// handler can reach nothing else.
std::atomic<int> gSeinFd{-1};

extern "C" void opSein(int signo) {
  const int bewaard = errno;
  const int fd = gSeinFd.load();
  if (fd >= 0) {
    const unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
  errno = bewaard;
}

// An eventfd closed when it goes out of scope.
struct Wekker {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~Wekker() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

kern::Uitkomst<std::unique_ptr<Signalen>> Signalen::Neem() {
  int pijp[2];
  if (::pipe2(pijp, O_CLOEXEC | O_NONBLOCK) != 0) return kern::Mis(kern::SysteemFout("pipe", "", errno));
  int leeg = -1;
  if (!gSeinFd.compare_exchange_strong(leeg, pijp[1])) {
    ::close(pijp[0]);
    ::close(pijp[1]);
    return kern::Mis(kern::Fout::Nieuw("de signalen worden al opgevangen"));
  }
  std::unique_ptr<Signalen> s(new Signalen(pijp[0], pijp[1]));
  struct sigaction sa {};
  sa.sa_handler = opSein;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &s->oudInt_);
  ::sigaction(SIGTERM, &sa, &s->oudTerm_);
  // A signal blocked by whoever started us would never arrive.
  sigset_t beide;
  sigemptyset(&beide);
  sigaddset(&beide, SIGINT);
  sigaddset(&beide, SIGTERM);
  ::pthread_sigmask(SIG_UNBLOCK, &beide, nullptr);
  return s;
}

Signalen::~Signalen() {
  ::sigaction(SIGINT, &oudInt_, nullptr);
  ::sigaction(SIGTERM, &oudTerm_, nullptr);
  gSeinFd.store(-1);
  ::close(lees_);
  ::close(schrijf_);
}

std::optional<std::string> Signalen::Wacht(const kern::Context& ctx) {
  Wekker wekker;
  if (wekker.fd < 0) return std::nullopt;
  kern::Haak haak = ctx.BijEinde([fd = wekker.fd] {
    const std::uint64_t een = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &een, sizeof een);
  });
  for (;;) {
    pollfd p[2] = {{.fd = lees_, .events = POLLIN, .revents = 0}, {.fd = wekker.fd, .events = POLLIN, .revents = 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (p[1].revents != 0) return std::nullopt;
    unsigned char b = 0;
    const ssize_t n = ::read(lees_, &b, 1);
    if (n == 1) return b == SIGINT ? std::string("SIGINT") : std::string("SIGTERM");
    if (n < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
  }
}

}  // namespace kavelo::app
