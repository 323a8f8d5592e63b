// An install for one user as the desktop sees it: a link to the program,
// the desktop entry and the icons, and their removal.
//
// A desktop entry's Exec is read in two steps: first the escapes of a
// string value ("\\" is a backslash), then the words, where a word with a
// space or any other reserved character is written in double quotes, in
// which '"', '`', '$' and '\' are escaped with a backslash; "%%" is a plain
// "%" (any other "%" is a field code). Every program path is written so,
// and a test reads it back by those rules.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "bijwerken/app.h"
#include "installeer/installeer.h"
#include "installeer/intern/utf8.h"
#include "instelling/schrijfveilig.h"
#include "kern/aanhalen.h"
#include "kern/bestand.h"

namespace kavelo::installeer {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxMenu = 64 << 10;
constexpr std::size_t kMaxIcoon = 4 << 20;
constexpr std::string_view kIcoon = "nl.morvan.kavelo";

using detail::Utf8;

bool schrijfbaar(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8(s, i);
    if (n == 0 || c < 0x20 || c == 0x7f) return false;
    i += n;
  }
  return true;
}

// One word of Exec, before the escapes of the string value.
std::string execWoord(std::string_view w) {
  constexpr std::string_view kGereserveerd = " \t\n\"'\\><~|&;$*?#()`";
  std::string uit;
  const bool aanhalen = w.empty() || w.find_first_of(kGereserveerd) != std::string_view::npos;
  for (char c : w) {
    if (aanhalen && (c == '"' || c == '`' || c == '$' || c == '\\')) uit += '\\';
    uit += c;
    if (c == '%') uit += '%';
  }
  return aanhalen ? "\"" + uit + "\"" : uit;
}

// A string value: the backslash escaped.
std::string tekstwaarde(std::string_view s) {
  std::string uit;
  for (char c : s) {
    if (c == '\\') uit += '\\';
    uit += c;
  }
  return uit;
}

bool isLink(const std::string& pad) {
  struct stat st {};
  return ::lstat(pad.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link made beside its place and renamed over it: the name always holds
// a whole link, or the file it had.
kern::Fout zetLink(const std::string& doel, const std::string& link) {
  const std::string tijdelijk = link + ".kavelo-nieuw";
  ::unlink(tijdelijk.c_str());
  if (::symlink(doel.c_str(), tijdelijk.c_str()) != 0) return kern::SysteemFout("symlink", tijdelijk, errno);
  if (::rename(tijdelijk.c_str(), link.c_str()) != 0) {
    const int e = errno;
    ::unlink(tijdelijk.c_str());
    return kern::SysteemFout("rename", tijdelijk + " " + link, e);
  }
  return {};
}

// Whether link is a link to a file in app (one that an install made).
bool wijstIn(const std::string& link, const std::string& app) {
  if (!isLink(link)) return false;
  std::error_code ec;
  const fs::path doel = fs::read_symlink(link, ec);
  return !ec && doel.string().starts_with(app + "/");
}

std::string mapVan(const std::string& pad) {
  return pad.substr(0, pad.rfind('/'));
}

}  // namespace

kern::Uitkomst<Eigen> EigenPlekken(const instelling::Map& map) {
  auto lib = map.Libmap();
  if (!lib) return kern::Mis(lib.error());
  auto bin = map.Binmap();
  if (!bin) return kern::Mis(bin.error());
  auto deel = map.Deelmap();
  if (!deel) return kern::Mis(deel.error());
  return Eigen{.app = *lib + "/" + std::string(bijwerken::kAppNaam),
               .link = *bin + "/" + std::string(bijwerken::kAppNaam),
               .menu = *deel + "/applications/" + std::string(kMenunaam),
               .iconen = *deel + "/icons/hicolor"};
}

kern::Uitkomst<std::string> Menuregel(std::string_view sjabloon, const std::string& programma) {
  if (!schrijfbaar(programma)) {
    return kern::Mis(kern::Fout::Nieuw("het pad " + kern::Aanhalen(programma) + " past niet in een menu-item"));
  }
  std::string uit;
  bool inGroep = false;
  std::size_t begin = 0;
  while (begin < sjabloon.size()) {
    std::size_t eind = sjabloon.find('\n', begin);
    if (eind == std::string_view::npos) eind = sjabloon.size();
    std::string_view regel = sjabloon.substr(begin, eind - begin);
    begin = eind + 1;
    if (regel.starts_with("[")) inGroep = regel == "[Desktop Entry]";
    if (inGroep && regel.starts_with("Exec=")) {
      uit += "Exec=" + tekstwaarde(execWoord(programma)) + "\n";
    } else if (inGroep && regel.starts_with("TryExec=")) {
      uit += "TryExec=" + tekstwaarde(programma) + "\n";
    } else {
      uit += std::string(regel) + "\n";
    }
  }
  return uit;
}

kern::Uitkomst<Link> ZetInMenu(const instelling::Map& map) {
  auto plek = EigenPlekken(map);
  if (!plek) return kern::Mis(plek.error());
  const std::string programma = bijwerken::ProgrammaIn(plek->app);

  // The name is the user's when anything but a link into the app holds it:
  // a program or script of their own, or a link to another program.
  if (kern::Fout f = instelling::MaakMappen(mapVan(plek->link))) return kern::Mis(f);
  struct stat st {};
  const bool vrij = ::lstat(plek->link.c_str(), &st) != 0;
  if (vrij && errno != ENOENT) return kern::Mis(kern::SysteemFout("lstat", plek->link, errno));
  const Link link = vrij || wijstIn(plek->link, plek->app) ? Link::Gezet : Link::Bezet;
  if (link == Link::Gezet) {
    if (kern::Fout f = zetLink(programma, plek->link)) return kern::Mis(f);
  }

  const std::string bron = plek->app + "/" + std::string(bijwerken::kAppmerk);
  auto sjabloon = kern::LeesBestand(bron, kMaxMenu);
  if (!sjabloon) return kern::Mis(kern::Fout::Wikkel("het menu-item van de app lezen lukt niet", sjabloon.error()));
  auto regel = Menuregel(*sjabloon, programma);
  if (!regel) return kern::Mis(regel.error());
  if (kern::Fout f = instelling::MaakMappen(mapVan(plek->menu))) return kern::Mis(f);
  if (kern::Fout f = instelling::SchrijfVeilig(plek->menu, *regel, 0644)) return kern::Mis(f);

  // Every size the app brings, as the theme lays them out.
  const std::string iconen = plek->app + "/share/icons/hicolor";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(iconen, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().stem() != kIcoon) continue;
    const std::string deel = it->path().string().substr(iconen.size());
    auto bytes = kern::LeesBestand(it->path().string(), kMaxIcoon);
    if (!bytes) return kern::Mis(bytes.error());
    const std::string doel = plek->iconen + deel;
    if (kern::Fout f = instelling::MaakMappen(mapVan(doel))) return kern::Mis(f);
    if (kern::Fout f = instelling::SchrijfVeilig(doel, *bytes, 0644)) return kern::Mis(f);
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return kern::Mis(kern::Fout::Nieuw("de iconen in " + iconen + " lezen lukt niet: " + ec.message()));
  }
  return link;
}

kern::Uitkomst<std::vector<std::string>> HaalUitMenu(const instelling::Map& map) {
  auto plek = EigenPlekken(map);
  if (!plek) return kern::Mis(plek.error());
  std::vector<std::string> weg;
  auto haalWeg = [&weg](const std::string& pad) -> kern::Fout {
    if (::unlink(pad.c_str()) == 0) {
      weg.push_back(pad);
      return {};
    }
    if (errno == ENOENT) return {};
    return kern::SysteemFout("remove", pad, errno);
  };
  if (kern::Fout f = haalWeg(plek->menu)) return kern::Mis(f);

  std::error_code ec;
  for (const auto& grootte : fs::directory_iterator(plek->iconen, ec)) {
    for (const char* soort : {".png", ".svg"}) {
      const std::string icoon = grootte.path().string() + "/apps/" + std::string(kIcoon) + soort;
      if (kern::Fout f = haalWeg(icoon)) return kern::Mis(f);
    }
  }

  // Only a link into the app: a file of that name is someone else's.
  if (wijstIn(plek->link, plek->app)) {
    if (kern::Fout f = haalWeg(plek->link)) return kern::Mis(f);
  }

  // The app folder itself, when it is an app of the user's own.
  const std::string programma = bijwerken::ProgrammaIn(plek->app);
  struct stat st {};
  if (::lstat(programma.c_str(), &st) == 0 && bijwerken::PlaatsVan(programma) == bijwerken::Plaats::App &&
      !isLink(plek->app)) {
    fs::remove_all(plek->app, ec);
    if (ec) return kern::Mis(kern::SysteemFout("remove", plek->app, ec.value()));
    weg.push_back(plek->app);
  }
  return weg;
}

}  // namespace kavelo::installeer
