// The printers of this computer and the direct printers, as one list.
//
// computer() reads the print system's queues, preferably with one IPP
// request (CUPS-Get-Printers) and, when that fails, with the lpstat tool and
// each queue's driver file (PPD). Each queue becomes one Printer, classified
// by kind, language and paper, with its state. Vind() adds the direct
// printers of the settings, asking each for its state (direct.h).
//
// Outside programs (lpstat) run through the Systeem the finder is given, so
// tests can watch or replace them. The functions keep no state of their own
// and may run at any time beside anything else; the caller's context bounds
// the IPP request and ends the lpstat children.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instelling/instellingen.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/systeem.h"
#include "printers/printer.h"

namespace kavelo::printers {

// What is read of one queue before it becomes a Printer.
struct kenmerken {
  std::string wachtrij;                 // queue name
  std::string info;                     // the description the user gave it
  std::string model;                    // the driver's make and model
  std::string uri;                      // device URI
  int toestand = 0;                     // IPP printer-state: 3 idle, 4 processing, 5 stopped
  std::vector<std::string> redenen;     // printer-state-reasons
  bool neemtAan = false;                // accepting jobs
  std::string media;                    // default media name
  std::vector<std::string> mediaLijst;  // supported media names
  int dpi = 0;                          // default resolution
  bool standaard = false;               // the default destination

  friend bool operator==(const kenmerken&, const kenmerken&) = default;
};

struct Zoeker {
  // The print system's IPP address; empty: the computer's own (CUPS_SERVER
  // of the environment when set, else "ipp://localhost:631/"). When set,
  // lpstat is pointed at the same print system.
  std::string CUPS;
  std::vector<instelling::Rechtstreeks> Rechtstreeks;  // the direct printers of the settings
  bool AlleenProef = false;                            // test mode
  kern::Systeem* Systeem = nullptr;                    // runs lpstat; nullptr: the real system

  // The computer's queues, in the order the print system lists them. When
  // both the IPP read and lpstat fail: "de printers van de computer zijn niet
  // te lezen: CUPS zegt <ipp>, lpstat zegt <lpstat>".
  kern::Uitkomst<std::vector<Printer>> computer(const kern::Context& ctx) const;
  // The queues, then the direct printers in settings order; a direct printer
  // that replaces a queue takes its place (and its name and default flag).
  // Fails as computer() fails.
  kern::Uitkomst<std::vector<Printer>> Vind(const kern::Context& ctx) const;
  // The direct printers of the settings, each asked for its state, merged
  // into these queues as Vind merges them. It needs no print system, so a
  // caller whose queues cannot be read now still gets the direct printers,
  // beside the queues it read last.
  std::vector<Printer> MetRechtstreeks(const kern::Context& ctx, std::vector<Printer> wachtrijen) const;

  kern::Systeem& systeem() const { return Systeem ? *Systeem : kern::EchtSysteem(); }
  // What lpstat needs in its environment to reach the print system of CUPS.
  std::vector<std::string> omgeving() const;
};

// The queues over IPP (CUPS-Get-Printers); classes and temporary queues are
// left out, a resolution per centimetre becomes dots per inch. A print
// system without queues (client-error-not-found) gives an empty list.
kern::Uitkomst<std::vector<kenmerken>> leesCUPS(const kern::Context& ctx, std::string_view adres);

// The queues through lpstat -e, -v and -l -p, and their PPD files. Only the
// failure of lpstat -e fails the whole; what else is missing stays empty.
kern::Uitkomst<std::vector<kenmerken>> leesLpstat(const kern::Context& ctx, kern::Systeem& sys,
                                                  const std::vector<std::string>& omgeving);

// Runs lpstat with these arguments, LC_ALL=C and LANG=C and omgeving added
// to the environment; standard output, standard error dropped.
kern::Uitkomst<std::string> lpstat(const kern::Context& ctx, kern::Systeem& sys,
                                   const std::vector<std::string>& omgeving, std::vector<std::string> argumenten);

// The lines of one queue's block in lpstat -l -p output: the header line
// naming the queue as a whole word and the indented lines under it.
std::string blok(std::string_view tekst, std::string_view naam);

// What a PPD file says: *NickName, *DefaultPageSize as a media name and
// *DefaultResolution. A file that cannot be read gives empty fields.
struct PPD {
  std::string model;
  std::string media;
  int dpi = 0;
};
PPD leesPPD(const std::string& pad);
// The same, from the file's text (so that cut-off files can be tried).
PPD leesPPDTekst(std::string_view tekst);

// The default queue as lpstat -d names it, when it is one of namen; else empty.
std::string standaardWachtrij(const kern::Context& ctx, kern::Systeem& sys, const std::vector<std::string>& omgeving,
                              const std::set<std::string>& namen);

// One queue as a Printer: key, names, connection, classification and state.
// A socket queue on port 631 sends raw data to the port of ordinary network
// printing: it is marked unusable with an explanation.
Printer deelIn(const kenmerken& k);

}  // namespace kavelo::printers
