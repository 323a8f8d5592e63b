// The window token: made once per data folder and kept in "venster-teken".
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <span>
#include <thread>

#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"
#include "scherm/scherm.h"

namespace kavelo::scherm {
namespace {

constexpr std::size_t kMinLengte = 32;
constexpr std::size_t kMaxBestand = 4096;

std::string_view trim(std::string_view s) {
  constexpr std::string_view kWit = " \t\r\n\v\f";
  auto b = s.find_first_not_of(kWit);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWit) - b + 1);
}

// Unpadded URL-safe Base64 (RFC 4648 section 5).
std::string base64Url(std::span<const unsigned char> in) {
  static constexpr char kTekens[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string uit;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    for (int k = 18; k >= 0; k -= 6) uit += kTekens[(v >> k) & 63];
  }
  if (in.size() - i == 1) {
    const unsigned v = in[i] << 16;
    uit += kTekens[(v >> 18) & 63];
    uit += kTekens[(v >> 12) & 63];
  } else if (in.size() - i == 2) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
    uit += kTekens[(v >> 18) & 63];
    uit += kTekens[(v >> 12) & 63];
    uit += kTekens[(v >> 6) & 63];
  }
  return uit;
}

kern::Uitkomst<std::string> willekeurig() {
  std::array<unsigned char, 32> bytes{};
  std::size_t n = 0;
  while (n < bytes.size()) {
    ssize_t r = ::getrandom(bytes.data() + n, bytes.size() - n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kern::Mis(kern::SysteemFout("getrandom", "", errno));
    n += static_cast<std::size_t>(r);
  }
  return base64Url(bytes);
}

// A token as this program makes them: only the letters of URL-safe Base64,
// so that it fits in a path segment as it stands.
bool bruikbaar(std::string_view t) {
  for (char c : t) {
    const bool goed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!goed) return false;
  }
  return true;
}

// What the token file holds: the token, or why there is none that can be
// used (the file is missing, not a plain file of this user, too large, or
// its trimmed content is no token). A file that others may read is made
// owner-only again.
struct Gelezen {
  std::string teken;
  std::string_view waarom;  // empty when teken is usable
};

Gelezen lees(const std::string& pad) {
  // O_NONBLOCK: a fifo in its place must not hold the start.
  const int fd = ::open(pad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {{}, errno == ENOENT ? "ontbreekt" : "is geen gewoon bestand"};
  struct Sluiter {
    int fd;
    ~Sluiter() { ::close(fd); }
  } sluiter{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {{}, "is geen gewoon bestand"};
  if (st.st_uid != ::geteuid()) return {{}, "is van een andere gebruiker"};
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > kMaxBestand) return {{}, "is te groot"};
  std::string inhoud;
  std::array<char, kMaxBestand + 1> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, "is niet te lezen"};
    if (n == 0) break;
    inhoud.append(buf.data(), static_cast<std::size_t>(n));
    if (inhoud.size() > kMaxBestand) return {{}, "is te groot"};
  }
  const std::string t(trim(inhoud));
  if (t.size() < kMinLengte) return {{}, "is te kort"};
  if (!bruikbaar(t)) return {{}, "is beschadigd"};
  if ((st.st_mode & 077) != 0) [[maybe_unused]]
    auto r = ::fchmod(fd, 0600);
  return {t, {}};
}

// An exclusive lock on the data folder itself, for as long as it lives, so
// that processes that (re)make the token do so one after the other. Where
// the file system has no such locks it does without.
class MapSlot {
 public:
  explicit MapSlot(const std::string& map) : fd_(::open(map.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~MapSlot() {
    if (fd_ >= 0) ::close(fd_);
  }
  MapSlot(const MapSlot&) = delete;
  MapSlot& operator=(const MapSlot&) = delete;

 private:
  int fd_;
};

kern::Fout schrijfAlles(int fd, std::string_view bytes, const std::string& pad) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kern::SysteemFout("write", pad, errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

kern::Uitkomst<std::string> LeesTeken(const instelling::Map& map) {
  const std::string pad = map.Bestand(std::string(kTekenBestand));
  Gelezen g = lees(pad);
  if (!g.waarom.empty()) return kern::Mis(kern::Foutf("het venster-teken {} {}", pad, g.waarom));
  return std::move(g.teken);
}

kern::Uitkomst<std::string> Teken(const instelling::Map& map) {
  const std::string pad = map.Bestand(std::string(kTekenBestand));
  if (Gelezen g = lees(pad); g.waarom.empty()) return std::move(g.teken);

  // Making (or remaking) the token is done under the folder's lock, and
  // looked at once more under it: of processes that start together the
  // first makes it and the others read it. The file appears whole or not
  // at all (written beside it, then renamed), so a reader outside the lock
  // sees the old content or the new, never half of it.
  MapSlot slot(map.Pad);
  if (Gelezen g = lees(pad); g.waarom.empty()) return std::move(g.teken);
  if (::access(pad.c_str(), F_OK) == 0 || errno != ENOENT) {
    // There but of no use: it may be a writer of an older version that
    // creates the file first and fills it after.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (Gelezen g = lees(pad); g.waarom.empty()) return std::move(g.teken);
  }

  auto teken = willekeurig();
  if (!teken) return teken;
  auto tijdelijk = willekeurig();
  if (!tijdelijk) return tijdelijk;
  const std::string tmp = map.Bestand("." + std::string(kTekenBestand) + "." + tijdelijk->substr(0, 12));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return kern::Mis(kern::SysteemFout("open", tmp, errno));
  kern::Fout f = schrijfAlles(fd, *teken + "\n", tmp);
  if (!f && ::fsync(fd) != 0) f = kern::SysteemFout("sync", tmp, errno);
  if (::close(fd) != 0 && !f) f = kern::SysteemFout("close", tmp, errno);
  // A damaged file, a link or a fifo in its place is replaced, not
  // followed: rename swaps the name itself.
  if (!f && ::rename(tmp.c_str(), pad.c_str()) != 0) f = kern::SysteemFout("rename", pad, errno);
  if (f) {
    ::unlink(tmp.c_str());
    return kern::Mis(f);
  }
  if (kern::Fout s = instelling::SyncMap(map.Pad)) return kern::Mis(s);
  return *teken;
}

}  // namespace kavelo::scherm
