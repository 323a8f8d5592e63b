// The background process and the processes around it.
//
// One background process runs per data folder ("draai", or "ingebouwd"
// under a host program); an exclusive flock on "draai.slot" keeps it
// single, and the kernel drops that lock when the process ends in any way,
// kill -9 included, so a lock is never stale. The modes without a word and
// "venster" make sure it runs (detached, or through the login agent) and
// then show the window in a process of their own; both meet the background
// process only through HTTP on 127.0.0.1 and the data folder.
//
//   draai(map, false, io)      the background process with its tray icon
//   draai(map, true, io)       embedded: the greeting line, ends with stdin
//   open(map, eersteKeer, io)  makes sure it runs, then shows the window
//
// Threads: draai runs the tray's loop (or the wait for the end of input) on
// the calling thread, which must be the main thread; the service, the
// window server, the signal watcher and the input watcher are tasks that
// draai joins before it returns.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kavelo/opdrachtregel.h"
#include "dienst/bron.h"
#include "instelling/map.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/systeem.h"
#include "kern/taken.h"
#include "logboek/logboek.h"

namespace kavelo::app {

// ---- the lock (slot.cpp) ----

inline constexpr std::string_view kSlotBestand = "draai.slot";

// An open lock file; the lock (when taken) lasts while this object lives.
// Movable, not copyable.
class Slotbestand {
 public:
  Slotbestand() = default;
  explicit Slotbestand(int fd) : fd_(fd) {}
  Slotbestand(Slotbestand&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Slotbestand& operator=(Slotbestand&& o) noexcept;
  Slotbestand(const Slotbestand&) = delete;
  Slotbestand& operator=(const Slotbestand&) = delete;
  ~Slotbestand() { Sluit(); }
  // Closes the file, which releases the lock.
  void Sluit();

 private:
  int fd_ = -1;
};

struct Slotpoging {
  Slotbestand bestand;
  bool gekregen = false;  // false: another process holds the lock
};

// Opens (creates, 0600) the lock file and tries an exclusive non-blocking
// flock; an error only when the file cannot be opened.
kern::Uitkomst<Slotpoging> neemSlot(const std::string& pad);

// Opens (creates, 0600) the lock file and waits for an exclusive flock, as
// long as the process that holds it takes (a lock that a killed process
// held is free at once).
kern::Uitkomst<Slotbestand> wachtOpSlot(const std::string& pad);

// ---- the greeting of embedded mode (groet.cpp) ----

// Writes {"draait_al":…,"poort":…,"teken":…,"versie":…} and a line end.
kern::Fout meldPlek(std::ostream& uit, int poort, const std::string& teken, bool draaitAl);
// The greeting of a process that found another one running: its port and
// token; "de kavelo die al draait heeft nog geen venster" when it has no
// port yet.
kern::Fout meldBestaande(const instelling::Map& map, std::ostream& uit);

// ---- signals (signalen.cpp) ----

// SIGINT and SIGTERM as bytes on a pipe (the self-pipe pattern). While a
// Signalen lives, a handler writes the number of each of the two signals
// to its pipe; Wacht reads them in a task. A handler, not a blocked mask
// and a signalfd, because some libraries start threads of their own before
// main (JavaScriptCore does), and a signal to such a thread would still end
// the process. The write end is the one piece of global state, as a signal
// handler demands; only one Signalen can live at a time. The previous
// handlers come back when it ends, and a program started by exec gets the
// default ones anyway.
class Signalen {
 public:
  static kern::Uitkomst<std::unique_ptr<Signalen>> Neem();
  ~Signalen();
  Signalen(const Signalen&) = delete;
  Signalen& operator=(const Signalen&) = delete;

  // Waits for the first signal or the end of ctx; the signal's name
  // ("SIGTERM"), or nothing when ctx ended first.
  std::optional<std::string> Wacht(const kern::Context& ctx);

 private:
  Signalen(int lees, int schrijf) : lees_(lees), schrijf_(schrijf) {}
  const int lees_;
  const int schrijf_;
  struct sigaction oudInt_ {};
  struct sigaction oudTerm_ {};
};

// ---- the service as the background process runs it (dienst_maken.cpp) ----

// What draai needs of the service: the source of the window and the tray,
// its run, and the stored port of the window server.
class Achtergronddienst {
 public:
  virtual ~Achtergronddienst() = default;
  virtual dienst::Bron& Bron() = 0;
  virtual kern::Fout Draai(const kern::Context& ctx) = 0;
  virtual int Poort() const = 0;
  virtual kern::Fout ZetPoort(int poort) = 0;
  // Where shop 1's key is kept, for the start line of the log.
  virtual std::string Sleutelplek() const = 0;
};

struct DienstOpties {
  logboek::Logger log;
  std::string logboek;    // the log file's path
  std::string programma;  // the running program
  bool ingebouwd = false;
  std::function<void()> herstart;  // after an installed update
};

// Makes the service of this data folder.
kern::Uitkomst<std::unique_ptr<Achtergronddienst>> maakDienst(const instelling::Map& map, DienstOpties opties);

// ---- the background process (draai.cpp) ----

// "opnieuw starten met de nieuwe versie": draai returns it after an update.
const kern::Fout& FoutHerstart();

// Runs the background process until it is stopped (a signal, the tray's
// "Stoppen", the end of standard input when embedded, or an update).
kern::Fout draai(const instelling::Map& map, bool ingebouwd, Uitvoer& io);

// Replaces this process by the program file at prog with the same words
// and environment; returns only on failure. prog is the path the program
// had when this process started: an update has put the new program there,
// while the running file itself may be gone by then (the swap moves the
// old app into a work folder that is removed), so the path is not asked
// of the kernel again.
kern::Fout opnieuwStarten(const std::string& prog);

// ---- starting the background process from another one (start.cpp) ----

// In the data folder once the first start has switched start at login on.
inline constexpr std::string_view kIngericht = "ingericht";

// Makes a background process run: detached in test mode; else through the
// login agent (installed the first time, reinstalled when it names another
// program), or detached when there is no agent. masker: see startLos.
kern::Fout startDienst(const instelling::Map& map, bool eersteKeer, kern::Systeem& sys = kern::EchtSysteem(),
                       std::optional<mode_t> masker = std::nullopt);
// Starts "draai" detached (setsid), its output appended to "uitvoer.log" in
// the log folder; leaves no zombie behind. With masker, the background
// process gets that umask instead of this process's (the window process
// keeps 077 for WebKit's files; the background process and what it starts,
// an editor for the log or the user's browser, get the user's own).
kern::Fout startLos(const instelling::Map& map, const std::string& programma,
                    std::optional<mode_t> masker = std::nullopt);
// The words after the program for a process of this data folder.
std::vector<std::string> mapWoorden(const instelling::Map& map);

// ---- an install for one user from an unpacked app folder (eigen.cpp) ----

// In the data folder: held while a first start puts the app in place.
inline constexpr std::string_view kNeerzetSlot = "neerzetten.slot";

// The first start of a program from an app folder that a user unpacked
// (say ~/Downloads/kavelo/bin/kavelo) makes it the user's own: the folder
// is copied to the user's lib folder (~/.local/lib/kavelo; the unpacked
// one stays), replacing an older version there as an update would, with
// the link, the desktop entry and the icons (installeer::ZetInMenu).
// Where the lib folder already holds the same or a newer version, that one
// is kept (and its link and entry made again). Either way the program
// there is returned, to hand over to; it says so on io.uit. An empty
// result: this program is the one to go on with (the installed one
// itself, the package's, or one in no app folder); the installed one that
// was unpacked straight into the lib folder makes its link and entry at its
// first start (no kIngericht yet, no entry there). In test mode all of it
// goes under the test folder. Two first starts at once (a double click)
// take turns through kNeerzetSlot: the second finds the first one's app.
kern::Uitkomst<std::string> neemOver(const instelling::Map& map, const std::string& programma, Uitvoer& io,
                                     const kern::Context& ctx = kern::Context::Achtergrond());

// ---- the window from a second process (venster_stand.cpp) ----

// Makes sure the background process runs, then shows the window; the
// window may start it again the same way when it has gone.
kern::Fout open(const instelling::Map& map, bool eersteKeer, kern::Systeem& sys = kern::EchtSysteem());
// Makes the background process of this folder run (started when it does not
// answer, waiting for it at most 20 s) and gives its page's address.
// masker: see startLos.
kern::Uitkomst<std::string> zorgDatHetDraait(const instelling::Map& map, const std::string& teken, bool eersteKeer,
                                             kern::Systeem& sys, std::optional<mode_t> masker = std::nullopt);
// Whether a background process of this folder answers on the stored port.
bool draait(const instelling::Map& map, const std::string& teken);
// Starts a window process ("venster") and reaps it in a task of taken; the
// task stops waiting (and leaves the process be) when ctx ends.
void openVensterProces(const instelling::Map& map, const logboek::Logger& log, kern::Taken& taken,
                       const kern::Context& ctx);
// The same with another program than this one. The window process gets
// none of this process's descriptors but 0, 1 and 2.
void openVensterProces(const std::string& programma, const instelling::Map& map, const logboek::Logger& log,
                       kern::Taken& taken, const kern::Context& ctx);
// Opens the log file in the user's viewer (xdg-open).
kern::Fout openLogboek(const std::string& pad, kern::Systeem& sys = kern::EchtSysteem());

}  // namespace kavelo::app
