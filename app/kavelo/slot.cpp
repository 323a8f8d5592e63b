// The lock that keeps one background process per data folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "app/kavelo/achtergrond.h"
#include "kern/bestand.h"

namespace kavelo::app {

Slotbestand& Slotbestand::operator=(Slotbestand&& o) noexcept {
  if (this != &o) {
    Sluit();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void Slotbestand::Sluit() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

kern::Uitkomst<Slotpoging> neemSlot(const std::string& pad) {
  // Close-on-exec: a window process or a detached start must never carry
  // the lock on after this process has ended.
  int fd = ::open(pad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return kern::Mis(kern::SysteemFout("open", pad, errno));
  Slotpoging p{.bestand = Slotbestand(fd)};
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EWOULDBLOCK) return kern::Mis(kern::SysteemFout("flock", pad, errno));
  p.gekregen = r == 0;
  return p;
}

kern::Uitkomst<Slotbestand> wachtOpSlot(const std::string& pad) {
  int fd = ::open(pad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return kern::Mis(kern::SysteemFout("open", pad, errno));
  Slotbestand slot(fd);
  int r;
  do {
    r = ::flock(fd, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return kern::Mis(kern::SysteemFout("flock", pad, errno));
  return slot;
}

}  // namespace kavelo::app
