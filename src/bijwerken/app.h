// The app folder: what the updater shares with the login agent and the
// command line, without any machinery of the update (header-only, target
// kavelo::bijwerken_app).
//
// The program ships as a folder named "kavelo" that holds it as bin/kavelo,
// beside its desktop entry, icons and licences:
//
//   kavelo/bin/kavelo
//   kavelo/share/applications/nl.morvan.kavelo.desktop
//   kavelo/share/icons/hicolor/<n>x<n>/apps/nl.morvan.kavelo.png
//   kavelo/share/doc/kavelo/…
//
// An update puts a new folder in the place of that one as a whole, so the
// folder's name is what says "this is an app": a program file under any
// other bin/ (~/.local/bin, /usr/bin) names a folder that holds far more
// than this program, and is never one. The Debian package lays out the
// same folder as /usr/lib/kavelo with the file "pakket" in it: the package
// manager owns those files, and such a program never replaces itself.
//
// Pure functions of the path, except PlaatsVan, which looks for that file.
// Safe from any thread.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace kavelo::bijwerken {

// The name of the app folder, and of the program inside it.
inline constexpr std::string_view kAppNaam = "kavelo";
// The folder of the app that holds the program.
inline constexpr std::string_view kProgrammamap = "bin";
// In the app folder of the Debian package only.
inline constexpr std::string_view kPakketmerk = "pakket";

// The app folder of a program laid out as <app>/bin/<program> with <app>
// named "kavelo", or "" for any other layout.
inline std::string AppVan(std::string_view programma) {
  const auto streep = programma.rfind('/');
  if (streep == std::string_view::npos || streep + 1 == programma.size()) return {};
  const std::string_view map = programma.substr(0, streep);
  const auto streep2 = map.rfind('/');
  if (streep2 == std::string_view::npos || map.substr(streep2 + 1) != kProgrammamap) return {};
  const std::string_view app = map.substr(0, streep2);
  const auto streep3 = app.rfind('/');
  const std::string_view naam = streep3 == std::string_view::npos ? app : app.substr(streep3 + 1);
  if (naam != kAppNaam) return {};
  return std::string(app);
}

// The program in an app folder.
inline std::string ProgrammaIn(std::string_view app) {
  return std::string(app) + "/" + std::string(kProgrammamap) + "/" + std::string(kAppNaam);
}

// How the program stands, which decides whether it may replace itself.
enum class Plaats {
  App,     // in an app folder of its own: it updates itself
  Pakket,  // in the app folder of the system's package: the package manager updates it
  Los,     // in no app folder (a build folder, a copied file): nothing to replace as a whole
};

inline Plaats PlaatsVan(std::string_view programma) {
  const std::string app = AppVan(programma);
  if (app.empty()) return Plaats::Los;
  struct stat st {};
  const std::string merk = app + "/" + std::string(kPakketmerk);
  if (::lstat(merk.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return Plaats::Pakket;
  return Plaats::App;
}

}  // namespace kavelo::bijwerken
