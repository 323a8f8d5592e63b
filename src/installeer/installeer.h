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
// In test mode (--map) the unit is written under <map>/LaunchAgents and
// systemctl is never called.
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

// Writes the unit (0644) and, outside test mode, replaces a loaded agent:
// "disable --now" (its result ignored), then "enable --now", which also
// starts the process. Returns the unit's path.
kern::Uitkomst<std::string> Installeer(const instelling::Map& map, const std::string& programma,
                                       kern::Systeem& systeem = kern::EchtSysteem());

// Outside test mode stops and disables the agent (its result ignored),
// then removes the unit; a missing unit is no error. Returns its path.
kern::Uitkomst<std::string> Verwijder(const instelling::Map& map, kern::Systeem& systeem = kern::EchtSysteem());

// Starts the background process through the agent: "restart", and when
// that fails "enable --now". In test mode the error
// "bij een proef start launchd niets".
kern::Fout Start(const instelling::Map& map, kern::Systeem& systeem = kern::EchtSysteem());

// Whether a unit exists, and the program it starts.
std::pair<bool, std::string> Opstart(const instelling::Map& map);

// Whether the unit is exactly the one Installeer writes for programma now.
// A unit that an older version wrote (which systemd may refuse) is not.
bool Actueel(const instelling::Map& map, const std::string& programma);

// Start at login on or off, without touching a running process: on writes
// the unit and (outside test mode) enables it for the next login; off
// (outside test mode) disables it, its result ignored, and removes the
// unit, a missing unit being no error.
kern::Fout ZetOpstart(const instelling::Map& map, const std::string& programma, bool aan,
                      kern::Systeem& systeem = kern::EchtSysteem());

// Runs "systemctl --user <argumenten>", output collected; on failure the
// error "systemctl --user <argumenten>: <why> <output>".
kern::Fout systemctl(kern::Systeem& systeem, const std::vector<std::string>& argumenten);

}  // namespace kavelo::installeer
