// SIGINT and SIGTERM as a file to read: no handler, no global state. The
// signals are blocked while a Signalen lives, so they stay pending until
// its task reads them from the signalfd.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/kavelo/achtergrond.h"
#include "kern/bestand.h"

namespace kavelo::app {
namespace {

sigset_t beide() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  return s;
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
  const sigset_t s = beide();
  sigset_t oud;
  if (int e = ::pthread_sigmask(SIG_BLOCK, &s, &oud); e != 0) {
    return kern::Mis(kern::SysteemFout("pthread_sigmask", "", e));
  }
  int fd = ::signalfd(-1, &s, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    ::pthread_sigmask(SIG_SETMASK, &oud, nullptr);
    return kern::Mis(kern::SysteemFout("signalfd", "", e));
  }
  return std::unique_ptr<Signalen>(new Signalen(fd, oud));
}

Signalen::~Signalen() {
  ::close(fd_);
  ::pthread_sigmask(SIG_SETMASK, &oud_, nullptr);
}

std::optional<std::string> Signalen::Wacht(const kern::Context& ctx) {
  Wekker wekker;
  if (wekker.fd < 0) return std::nullopt;
  kern::Haak haak = ctx.BijEinde([fd = wekker.fd] {
    const std::uint64_t een = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &een, sizeof een);
  });
  for (;;) {
    pollfd p[2] = {{.fd = fd_, .events = POLLIN, .revents = 0}, {.fd = wekker.fd, .events = POLLIN, .revents = 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (p[1].revents != 0) return std::nullopt;
    signalfd_siginfo info{};
    ssize_t n = ::read(fd_, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) {
      return info.ssi_signo == SIGINT ? std::string("SIGINT") : std::string("SIGTERM");
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
  }
}

}  // namespace kavelo::app
