// Package installeer: the login agent, so that the background process
// starts when the user logs in.
//
// On Linux the agent is a systemd user unit, "nl.morvan.kavelo.service",
// in the user's unit folder (~/.config/systemd/user): it runs the program
// with "draai", restarts it 10 s after it ends with a failure, appends its
// standard output and error to "uitvoer.log" in the log folder, and is
// wanted by the graphical session, so it starts at a graphical login with
// that session's display. Enabling and starting go through
// "systemctl --user", run through kern::Systeem so tests can stand in.
//
// The program of the Debian package (in /usr/lib/kavelo, whose folder holds
// the file "pakket") brings its own unit, /usr/lib/systemd/user/
// nl.morvan.kavelo.service: for it start at login enables that unit for
// this user and writes none of its own, and any unit of its own that an
// install for one user wrote is removed first, so the two never stand for
// one user at once.
//
// In test mode (--map) the unit is written under <map>/LaunchAgents and
// systemctl is never called; for the package's program the link that
// "systemctl --user enable" would make goes there instead.
//
//   auto pad = installeer::Installeer(map, programma);   // write, enable, start
//   auto [er, prog] = installeer::Opstart(map);          // which program starts at login
//
// No locks and no state: every call reads and writes the file itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instelling/map.h"
#include "kern/fout.h"
#include "kern/systeem.h"

namespace kavelo::installeer {

inline constexpr std::string_view kLabel = "nl.morvan.kavelo";
// The unit's name: the label and ".service".
std::string Eenheidnaam();

// The unit's path in the login-agent folder of map.
kern::Uitkomst<std::string> Pad(const instelling::Map& map);

// The program's arguments after its path: in test mode "--map" and the
// folder (and "--sleutel-in-bestand" when keys are in files), then "draai".
std::vector<std::string> Argumenten(const instelling::Map& map);

// The unit's text. ExecStart runs /bin/sh, which replaces itself by the
// program: systemd refuses an executable whose own path holds a quote, a
// backslash or a control character, and checks only that path, so the
// program goes in as an argument. Every word is quoted for systemd, so
// that no path can add a word, a specifier or a variable; a log folder
// with a control character cannot be written into a unit and is an error.
kern::Uitkomst<std::string> Eenheid(const std::string& programma, const std::vector<std::string>& argumenten,
                                    const std::string& logmap);

// The program path that a unit's ExecStart names, its quoting undone.
std::string ProgrammaUit(std::string_view eenheid);

// The unit that the system's package brought for programma, beside its app
// folder (/usr/lib/kavelo: /usr/lib/systemd/user/nl.morvan.kavelo.service),
// when programma is the package's; otherwise "".
std::string PakketEenheid(const std::string& programma);

// The link by which the user's systemd starts a unit at a graphical login,
// as "systemctl --user enable" makes it: <agent folder>/
// graphical-session.target.wants/nl.morvan.kavelo.service.
kern::Uitkomst<std::string> Wekker(const instelling::Map& map);

// Writes the unit (0644) and, outside test mode, replaces a loaded agent:
// "disable --now" (its result ignored), then "enable --now", which also
// starts the process. Returns the unit's path. For the package's program:
// "disable --now", the user's own unit removed, "enable --now" of the
// package's unit (in test mode: the link made); returns the package's unit.
kern::Uitkomst<std::string> Installeer(const instelling::Map& map, const std::string& programma,
                                       kern::Systeem& systeem = kern::EchtSysteem());

// Outside test mode stops and disables the agent (its result ignored),
// then removes the unit and the link that enabled it (the package's unit,
// or a link left by a failed disable); missing ones are no error. Returns
// the unit's path, or the link's when only the link was there.
kern::Uitkomst<std::string> Verwijder(const instelling::Map& map, kern::Systeem& systeem = kern::EchtSysteem());

// Starts the background process through the agent: "restart", and when
// that fails "enable --now". In test mode the error
// "bij een proef start launchd niets".
kern::Fout Start(const instelling::Map& map, kern::Systeem& systeem = kern::EchtSysteem());

// Whether a unit starts at login, and the program it starts: the user's own
// unit, else the one that the link enables (the package's).
std::pair<bool, std::string> Opstart(const instelling::Map& map);

// Whether the unit is exactly the one Installeer writes for programma now.
// A unit that an older version wrote (which systemd may refuse) is not. For
// the package's program: no unit of the user's own, and the link enables
// the package's unit.
bool Actueel(const instelling::Map& map, const std::string& programma);

// Start at login on or off, without touching a running process: on writes
// the unit and (outside test mode) enables it for the next login; off
// (outside test mode) disables it, its result ignored, and removes the
// unit and its link, missing ones being no error. For the package's
// program on enables the package's unit (test mode: makes the link)
// instead of writing one.
kern::Fout ZetOpstart(const instelling::Map& map, const std::string& programma, bool aan,
                      kern::Systeem& systeem = kern::EchtSysteem());

// ---- an install for one user (bureaublad.cpp) ----
//
// An app folder copied for one user (bijwerken::ZetNeer) into the user's
// lib folder becomes a program of the desktop: a link to its program in
// the user's bin folder, and its desktop entry and icons in the user's data
// folder, where the menu and the window's title bar find them. The app
// folder brings the entry (share/applications/nl.morvan.kavelo.desktop,
// which names the program plainly as "kavelo", as the package installs it)
// and the icons (share/icons/hicolor/<n>x<n>/apps/nl.morvan.kavelo.png).

inline constexpr std::string_view kMenunaam = "nl.morvan.kavelo.desktop";

// Where an install for one user puts things (instelling::Map's folders).
struct Eigen {
  std::string app;     // <lib>/kavelo
  std::string link;    // <bin>/kavelo, to the app's program
  std::string menu;    // <share>/applications/nl.morvan.kavelo.desktop
  std::string iconen;  // <share>/icons/hicolor
};
kern::Uitkomst<Eigen> EigenPlekken(const instelling::Map& map);

// The desktop entry sjabloon with its Exec and TryExec naming programma,
// quoted and escaped as desktop entries want, so that any path starts that
// program; a path with a control character, or that is not UTF-8, cannot
// be written into an entry and is an error.
kern::Uitkomst<std::string> Menuregel(std::string_view sjabloon, const std::string& programma);

// What stands at EigenPlekken().link after ZetInMenu.
enum class Link {
  Gezet,  // the link to the app's program
  Bezet,  // a file of that name that is not a link into the app (a program
          // of the user's own, or a link to another one): it stays as it is
};

// For the app that stands at EigenPlekken().app: the link to its program
// (where the name is free or holds a link into the app), the desktop entry
// (0644) and the icons. Each file is written whole; a failure leaves the
// files before it in place, and doing it again completes them.
kern::Uitkomst<Link> ZetInMenu(const instelling::Map& map);

// Undoes an install for one user: the desktop entry, the icons, the link
// (when it points into the app) and the app folder (when it is an app of
// the user's own). Returns what it removed; nothing there is no error.
kern::Uitkomst<std::vector<std::string>> HaalUitMenu(const instelling::Map& map);

// Runs "systemctl --user <argumenten>", output collected; on failure the
// error "systemctl --user <argumenten>: <why> <output>".
kern::Fout systemctl(kern::Systeem& systeem, const std::vector<std::string>& argumenten);

}  // namespace kavelo::installeer
