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
// An update puts a new folder in the place of that one as a whole, so only
// a folder that is the app may count as one: a program file under any other
// bin/ (~/.local/bin, /usr/bin) names a folder that holds far more than this
// program. The name "kavelo" alone does not tell it either: ~/bin/kavelo of
// a user named kavelo names the home folder, and a program copied by hand
// to /opt/kavelo/bin names a folder of the administrator's. So the app's
// own desktop entry, which every app folder brings, must stand in it too
// (PlaatsVan). The Debian package lays out the same folder as
// /usr/lib/kavelo with the file "pakket" in it: the package manager owns
// those files, and such a program never replaces itself.
//
// Pure functions of the path, except PlaatsVan, which looks at the files.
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
// In every app folder: its desktop entry, a file of its own.
inline constexpr std::string_view kAppmerk = "share/applications/nl.morvan.kavelo.desktop";

// The app folder of a program laid out as <app>/bin/<program> with <app>
// named "kavelo", or "" for any other layout. Whether that folder is an app
// is PlaatsVan's to say.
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

// An app folder is laid out as AppVan says and holds its desktop entry;
// one that also holds "pakket" is the package's. Files count, not links.
inline Plaats PlaatsVan(std::string_view programma) {
  const std::string app = AppVan(programma);
  if (app.empty()) return Plaats::Los;
  auto bestand = [&app](std::string_view naam) {
    struct stat st {};
    const std::string pad = app + "/" + std::string(naam);
    return ::lstat(pad.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (!bestand(kAppmerk)) return Plaats::Los;
  if (bestand(kPakketmerk)) return Plaats::Pakket;
  return Plaats::App;
}

}  // namespace kavelo::bijwerken
