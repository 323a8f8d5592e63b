// The pieces of a local set-up around the real program: its child
// processes, its settings with the test printers as direct printers, the
// window server's command API spoken the way the page speaks it, and the
// demo documents. The demo (kavelo-demo) and the whole-program benchmark
// (bench/programma) are built from these.
//
//   auto kind = demo::Kind::Start({prog, "--map", map, "--sleutel-in-bestand", "draai"},
//                                 demo::Afgeschermd(wortel), wortel + "/kavelo-uitvoer.log");
//   auto v = demo::WachtOpVenster(map, 15s, **kind);
//   auto j = demo::Opdracht(*v, "koppel", {{"adres", winkel.Adres()}, {"code", code}, {"naam", "Demo"}});
//
// Threads: a Kind is used by one thread (its owner); the free functions
// hold no state.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instelling/instellingen.h"
#include "kern/fout.h"
#include "kern/json.h"

namespace kavelo::demo {

// A child process in a process group of its own, with standard input from
// /dev/null and both output streams appended to a log file. It gets
// SIGTERM when the thread that started it ends (PR_SET_PDEATHSIG), so even
// a killed parent leaves nothing running. The destructor stops it.
class Kind {
 public:
  // omgeving: "NAAM=waarde" entries on top of this process's environment
  // (the last one wins); "NAAM" alone removes that variable.
  static kern::Uitkomst<std::unique_ptr<Kind>> Start(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& omgeving,
                                                     const std::string& logbestand);
  ~Kind();
  Kind(const Kind&) = delete;
  Kind& operator=(const Kind&) = delete;

  pid_t Pid() const { return pid_; }
  // False once it has ended (and was reaped here).
  bool Leeft();
  // SIGTERM to its process group, at most wacht for it to end, then SIGKILL;
  // whatever of its group is left is killed too. Idempotent. The exit status,
  // or 128 + the signal that ended it.
  int Stop(std::chrono::milliseconds wacht = std::chrono::seconds(10));

 private:
  explicit Kind(pid_t pid) : pid_(pid) {}
  void ruimGroepOp();
  pid_t pid_;
  bool klaar_ = false;
  int status_ = -1;
};

// A print system without queues on 127.0.0.1: every IPP request gets the
// answer client-error-not-found (0x0406), which is how CUPS says that it
// has no printers. The program's printer search then lists only the direct
// printers, without this computer's CUPS ever being asked.
class LegePrintdienst {
 public:
  static kern::Uitkomst<std::unique_ptr<LegePrintdienst>> Start();
  ~LegePrintdienst();  // stops serving and joins its thread
  LegePrintdienst(const LegePrintdienst&) = delete;
  LegePrintdienst& operator=(const LegePrintdienst&) = delete;
  // "127.0.0.1:<poort>": the value for CUPS_SERVER.
  std::string Adres() const;

  struct Binnen;

 private:
  explicit LegePrintdienst(std::unique_ptr<Binnen> b);
  std::unique_ptr<Binnen> b_;
};

// Environment entries that keep the program away from this computer's print
// system and system bus: CUPS_SERVER names the print system without queues
// at printdienst, and DBUS_SYSTEM_BUS_ADDRESS a socket in wortel that does
// not exist, so Bonjour browsing finds no daemon. The demo needs neither:
// its printers are direct printers.
std::vector<std::string> Afgeschermd(const std::string& wortel, const LegePrintdienst& printdienst);

// A direct printer record for the test printer at adres ("127.0.0.1:<poort>").
instelling::Rechtstreeks Labelprinter(const std::string& adres);
instelling::Rechtstreeks Bonprinter(const std::string& adres);

// Writes the settings of a new test folder holding only these direct printers.
kern::Fout ZetPrinters(const std::string& map, const std::vector<instelling::Rechtstreeks>& printers);

// The window server of a running background process.
struct Venster {
  int poort = 0;
  std::string teken;
  // "http://127.0.0.1:<poort>/t/<teken>/": the page.
  std::string Adres() const;
};

// Waits (at most max) until the background process of map has written its
// token and port and answers GET api/stand with 200. An error when the time
// runs out or kind ends first.
kern::Uitkomst<Venster> WachtOpVenster(const std::string& map, std::chrono::milliseconds max, Kind& kind);

// POSTs a command to the window server as the page's fetch() does: JSON
// body, Content-Type application/json, the page's own Origin and
// Sec-Fetch-Site same-origin. The answer's JSON ({"ok": true, ...}); an
// answer {"fout": sentence} becomes an error with that sentence.
kern::Uitkomst<kern::Json> Opdracht(const Venster& v, const std::string& naam, const kern::Json& velden,
                                    std::chrono::seconds limiet = std::chrono::seconds(30));

// The demo documents. A 4 × 6 inch shipping label (PDF with text and a
// Code 128 bar code), an 80 mm receipt (PDF) and a "this side up" sticker
// (PNG, 812 × 812 dots: 102 mm at 203 dpi). The label fails when zending
// cannot be written as Code 128.
kern::Uitkomst<std::string> Verzendlabel(const std::string& zending);
std::string Bon(const std::string& nummer);
kern::Uitkomst<std::string> Sticker();

}  // namespace kavelo::demo
