// What the tray menu shows for one state of the service: the pure rules,
// tested without a display.
//
//   Morvan Kavelo                      (title, disabled)
//   Verbonden met Winkel A             (status line)
//   Zebra: Papier op                   (up to eight attention lines)
//   3 opdrachten mislukt vandaag       (failed jobs; hidden without one; opens the window)
//   3 printers op deze computer        (count line)
//   Laatst: Pakbon 1042 om 14:05       (last printed; hidden without one)
//   ---
//   Kavelo openen / Printers opnieuw zoeken / Pauzeren (Verder gaan)
//   ---
//   Stoppen
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dienst/toestand.h"
#include "menubalk/statusitem.h"

namespace kavelo::menubalk {

inline constexpr int kAandachtRegels = 8;

struct Aandacht {
  std::string Tekst;
  bool Fout = false;  // state "fout" (red dot), else "let_op" (orange dot)
  friend bool operator==(const Aandacht&, const Aandacht&) = default;
};

// The variable lines of the menu.
struct Menu {
  std::string Status;
  std::vector<Aandacht> Aandachten;  // at most kAandachtRegels
  std::optional<std::string> Mislukt;
  std::string Aantal;
  std::optional<std::string> Laatst;
  std::string Pauze;        // "Pauzeren" or "Verder gaan"
  bool PauzeAan = true;     // disabled while not paired
  bool Aandachtig = false;  // some printer needs attention (also beyond the eighth)
  friend bool operator==(const Menu&, const Menu&) = default;
};

Menu MenuVoor(const dienst::Menustand& m);
// The same for a whole snapshot.
Menu MenuVoor(const dienst::Toestand& t);

// The status line.
std::string statusRegel(const dienst::Menustand& m);
std::string statusRegel(const dienst::Toestand& t);
// "1 printer op deze computer" or "%d printers op deze computer", counting
// the printers that are not direct printers; with direct printers beside
// them " en %d rechtstreeks in het netwerk" follows, and with direct
// printers only the line says those: "1 printer rechtstreeks in het
// netwerk" or "%d printers rechtstreeks in het netwerk".
std::string aantalRegel(int printers, int rechtstreeks = 0);
std::string aantalRegel(const dienst::Toestand& t);
// "1 opdracht mislukt vandaag" or "%d opdrachten mislukt vandaag"; none for 0.
std::optional<std::string> misluktRegel(int mislukt);
// "%s: %s" with the printer's name in the shop (else its own name) and its
// state text; and whether its state is "fout".
std::pair<std::string, bool> aandachtRegel(const dienst::PrinterRegel& p);

// The tray icon for attention and a dark panel.
Beeld IcoonVoor(bool aandacht, bool donker);

}  // namespace kavelo::menubalk
