/*
 * Replaces a file as a whole by way of a temporary file in the same folder. The order carries the
 * guarantee: create, set the mode, write, sync, close, rename, then sync the folder. Until the
 * rename, each error return leaves the target as it was.
 */
#include "instelling/schrijfveilig.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "instelling/map.h"
#include "kern/bestand.h"

namespace kavelo::instelling {
namespace {

std::uint64_t willekeurig() {
  std::uint64_t n = 0;
  while (::getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) {
  }
  return n;
}

// Removes the temporary name when the write ends, whatever happened.
struct Opruimer {
  std::string pad;
  ~Opruimer() { ::unlink(pad.c_str()); }
};

}  // namespace

kern::Fout SchrijfVeilig(const std::string& pad, std::string_view bytes, mode_t modus) {
  const auto streep = pad.rfind('/');
  // "x" gives ".", "/x" gives "/" and "/a/x" gives "/a". The temporary file goes there because
  // rename cannot cross file systems.
  const std::string map = streep == std::string::npos ? "." : streep == 0 ? "/" : pad.substr(0, streep);
  const std::string naam = streep == std::string::npos ? pad : pad.substr(streep + 1);
  if (kern::Fout f = MaakMappen(map)) return f;

  int fd = -1;
  std::string tijdelijk;
  for (int poging = 0; poging < 100 && fd < 0; ++poging) {
    tijdelijk = map + "/." + naam + "." + std::to_string(willekeurig() % 10'000'000'000ULL);
    fd = ::open(tijdelijk.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return kern::SysteemFout("open", tijdelijk, errno);
  }
  if (fd < 0) return kern::SysteemFout("open", tijdelijk, EEXIST);
  // Made only once open has succeeded, so a file that belongs to another writer is never removed.
  // After the rename the name is gone and the unlink finds nothing.
  Opruimer opruimer{tijdelijk};

  auto sluitMet = [&](kern::Fout f) {
    ::close(fd);
    return f;
  };
  // The umask limits the mode given to open but not fchmod.
  if (::fchmod(fd, modus) != 0) return sluitMet(kern::SysteemFout("chmod", tijdelijk, errno));
  std::size_t gedaan = 0;
  while (gedaan < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + gedaan, bytes.size() - gedaan);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sluitMet(kern::SysteemFout("write", tijdelijk, errno));
    }
    // write may take fewer bytes than asked: after 4 of 10, the next round offers the last 6.
    gedaan += static_cast<std::size_t>(n);
  }
  // Without this sync before the rename, a crash could leave the new name on incomplete contents.
  if (::fsync(fd) != 0) return sluitMet(kern::SysteemFout("sync", tijdelijk, errno));
  if (::close(fd) != 0) return kern::SysteemFout("close", tijdelijk, errno);
  if (::rename(tijdelijk.c_str(), pad.c_str()) != 0) {
    return kern::SysteemFout("rename", tijdelijk + " " + pad, errno);
  }
  return SyncMap(map);
}

kern::Fout SyncMap(const std::string& map) {
  const int fd = ::open(map.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kern::SysteemFout("open", map, errno);
  (void)::fsync(fd);  // some file systems cannot sync a folder; the rename stands anyway
  ::close(fd);
  return {};
}

}  // namespace kavelo::instelling
