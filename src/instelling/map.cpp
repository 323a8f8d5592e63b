/*
 * Works out where the program keeps its data, logs and per-user install, and creates the data
 * folder. A Map comes from Proefmap or Standaard; its Proef flag then decides whether each folder
 * method answers with a subfolder of Pad or asks the matching system function. Those functions
 * read variables only through the Omgeving they are given, so a caller can supply its own
 * environment. Failures travel back as an error in the Uitkomst.
 */
#include "instelling/map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kern/bestand.h"

namespace kavelo::instelling {
namespace {

// Part of both the data and the log path: after a change, Standaard points to a different folder
// and settings saved under the old name are not found.
constexpr const char* kNaam = "Morvan Kavelo";

// Adds a slash only where one is lacking: "/a" and "/a/" joined with "b" both give "/a/b".
std::string voeg(std::string a, std::string_view b) {
  if (a.empty() || a.back() != '/') a += '/';
  a += b;
  return a;
}

kern::Uitkomst<std::string> thuis(const Omgeving& omg) {
  std::string h = omg("HOME");
  if (h.empty()) return kern::Mis(kern::Fout::Nieuw("$HOME is not defined"));
  return h;
}

// $<var> when it is an absolute path, else home + standaard.
kern::Uitkomst<std::string> xdg(const Omgeving& omg, const char* var, std::string_view standaard) {
  // A relative value is passed over like an unset one. HOME is read only after that, so it may be
  // missing when the variable holds an absolute path.
  std::string v = omg(var);
  if (!v.empty() && v[0] == '/') return v;
  auto h = thuis(omg);
  if (!h) return h;
  return voeg(*h, standaard);
}

// "/a/./b/../c" -> "/a/c", as a path made absolute is cleaned.
std::string schoon(const std::string& pad) {
  std::vector<std::string> delen;
  std::size_t i = 0;
  while (i <= pad.size()) {
    std::size_t j = pad.find('/', i);
    if (j == std::string::npos) j = pad.size();
    std::string deel = pad.substr(i, j - i);
    if (deel == "..") {
      // A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a". The work
      // is on text alone; symbolic links are not resolved.
      if (!delen.empty()) delen.pop_back();
    } else if (!deel.empty() && deel != ".") {
      delen.push_back(deel);
    }
    i = j + 1;
  }
  std::string uit;
  for (const auto& d : delen) uit += "/" + d;
  return uit.empty() ? "/" : uit;
}

}  // namespace

Omgeving SysteemOmgeving() {
  return [](const char* naam) {
    // getenv gives null for an unset name, from which no std::string may be built; unset and empty
    // therefore look the same to callers.
    const char* v = std::getenv(naam);
    return std::string(v ? v : "");
  };
}

std::string Map::Bestand(std::string_view naam) const {
  return voeg(Pad, naam);
}

kern::Fout MaakMappen(const std::string& map) {
  // Starting at 1 skips the leading slash, so no empty name reaches mkdir: "/a/b" creates "/a" and
  // then "/a/b".
  for (std::size_t i = 1; i <= map.size(); ++i) {
    if (i == map.size() || map[i] == '/') {
      const std::string deel = map.substr(0, i);
      if (::mkdir(deel.c_str(), 0700) != 0 && errno != EEXIST) return kern::SysteemFout("mkdir", deel, errno);
    }
  }
  // EEXIST is also what mkdir reports for a plain file, so the end result is checked here. stat
  // follows links, so a link to a folder is accepted.
  struct stat st {};
  if (::stat(map.c_str(), &st) != 0) return kern::SysteemFout("stat", map, errno);
  if (!S_ISDIR(st.st_mode)) return kern::Fout::Nieuw("mkdir " + map + ": not a directory");
  return {};
}

kern::Fout Map::Maak() const {
  if (kern::Fout f = MaakMappen(Pad)) return kern::Fout::Wikkel("de map " + Pad + " kan niet worden gemaakt", f);
  return {};
}

kern::Uitkomst<std::string> Map::Logmap() const {
  if (Proef) return Bestand("Logs");
  return systeemLogmap();
}

kern::Uitkomst<std::string> Map::Agentmap() const {
  if (Proef) return Bestand("LaunchAgents");
  return systeemAgentmap();
}

kern::Uitkomst<std::string> Map::Libmap() const {
  if (Proef) return Bestand("lib");
  return systeemLibmap();
}

kern::Uitkomst<std::string> Map::Binmap() const {
  if (Proef) return Bestand("bin");
  return systeemBinmap();
}

kern::Uitkomst<std::string> Map::Deelmap() const {
  if (Proef) return Bestand("share");
  return systeemDeelmap();
}

kern::Uitkomst<Map> Proefmap(const std::string& map, bool sleutelInBestand) {
  std::string pad = map;
  // An empty name means the working folder itself: joining leaves a trailing slash, which schoon
  // removes.
  if (pad.empty() || pad[0] != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr)
      return kern::Mis(kern::Fout::Nieuw("getwd: " + kern::SysteemReden(errno)));
    pad = voeg(buf, pad);
  }
  return Map{schoon(pad), true, sleutelInBestand};
}

kern::Uitkomst<std::string> systeemMap(const Omgeving& omg) {
  auto basis = xdg(omg, "XDG_DATA_HOME", ".local/share");
  if (!basis) return basis;
  return voeg(*basis, kNaam);
}

kern::Uitkomst<std::string> systeemLogmap(const Omgeving& omg) {
  auto basis = xdg(omg, "XDG_STATE_HOME", ".local/state");
  if (!basis) return basis;
  return voeg(*basis, kNaam);
}

kern::Uitkomst<std::string> systeemAgentmap(const Omgeving& omg) {
  auto basis = xdg(omg, "XDG_CONFIG_HOME", ".config");
  if (!basis) return basis;
  return voeg(*basis, "systemd/user");
}

// ~/.local/lib and ~/.local/bin have no XDG variable: the file hierarchy
// of systemd and the shells' PATH name them as they are.
kern::Uitkomst<std::string> systeemLibmap(const Omgeving& omg) {
  auto h = thuis(omg);
  if (!h) return h;
  return voeg(*h, ".local/lib");
}

kern::Uitkomst<std::string> systeemBinmap(const Omgeving& omg) {
  auto h = thuis(omg);
  if (!h) return h;
  return voeg(*h, ".local/bin");
}

// The data home itself, without kNaam, so it is the parent of the folder systeemMap returns.
kern::Uitkomst<std::string> systeemDeelmap(const Omgeving& omg) {
  return xdg(omg, "XDG_DATA_HOME", ".local/share");
}

kern::Uitkomst<Map> Standaard(const Omgeving& omg) {
  auto pad = systeemMap(omg);
  if (!pad) return kern::Mis(pad.error());
  return Map{*pad, false, false};
}

}  // namespace kavelo::instelling
