// The entry point's logic: clean the arguments, parse the global options,
// choose the data folder, dispatch to the mode, and turn every error into
// a message and an exit status (0 success, 1 a mode failed, 2 bad usage).
//
// Kept apart from main() so tests can run the whole command line in
// process with their own output streams.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "instelling/map.h"
#include "kern/fout.h"

namespace kavelo::app {

// Where a mode writes.
struct Uitvoer {
  std::ostream& uit;   // standard output
  std::ostream& fout;  // standard error
};

// A mode: the chosen data folder, the words after the mode word.
using Stand = std::function<kern::Fout(const instelling::Map&, const std::vector<std::string>&, Uitvoer&)>;

// The modes by their word ("" is the mode without a word).
std::map<std::string, Stand> Standen();

// The whole command line (argv without the program name); the exit status.
int Voer(const std::vector<std::string>& argumenten, Uitvoer io, const std::map<std::string, Stand>& standen);

// Drops the "-psn_..." words that a desktop launcher may add.
std::vector<std::string> schoonArgumenten(const std::vector<std::string>& argumenten);

// Test folder when map is given, else the system folder.
kern::Uitkomst<instelling::Map> kiesMap(const std::string& map, bool sleutelInBestand);

// The usage text, every line ending in a line end.
std::string gebruikTekst();

// "Morvan Kavelo 1.6.0 (linux/amd64, <system>)" and a line end.
std::string versieRegel();

// Writes "kavelo: <text>" and a line end; the status to exit with (1).
int stop(const kern::Fout& f, std::ostream& fout);

// The running program file with links resolved (argv0 as the fall-back).
// After a self-update has replaced the file, this is the path of the new
// file, never the kernel's "<path> (deleted)".
std::string programma(const std::string& argv0);
// The same for the program behind a /proc/<pid>/exe style link.
std::string programmaVan(const std::string& link, const std::string& argv0);

// True when the file descriptor is a terminal (a character device).
bool terminal(int fd);

}  // namespace kavelo::app
