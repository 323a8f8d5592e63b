// The cache folder of the rasteriser and the child process that fills it.
//
// The marker "klaar" says a folder is complete; once it is there, later
// runs use the folder as it is. The service fills the folder in a process
// of its own ("kavelo vertaal <map>"), so that a failure there cannot take
// the service down; the service then draws without it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kern/bestand.h"
#include "kern/proces.h"
#include "kern/tijd.h"
#include "pdfium/machine.h"
#include "raster/tekenaar.h"

namespace kavelo::raster {

namespace {

using kern::Fout;

std::string pad(const std::string& map, std::string_view naam) {
  if (map.empty() || map.back() == '/') return map + std::string(naam);
  return map + "/" + std::string(naam);
}

bool bestaat(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Creates the folder and its parents with mode 0700.
Fout maakMap(const std::string& map) {
  if (map.empty()) return Fout::Nieuw("mkdir : geen map gegeven");
  for (std::size_t i = 1; i <= map.size(); ++i) {
    if (i < map.size() && map[i] != '/') continue;
    const std::string deel = map.substr(0, i);
    if (::mkdir(deel.c_str(), 0700) == 0) continue;
    const int fout = errno;
    struct stat st {};
    if (fout == EEXIST && ::stat(deel.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return kern::SysteemFout("mkdir", deel, fout == EEXIST ? ENOTDIR : fout);
  }
  return {};
}

// Writes tekst to a new file (0600), replacing an old one.
Fout schrijf(const std::string& p, const std::string& tekst) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return kern::SysteemFout("open", p, errno);
  std::size_t klaar = 0;
  while (klaar < tekst.size()) {
    const ssize_t n = ::write(fd, tekst.data() + klaar, tekst.size() - klaar);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int fout = n < 0 ? errno : EIO;
      ::close(fd);
      return kern::SysteemFout("write", p, fout);
    }
    klaar += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return kern::SysteemFout("close", p, errno);
  return {};
}

std::string_view bijgesneden(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto eind = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, eind - begin + 1);
}

}  // namespace

Fout Tekenaar::Voorbereid(const kern::Context& ctx) {
  kern::OpSlot vast(voorbereid_);
  if (Cache.empty() || bestaat(pad(Cache, kKlaar))) return {};
  if (!Vertaal) return {};
  if (Fout f = Vertaal(ctx)) return f;
  if (bestaat(pad(Cache, kKlaar))) return {};
  return Fout::Nieuw("het vertalen gaf geen vertaling");
}

Fout VulCache(const std::string& map) {
  if (Fout f = maakMap(map)) return f;
  {
    // PDFium is compiled ahead, so there is nothing to translate: starting
    // it once shows that it runs on this machine.
    pdfium::Machine motor;
    if (Fout f = motor.Start(kern::Context::Achtergrond())) return f;
  }
  const kern::Tijd nu = kern::Tijd::Nu();
  const std::string tijd = kern::Tijd::VanUnix(nu.Unix(), 0, nu.Offset()).RFC3339();
  return schrijf(pad(map, kKlaar), tijd + "\n");
}

std::function<Fout(const kern::Context&)> VertaalProces(std::string programma, std::string map) {
  return [programma = std::move(programma), map = std::move(map)](const kern::Context& ctx) -> Fout {
    kern::Aanroep op{.argv = {programma, "vertaal", map}, .samen = true};
    kern::Afloop a = kern::Voer(ctx, op);
    if (!a.fout) return {};
    return Fout::Omhul(fmt::format("{}: {}", a.fout.Tekst(), bijgesneden(a.uit)), a.fout);
  };
}

}  // namespace kavelo::raster
