// Removing the work folders that a killed replacement left beside the app.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "bijwerken/bijwerken.h"
#include "bijwerken/intern.h"
#include "kern/bestand.h"

namespace kavelo::bijwerken {
namespace {

bool isWerkmapNaam(std::string_view naam) {
  if (!naam.starts_with(kWerkmapBegin) || naam.size() != kWerkmapBegin.size() + 6) return false;
  for (char c : naam.substr(kWerkmapBegin.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Removes one work folder when its lock is free; true when it removed it.
kern::Uitkomst<bool> ruimOp(const std::string& map) {
  // The folder itself, not what a link of that name points to.
  const int fd = ::open(map.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) return false;
    return kern::Mis(kern::SysteemFout("open", map, errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
    ::close(fd);
    return false;
  }
  // A replacement killed before it made its lock file left none: making
  // it here takes that folder as well.
  const int slot =
      ::openat(fd, std::string(kWerkslot).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  const int e = errno;
  ::close(fd);
  if (slot < 0) return kern::Mis(kern::SysteemFout("open", map + "/" + std::string(kWerkslot), e));
  if (::flock(slot, LOCK_EX | LOCK_NB) != 0) {
    const int waarom = errno;
    ::close(slot);
    if (waarom == EWOULDBLOCK) return false;  // a replacement works in it
    return kern::Mis(kern::SysteemFout("flock", map + "/" + std::string(kWerkslot), waarom));
  }
  // Removed while the lock is held, so no replacement can take it meanwhile.
  std::error_code ec;
  std::filesystem::remove_all(map, ec);
  ::close(slot);
  if (ec) return kern::Mis(kern::SysteemFout("remove", map, ec.value()));
  return true;
}

}  // namespace

Opgeruimd RuimOp(const std::string& programma) {
  Opgeruimd uit;
  const std::string app = AppVan(programma);
  if (app.empty()) return uit;
  const std::string naast = std::filesystem::path(app).parent_path().string();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(naast, ec)) {
    const std::string naam = e.path().filename().string();
    if (!isWerkmapNaam(naam)) continue;
    auto weg = ruimOp(e.path().string());
    if (!weg) {
      if (!uit.fout) uit.fout = weg.error();
    } else if (*weg) {
      uit.weg.push_back(e.path().string());
    }
  }
  if (ec && !uit.fout) uit.fout = kern::Fout::Nieuw("de map " + naast + " lezen lukt niet: " + ec.message());
  return uit;
}

}  // namespace kavelo::bijwerken
