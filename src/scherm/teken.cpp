// The window token: made once per data folder and kept in "venster-teken".
#include <fcntl.h>
#include <sys/random.h>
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

// The trimmed content of the token file; empty when it cannot be read.
std::string lees(const std::string& pad) {
  auto inhoud = kern::LeesBestand(pad, kMaxBestand);
  return inhoud ? std::string(trim(*inhoud)) : std::string();
}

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

kern::Uitkomst<std::string> Teken(const instelling::Map& map) {
  const std::string pad = map.Bestand(std::string(kTekenBestand));
  if (std::string t = lees(pad); t.size() >= kMinLengte) return t;

  auto teken = willekeurig();
  if (!teken) return teken;

  // The token is written whole into a file of our own first, then linked
  // under its name: link fails when the name exists, so exactly one
  // process wins, and no process ever reads a file that is still empty.
  auto tijdelijk = willekeurig();
  if (!tijdelijk) return tijdelijk;
  const std::string tmp = map.Bestand("." + std::string(kTekenBestand) + "." + tijdelijk->substr(0, 12));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return kern::Mis(kern::SysteemFout("open", tmp, errno));
  kern::Fout f = schrijfAlles(fd, *teken + "\n", tmp);
  if (!f && ::fsync(fd) != 0) f = kern::SysteemFout("sync", tmp, errno);
  if (::close(fd) != 0 && !f) f = kern::SysteemFout("close", tmp, errno);
  if (!f && ::link(tmp.c_str(), pad.c_str()) != 0) {
    if (errno != EEXIST) f = kern::SysteemFout("link", pad, errno);
    ::unlink(tmp.c_str());
    if (f) return kern::Mis(f);
    // Another process was first; its token is complete by construction.
    // The short wait covers a writer of an older version that creates the
    // file first and fills it after.
    std::string ander = lees(pad);
    if (ander.size() < kMinLengte) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ander = lees(pad);
    }
    if (ander.size() < kMinLengte) return kern::Mis(kern::Foutf("het venster-teken {} is te kort", pad));
    return ander;
  }
  ::unlink(tmp.c_str());
  if (f) return kern::Mis(f);
  if (kern::Fout s = instelling::SyncMap(map.Pad)) return kern::Mis(s);
  return *teken;
}

}  // namespace kavelo::scherm
