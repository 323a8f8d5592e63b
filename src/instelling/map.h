// The data folder: where the settings, the journal, the window token and
// the locks live, and where the log and the login-agent file go.
//
// System mode follows the XDG base directories; test mode (--map) keeps
// everything under the chosen folder: Pad, Pad/Logs, Pad/LaunchAgents.
// An install for one user goes beside ~/.local/bin: the app folder in
// ~/.local/lib, the link to its program in ~/.local/bin, the desktop entry
// and the icons in $XDG_DATA_HOME (~/.local/share); in test mode in
// Pad/lib, Pad/bin and Pad/share.
#pragma once

#include <functional>
#include <string>

#include "kern/fout.h"

namespace kavelo::instelling {

struct Instellingen;

struct Map {
  std::string Pad;                // absolute path of the data folder
  bool Proef = false;             // test mode: given with --map
  bool SleutelInBestand = false;  // test mode only: keys in files, not the keyring

  // Pad joined with a file name.
  std::string Bestand(std::string_view naam) const;
  // Creates the data folder and its parents (0700).
  kern::Fout Maak() const;
  // The log folder and the login-agent folder; nothing is created.
  kern::Uitkomst<std::string> Logmap() const;
  kern::Uitkomst<std::string> Agentmap() const;
  // The folders of an install for one user (above); nothing is created.
  kern::Uitkomst<std::string> Libmap() const;
  kern::Uitkomst<std::string> Binmap() const;
  kern::Uitkomst<std::string> Deelmap() const;
  // Reads "instellingen.json" and migrates the older layout. A missing file
  // is an empty record; a damaged one is the error "<pad> klopt niet: <why>".
  kern::Uitkomst<Instellingen> Laad() const;
  // Writes the record indented by two spaces, with a line end, mode 0600.
  kern::Fout Bewaar(const Instellingen& inst) const;
};

// The environment as the folder rules read it (getenv by default).
using Omgeving = std::function<std::string(const char*)>;
Omgeving SysteemOmgeving();

// Test mode in the given folder, made absolute against the working folder.
kern::Uitkomst<Map> Proefmap(const std::string& map, bool sleutelInBestand);
// The system data folder.
kern::Uitkomst<Map> Standaard(const Omgeving& omgeving = SysteemOmgeving());
kern::Uitkomst<std::string> systeemMap(const Omgeving& omgeving = SysteemOmgeving());

// System-mode log and agent folders (XDG state and config homes).
kern::Uitkomst<std::string> systeemLogmap(const Omgeving& omgeving = SysteemOmgeving());
kern::Uitkomst<std::string> systeemAgentmap(const Omgeving& omgeving = SysteemOmgeving());
// System-mode folders of an install for one user.
kern::Uitkomst<std::string> systeemLibmap(const Omgeving& omgeving = SysteemOmgeving());
kern::Uitkomst<std::string> systeemBinmap(const Omgeving& omgeving = SysteemOmgeving());
kern::Uitkomst<std::string> systeemDeelmap(const Omgeving& omgeving = SysteemOmgeving());

// Creates a folder and its parents with mode 0700.
kern::Fout MaakMappen(const std::string& map);

}  // namespace kavelo::instelling
