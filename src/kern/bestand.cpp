#include "kern/bestand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavelo::kern {

const Fout& FoutBestaatNiet() {
  static const Fout f = Fout::Nieuw("no such file or directory");
  return f;
}

Fout SysteemFout(std::string_view wat, const std::string& pad, int errnum) {
  std::string voor = std::string(wat) + " " + pad;
  if (errnum == ENOENT) return Fout::Wikkel(voor, FoutBestaatNiet());
  return Fout::Nieuw(voor + ": " + SysteemReden(errnum));
}

Uitkomst<std::string> LeesBestand(const std::string& pad, std::size_t max) {
  const int fd = ::open(pad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Mis(SysteemFout("open", pad, errno));
  struct Sluiter {
    int fd;
    ~Sluiter() { ::close(fd); }
  } sluiter{fd};
  std::string uit;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Mis(SysteemFout("read", pad, errno));
    }
    if (n == 0) break;
    if (uit.size() + static_cast<std::size_t>(n) > max) {
      return Mis(Fout::Nieuw("read " + pad + ": bestand groter dan " + std::to_string(max) + " bytes"));
    }
    uit.append(buf, static_cast<std::size_t>(n));
  }
  return uit;
}

}  // namespace kavelo::kern
