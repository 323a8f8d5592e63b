// Real peers for tests: a private CUPS scheduler, an IPP Everywhere printer
// (ippeveprinter) and the private D-Bus system bus that printer needs, each
// with its configuration and state in a temporary folder of its own.
//
//   auto cups = peers::PriveCups::Start();            // ready when it returns
//   ASSERT_TRUE(cups) << cups.error();
//   (*cups)->Wachtrij("Morvan-Proef", "beh:/0/0/5/socket://" + printer->Adres());
//   auto eve = peers::IppEve::Start({});               // its own bus inside
//   (*cups)->Wachtrij("Eve", (*eve)->Adres(), "everywhere");
//   auto a = (*cups)->Voer({"lpstat", "-v"});          // CUPS tools reach this instance
//
// Every daemon is a child of the test process, started with an argument
// list (no shell) and its output going to a log file in its folder; the
// destructor stops it by its process id (SIGTERM, then SIGKILL after 5 s),
// reaps it and removes the folder. Ports are free ports of 127.0.0.1 (and
// ::1) picked at start, so tests may run side by side. Nothing listens
// beyond loopback: cupsd has no browsing and no SNMP configuration, and
// ippeveprinter binds only the loopback addresses.
//
// Thread safety: a peer may be asked from several threads; starting and
// stopping belong to the test's main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kern/fout.h"
#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::peers {

// A daemon started as a child of this process. Stops it when it ends.
class Daemon {
 public:
  // Starts argv with its standard output and error appended to log, with
  // extra "NAAM=waarde" entries in its environment.
  static kern::Uitkomst<Daemon> Start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                                      const std::vector<std::string>& omgeving = {});
  Daemon() = default;  // none
  Daemon(Daemon&& ander) noexcept : pid_(std::exchange(ander.pid_, -1)), naam_(std::move(ander.naam_)) {}
  Daemon& operator=(Daemon&& ander) noexcept;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { Stop(); }

  pid_t Pid() const { return pid_; }
  // True while the child has not ended.
  bool Loopt();
  // SIGTERM, after 5 s SIGKILL; waits for the child. Does nothing when stopped.
  void Stop();

 private:
  Daemon(pid_t pid, std::string naam) : pid_(pid), naam_(std::move(naam)) {}
  pid_t pid_ = -1;
  std::string naam_;
};

// Waits until a connection to the unix socket or TCP port succeeds, or the
// time runs out (the error says which and how long was waited). Gives up
// at once when the daemon has ended.
kern::Fout WachtOpSocket(Daemon& d, const std::string& pad, std::chrono::milliseconds max);
kern::Fout WachtOpPoort(Daemon& d, std::uint16_t poort, std::chrono::milliseconds max);

// True when something accepts connections on 127.0.0.1 at this port now.
bool Luistert(std::uint16_t poort);

// A TCP port that is free on 127.0.0.1 and ::1 at the moment of asking.
kern::Uitkomst<std::uint16_t> VrijePoort();

// A private D-Bus system bus (ippeveprinter asks DNS-SD, which needs one).
class PriveBus {
 public:
  static kern::Uitkomst<std::unique_ptr<PriveBus>> Start();
  // "unix:path=…", for DBUS_SYSTEM_BUS_ADDRESS.
  std::string Adres() const;

 private:
  PriveBus(proefhulp::TijdelijkeMap map, Daemon d) : map_(std::move(map)), daemon_(std::move(d)) {}
  proefhulp::TijdelijkeMap map_;  // declared first: removed after the daemon stopped
  Daemon daemon_;
};

// A private CUPS scheduler on a socket in its folder and a free port of
// 127.0.0.1. Its queues are made with lpadmin; anything may be asked of it
// through the CUPS tools (Voer), which get CUPS_SERVER set to its socket.
class PriveCups {
 public:
  static kern::Uitkomst<std::unique_ptr<PriveCups>> Start();

  // The scheduler's local socket ("$TMPDIR/kavelo-cups-…/run/cups.sock").
  std::string Socket() const;
  // Its IPP address over TCP: "ipp://127.0.0.1:<port>/".
  std::string Adres() const;
  std::uint16_t Poort() const { return poort_; }
  // CUPS_SERVER=<socket>, for the environment of CUPS tools.
  std::string Omgeving() const { return "CUPS_SERVER=" + Socket(); }
  std::filesystem::path Map() const { return map_.Pad(); }

  // Runs a CUPS tool (lpadmin, lpstat, lp, cupsdisable, …) against this
  // scheduler, with LC_ALL=C, within 30 s.
  kern::Afloop Voer(std::vector<std::string> argv, std::string invoer = "") const;
  // lpadmin -p naam -E -v apparaat -m model; the error carries lpadmin's output.
  kern::Fout Wachtrij(const std::string& naam, const std::string& apparaat, const std::string& model = "raw") const;
  // lpadmin -p naam -o printer-state-reasons=… ("none" resets).
  kern::Fout ZetRedenen(const std::string& naam, const std::string& redenen) const;
  // The scheduler's error log so far (for failure messages).
  std::string Logboek() const;

 private:
  PriveCups(proefhulp::TijdelijkeMap map, std::uint16_t poort, Daemon d)
      : map_(std::move(map)), poort_(poort), daemon_(std::move(d)) {}
  proefhulp::TijdelijkeMap map_;
  std::uint16_t poort_;
  Daemon daemon_;
};

// ippeveprinter: a real IPP Everywhere printer on a free port of 127.0.0.1
// and ::1, on a private bus of its own. With a print command (the default)
// a job completes in about 0.1 s; its documents are kept in Spool().
class IppEve {
 public:
  struct Opties {
    std::string Naam = "Test Everywhere";
    // document-format-supported (ippeveprinter adds application/octet-stream);
    // leave out application/pdf for a printer that reads no PDF.
    std::vector<std::string> Formaten = {"application/pdf", "image/pwg-raster", "image/urf",
                                         "application/octet-stream"};
    std::uint16_t Poort = 0;  // 0: a free port
    // Seconds it takes to print each job (its print command waits so long
    // after reading the document); meanwhile it answers a new Print-Job
    // with server-error-busy, as a small printer does.
    double Drukduur = 0;
  };
  static kern::Uitkomst<std::unique_ptr<IppEve>> Start(Opties opties);

  // "ipp://127.0.0.1:<port>/ipp/print".
  std::string Adres() const;
  std::uint16_t Poort() const { return poort_; }
  // The documents it received so far, oldest first (their bytes).
  std::vector<std::string> Documenten() const;
  // Stops the printer (its port refuses connections) and starts it again on
  // the same port, keeping what it received.
  void Stop();
  kern::Fout Herstart();
  std::string Logboek() const;

 private:
  IppEve(proefhulp::TijdelijkeMap map, Opties opties, std::unique_ptr<PriveBus> bus)
      : map_(std::move(map)), opties_(std::move(opties)), bus_(std::move(bus)) {}
  kern::Fout start();
  proefhulp::TijdelijkeMap map_;
  Opties opties_;
  std::uint16_t poort_ = 0;
  std::unique_ptr<PriveBus> bus_;
  Daemon daemon_;
};

}  // namespace kavelo::peers
