// Replacing the program: the app folder of the new version is unpacked
// beside the installed one, tried once, and swapped in. The same steps put
// a copy of an unpacked app folder in its place for one user (ZetNeer).
//
// The app layout is kavelo/bin/kavelo (app.h). Linux has no tool that
// checks the code signature of an app folder, so that step is absent here;
// the archive is bound to the signed versie.json by its size and SHA-256
// instead, checked again on the copy that is unpacked, before anything in
// it runs.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "bijwerken/bijwerken.h"
#include "bijwerken/intern.h"
#include "bijwerken/zip.h"
#include "instelling/schrijfveilig.h"
#include "kern/aanhalen.h"
#include "kern/bestand.h"
#include "kern/proces.h"

namespace kavelo::bijwerken {
namespace {

std::string mapVan(std::string_view pad) {
  const auto streep = pad.rfind('/');
  if (streep == std::string_view::npos) return ".";
  return streep == 0 ? "/" : std::string(pad.substr(0, streep));
}

std::string naamVan(std::string_view pad) {
  const auto streep = pad.rfind('/');
  return std::string(streep == std::string_view::npos ? pad : pad.substr(streep + 1));
}

// The private work folder beside the app; removed with all in it. While
// it lives, this process holds the exclusive flock on its lock file, which
// tells a later start that the folder is in use (a folder left by a killed
// replacement has no holder, and that start removes it: RuimOp).
class Werkmap {
 public:
  Werkmap() = default;
  Werkmap(const Werkmap&) = delete;
  Werkmap& operator=(const Werkmap&) = delete;
  ~Werkmap() {
    if (!pad_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(pad_, ec);
    }
    if (slot_ >= 0) ::close(slot_);  // after the removal: held until it is gone
  }
  kern::Fout Maak(const std::string& naast) {
    std::string sjabloon = naast + "/" + std::string(kWerkmapBegin) + "XXXXXX";
    if (::mkdtemp(sjabloon.data()) == nullptr) return kern::SysteemFout("mkdtemp", sjabloon, errno);
    pad_ = sjabloon;
    // A start that cleans up at this very moment may have made the lock
    // file and taken its lock, or removed the folder already: then this
    // replacement fails and is tried again later. Never blocking: a
    // cleaner that holds the lock is about to remove the folder.
    const std::string slot = pad_ + "/" + std::string(kWerkslot);
    slot_ = ::open(slot.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (slot_ < 0) return kern::SysteemFout("open", slot, errno);
    if (::flock(slot_, LOCK_EX | LOCK_NB) != 0) return kern::SysteemFout("flock", slot, errno);
    return {};
  }
  const std::string& Pad() const { return pad_; }

 private:
  std::string pad_;
  int slot_ = -1;
};

// Copies the archive into the work folder and checks the copy against
// the offer while copying: what is unpacked is exactly what was signed for.
kern::Fout kopieerGebonden(const std::string& van, const std::string& naar, const Aanbod& aanbod) {
  const std::string verwacht = KleineHex(aanbod.SHA256).value_or("");
  const int in = ::open(van.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return kern::SysteemFout("open", van, errno);
  const int uit = ::open(naar.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (uit < 0) {
    ::close(in);
    return kern::SysteemFout("open", naar, errno);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  const std::uint64_t max = static_cast<std::uint64_t>(std::max<std::int64_t>(aanbod.Grootte, 0)) + 1;
  std::uint64_t gelezen = 0;
  kern::Fout fout;
  std::vector<char> buf(1 << 16);
  while (gelezen < max) {
    const ssize_t n =
        ::read(in, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), max - gelezen)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fout = kern::SysteemFout("read", van, errno);
      break;
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf.data(), static_cast<std::size_t>(n));
    for (ssize_t gedaan = 0; gedaan < n && !fout;) {
      const ssize_t w = ::write(uit, buf.data() + gedaan, static_cast<std::size_t>(n - gedaan));
      if (w < 0 && errno != EINTR) fout = kern::SysteemFout("write", naar, errno);
      if (w > 0) gedaan += w;
    }
    if (fout) break;
    gelezen += static_cast<std::uint64_t>(n);
  }
  ::close(in);
  if (::close(uit) != 0 && !fout) fout = kern::SysteemFout("close", naar, errno);
  if (fout) return fout;
  if (gelezen != static_cast<std::uint64_t>(aanbod.Grootte)) {
    return kern::Foutf("{} is {} bytes, niet {} zoals versie.json zegt", aanbod.Bestand, gelezen, aanbod.Grootte);
  }
  unsigned char som[EVP_MAX_MD_SIZE];
  unsigned int lengte = 0;
  EVP_DigestFinal_ex(md.get(), som, &lengte);
  std::string hex;
  for (unsigned int i = 0; i < lengte; ++i) hex += fmt::format("{:02x}", som[i]);
  if (verwacht.empty() || hex != verwacht) {
    return kern::Fout::Nieuw("de sha256 van " + aanbod.Bestand + " klopt niet met versie.json");
  }
  return {};
}

// After unpacking: only folders, files and links that stay inside.
kern::Fout controleerUitgepakt(const std::string& map) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(map, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    const std::string naam = it->path().string().substr(map.size() + 1);
    if (std::filesystem::is_symlink(status)) {
      const auto doel = std::filesystem::read_symlink(it->path(), ec);
      if (ec || !detail::BinnenLink(doel.string())) {
        return kern::Fout::Nieuw("in de nieuwe versie wijst de link " + kern::Aanhalen(naam) + " buiten de map");
      }
    } else if (!std::filesystem::is_directory(status) && !std::filesystem::is_regular_file(status)) {
      return kern::Fout::Nieuw("in de nieuwe versie is " + kern::Aanhalen(naam) + " geen gewoon bestand");
    }
  }
  if (ec) return kern::Fout::Nieuw("de nieuwe versie uitpakken lukt niet: " + ec.message());
  return {};
}

// Flushes every file and folder of the unpacked tree to disk.
void zetVast(const std::string& map) {
  auto vast = [](const std::string& pad, int vlag) {
    if (int fd = ::open(pad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | vlag); fd >= 0) {
      (void)::fsync(fd);
      ::close(fd);
    }
  };
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(map, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (std::filesystem::is_regular_file(status)) vast(it->path().string(), 0);
    if (std::filesystem::is_directory(status)) vast(it->path().string(), O_DIRECTORY);
  }
  vast(map, O_DIRECTORY);
}

bool echteMap(const std::string& pad) {
  struct stat st {};
  return ::lstat(pad.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The new app: the folder named as the installed app, else the only
// folder that holds the program as bin/<program>.
std::string kiesApp(const std::string& map, const std::string& naam, const std::string& programma) {
  if (echteMap(map + "/" + naam)) return map + "/" + naam;
  std::string gevonden;
  int aantal = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(map, ec)) {
    const std::string pad = e.path().string();
    struct stat st {};
    if (echteMap(pad) && ::lstat((pad + "/" + std::string(kProgrammamap) + "/" + programma).c_str(), &st) == 0) {
      ++aantal;
      gevonden = pad;
    }
  }
  if (aantal != 1) return {};
  return gevonden;
}

std::string trim(std::string_view s) {
  return std::string(Trim(s));
}

using Stap = std::function<void(std::string_view)>;

// One trial start of a new program; it must name its own version. It ends
// when the program ends, and with it whatever the program left running in
// its group (a child that holds its output open).
kern::Fout probeer(const kern::Context& ctx, const std::string& programma, std::string_view versie, kern::Duur limiet) {
  const kern::Afloop a = kern::Voer(
      ctx, kern::Aanroep{.argv = {programma, "versie"}, .samen = true, .limiet = limiet, .groepStoptMee = true});
  if (a.fout || a.uit.find(" " + std::string(versie) + " ") == std::string::npos) {
    return kern::Fout::Omhul("de nieuwe versie start niet goed op deze Mac (" +
                                 (a.fout ? a.fout.Tekst() : std::string("<nil>")) + "): " + trim(a.uit),
                             a.fout);
  }
  return {};
}

// Puts the tried folder nieuw (in the work folder werk) at app. With an app
// there, both names exist and the kernel exchanges them in one step: at
// every moment either the old or the new app stands at app; the old one
// ends in the work folder and goes with it. Without one (a first install),
// one rename that never takes a name that appeared meanwhile.
kern::Fout plaats(const std::string& nieuw, const std::string& app, const std::string& werk, const Stap& stap) {
  auto klaar = [&] {
    stap("gewisseld");
    kern::Negeer(instelling::SyncMap(mapVan(app)),
                 "the swap is done; a folder not opened for its sync is only left unsynced");
    return kern::Fout();
  };
  struct stat st {};
  const bool erIs = ::lstat(app.c_str(), &st) == 0;
  const unsigned vlag = erIs ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, nieuw.c_str(), AT_FDCWD, app.c_str(), vlag) == 0) return klaar();
  const int waarom = errno;
  if (waarom != EINVAL && waarom != ENOSYS && waarom != EOPNOTSUPP) {
    return kern::Fout::Wikkel("de nieuwe versie neerzetten lukt niet",
                              kern::SysteemFout("rename", nieuw + " " + app, waarom));
  }
  if (!erIs) {
    if (::rename(nieuw.c_str(), app.c_str()) == 0) return klaar();
    return kern::Fout::Wikkel("de nieuwe versie neerzetten lukt niet",
                              kern::SysteemFout("rename", nieuw + " " + app, errno));
  }

  // A file system without the exchange: two renames, with the installed
  // path empty between them, and the old app put back when the second one
  // fails.
  const std::string oud = werk + "/oud";
  if (::rename(app.c_str(), oud.c_str()) != 0) {
    return kern::Fout::Wikkel("de oude versie opzij zetten lukt niet",
                              kern::SysteemFout("rename", app + " " + oud, errno));
  }
  stap("opzij");
  if (::rename(nieuw.c_str(), app.c_str()) == 0) return klaar();
  const kern::Fout neerzetten = kern::SysteemFout("rename", nieuw + " " + app, errno);
  if (::rename(oud.c_str(), app.c_str()) == 0)
    return kern::Fout::Wikkel("de nieuwe versie neerzetten lukt niet", neerzetten);
  const kern::Fout terug = kern::SysteemFout("rename", oud + " " + app, errno);
  return kern::Fout::Omhul(
      fmt::format("de nieuwe versie neerzetten lukte niet ({}), en de oude terugzetten ook niet ({})",
                  neerzetten.Tekst(), terug.Tekst()),
      neerzetten);
}

}  // namespace

kern::Fout Vervang(const kern::Context& ctx, const std::string& archief, const std::string& programma,
                   const Aanbod& aanbod, const VervangOpties& opties) {
  const Stap stap = [&](std::string_view naam) {
    if (opties.bijStap) opties.bijStap(naam);
  };
  // Only a folder that is the app is swapped out, never one that merely
  // holds bin/kavelo (a home folder named kavelo), nor the package's.
  const std::string app = AppVan(programma);
  if (app.empty() || PlaatsVan(programma) != Plaats::App) {
    return kern::Fout::Nieuw("de kavelo draait niet uit een app, dus hij kan zichzelf niet vervangen");
  }

  Werkmap werk;
  if (kern::Fout f = werk.Maak(mapVan(app))) {
    return kern::Fout::Wikkel("naast " + app + " is geen plek voor de nieuwe versie", f);
  }
  stap("werkmap");
  const std::string kopie = werk.Pad() + "/archief.zip";
  const std::string uit = werk.Pad() + "/uit";
  if (kern::Fout f = kopieerGebonden(archief, kopie, aanbod)) return f;
  if (kern::Fout f = detail::ControleerZip(kopie, {.maxUitgepakt = opties.maxUitgepakt})) return f;
  stap("gecontroleerd");

  kern::Afloop a = kern::Voer(
      ctx, kern::Aanroep{
               .argv = {"unzip", "-q", "-n", kopie, "-d", uit}, .samen = true, .limiet = std::chrono::seconds(120)});
  if (a.fout)
    return kern::Fout::Omhul("de nieuwe versie uitpakken lukt niet: " + a.fout.Tekst() + " " + trim(a.uit), a.fout);
  if (kern::Fout f = controleerUitgepakt(uit)) return f;
  stap("uitgepakt");

  const std::string nieuw = kiesApp(uit, naamVan(app), naamVan(programma));
  if (nieuw.empty()) return kern::Fout::Nieuw("in de nieuwe versie zit geen app");

  const std::string nieuwProgramma = nieuw + "/" + std::string(kProgrammamap) + "/" + naamVan(programma);
  if (kern::Fout f = probeer(ctx, nieuwProgramma, aanbod.Versie, opties.proefLimiet)) return f;
  stap("geprobeerd");
  // (No code-signature check: see the top of this file.)

  // What is unpacked reaches the disk before the swap makes it the app.
  zetVast(uit);
  if (ctx.Klaar()) return ctx.Oorzaak();
  return plaats(nieuw, app, werk.Pad(), stap);
}

kern::Fout ZetNeer(const kern::Context& ctx, const std::string& van, const std::string& app, std::string_view versie,
                   const VervangOpties& opties) {
  const Stap stap = [&](std::string_view naam) {
    if (opties.bijStap) opties.bijStap(naam);
  };
  if (naamVan(app) != kAppNaam) return kern::Fout::Nieuw("de map " + app + " is geen app-map");
  if (!echteMap(van)) return kern::Fout::Nieuw("de app-map " + van + " is er niet");

  Werkmap werk;
  if (kern::Fout f = werk.Maak(mapVan(app))) {
    return kern::Fout::Wikkel("naast " + app + " is geen plek voor de nieuwe versie", f);
  }
  stap("werkmap");
  // A copy of the folder as it is: folders, files with their modes, and
  // links as links (which must stay inside it, as in an archive).
  const std::string nieuw = werk.Pad() + "/" + std::string(kAppNaam);
  std::error_code ec;
  std::filesystem::copy(van, nieuw,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) return kern::Fout::Nieuw("de app-map " + van + " kopiëren lukt niet: " + ec.message());
  if (kern::Fout f = controleerUitgepakt(werk.Pad() + "/" + std::string(kAppNaam))) return f;
  stap("gekopieerd");

  if (kern::Fout f = probeer(ctx, ProgrammaIn(nieuw), versie, opties.proefLimiet)) return f;
  stap("geprobeerd");
  zetVast(nieuw);
  if (ctx.Klaar()) return ctx.Oorzaak();
  return plaats(nieuw, app, werk.Pad(), stap);
}

kern::Uitkomst<std::string> VersieVan(const kern::Context& ctx, const std::string& programma, kern::Duur limiet) {
  const kern::Afloop a = kern::Voer(
      ctx, kern::Aanroep{.argv = {programma, "versie"}, .samen = true, .limiet = limiet, .groepStoptMee = true});
  constexpr std::string_view kBegin = "Morvan Kavelo ";
  if (a.fout) return kern::Mis(kern::Fout::Omhul(programma + " versie: " + a.fout.Tekst() + " " + trim(a.uit), a.fout));
  if (!a.uit.starts_with(kBegin)) return kern::Mis(kern::Fout::Nieuw(programma + " noemt geen versie"));
  const std::size_t eind = a.uit.find(' ', kBegin.size());
  return a.uit.substr(kBegin.size(), eind == std::string::npos ? std::string::npos : eind - kBegin.size());
}

}  // namespace kavelo::bijwerken
