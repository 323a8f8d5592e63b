/*
 * Reads whole files into memory up to a size limit, and turns system errors into error values that
 * name the call and the path. LeesBestand opens whatever the path names, while GewoonBestand
 * accepts regular files only and owns the open descriptor until it is destroyed. Both read through
 * leesTot, so the limit works the same way for each.
 */
#include "kern/bestand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kavelo::kern {
namespace {

// Reads what is left of fd, at most max bytes in all.
Uitkomst<std::string> leesTot(int fd, const std::string& pad, std::size_t max) {
  std::string uit;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Mis(SysteemFout("read", pad, errno));
    }
    if (n == 0) break;
    // Checked before appending, so uit never exceeds max. A file of exactly max bytes passes; a
    // larger one is an error and is not cut off.
    if (uit.size() + static_cast<std::size_t>(n) > max) return Mis(TeGrootFout(pad, max));
    uit.append(buf, static_cast<std::size_t>(n));
  }
  return uit;
}

}  // namespace

const Fout& FoutBestaatNiet() {
  static const Fout f = Fout::Nieuw("no such file or directory");
  return f;
}

const Fout& FoutGeenGewoonBestand() {
  static const Fout f = Fout::Nieuw("geen gewoon bestand");
  return f;
}

Fout SysteemFout(std::string_view wat, const std::string& pad, int errnum) {
  std::string voor = std::string(wat) + " " + pad;
  // A missing file wraps the shared error, so callers can recognise it without comparing text.
  if (errnum == ENOENT) return Fout::Wikkel(voor, FoutBestaatNiet());
  return Fout::Nieuw(voor + ": " + SysteemReden(errnum));
}

Fout TeGrootFout(const std::string& pad, std::uint64_t max) {
  return Fout::Nieuw("read " + pad + ": bestand groter dan " + std::to_string(max) + " bytes");
}

Uitkomst<std::string> LeesBestand(const std::string& pad, std::size_t max) {
  const int fd = ::open(pad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Mis(SysteemFout("open", pad, errno));
  // Closes the descriptor on every way out, after leesTot has finished.
  struct Sluiter {
    int fd;
    ~Sluiter() { ::close(fd); }
  } sluiter{fd};
  return leesTot(fd, pad, max);
}

Uitkomst<GewoonBestand> GewoonBestand::Open(const std::string& pad) {
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of
  // waiting for a writer; for a regular file it changes nothing.
  const int fd = ::open(pad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Mis(SysteemFout("open", pad, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The error is made before the close, which may overwrite errno.
    const Fout f = SysteemFout("stat", pad, errno);
    ::close(fd);
    return Mis(f);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A directory gets its own text but carries the same underlying error as other non-regular
    // files.
    if (S_ISDIR(st.st_mode))
      return Mis(Fout::Omhul("read " + pad + ": " + SysteemReden(EISDIR), FoutGeenGewoonBestand()));
    return Mis(Fout::Wikkel("open " + pad, FoutGeenGewoonBestand()));
  }
  return GewoonBestand(pad, fd, static_cast<std::uint64_t>(st.st_size), static_cast<unsigned>(st.st_mode & 07777));
}

// The source is left with -1, so that only one of the two objects closes the descriptor.
GewoonBestand::GewoonBestand(GewoonBestand&& ander) noexcept
    : pad_(std::move(ander.pad_)), fd_(std::exchange(ander.fd_, -1)), grootte_(ander.grootte_), modus_(ander.modus_) {}

GewoonBestand& GewoonBestand::operator=(GewoonBestand&& ander) noexcept {
  // Moving onto itself would otherwise close the descriptor and then keep its number.
  if (this != &ander) {
    if (fd_ >= 0) ::close(fd_);
    pad_ = std::move(ander.pad_);
    fd_ = std::exchange(ander.fd_, -1);
    grootte_ = ander.grootte_;
    modus_ = ander.modus_;
  }
  return *this;
}

GewoonBestand::~GewoonBestand() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads from the current position, so a second call after a complete read gives an empty string.
Uitkomst<std::string> GewoonBestand::LeesAlles(std::size_t max) {
  return leesTot(fd_, pad_, max);
}

Uitkomst<std::string> LeesGewoonBestand(const std::string& pad, std::size_t max) {
  auto b = GewoonBestand::Open(pad);
  if (!b) return Mis(b.error());
  // Refuses early on the size taken at opening. LeesAlles checks again while reading, because the
  // file can have grown since.
  if (b->Grootte() > max) return Mis(TeGrootFout(pad, max));
  return b->LeesAlles(max);
}

}  // namespace kavelo::kern
