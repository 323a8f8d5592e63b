// The settings record kept in "instellingen.json": the paired shops, the
// direct printers, and a few switches. The JSON keys come in field order;
// optional keys are left out when empty, false, 0 or the zero time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kern/fout.h"
#include "kern/json.h"
#include "kern/tijd.h"

namespace kavelo::instelling {

// One paired shop.
struct Winkel {
  int Nummer = 0;  // pairing number on this computer, from 1
  std::string Adres;
  std::int64_t ComputerID = 0;
  std::string Naam;
  kern::Tijd GekoppeldOp;
  kern::Tijd VervaltOp;
  bool KoppelingWeg = false;
  std::string WegTekst;

  bool Gekoppeld() const { return !Adres.empty() && ComputerID != 0; }
  bool Actief() const { return Gekoppeld() && !KoppelingWeg; }
  friend bool operator==(const Winkel&, const Winkel&) = default;
};

// One direct printer (a network printer used without a queue).
struct Rechtstreeks {
  std::string Adres;
  std::string Naam;
  std::string Taal;
  std::string Soort;
  std::string Model;
  int BreedteMM = 0;
  int HoogteMM = 0;
  int DPI = 0;
  std::string Bonjour;
  std::string Vervangt;
  std::string Sleutel;
  friend bool operator==(const Rechtstreeks&, const Rechtstreeks&) = default;
};

struct Instellingen {
  std::vector<instelling::Winkel> Winkels;
  std::string ComputerNaam;
  std::string LaatsteAdres;
  std::string NogInMorvan;
  bool Gepauzeerd = false;
  int Poort = 0;
  bool BijwerkenUit = false;
  std::vector<instelling::Rechtstreeks> Rechtstreeks;
  // The older single-shop layout; read for migration only.
  std::string Adres;
  std::int64_t ComputerID = 0;
  std::string WinkelNaam;
  kern::Tijd GekoppeldOp;
  kern::Tijd VervaltOp;
  bool KoppelingWeg = false;
  std::string WegTekst;

  // At least one shop is active.
  bool Gekoppeld() const;
  // The smallest pairing number from 1 that no shop has.
  int VrijNummer() const;
  void HaalWeg(int nummer);
  std::optional<instelling::Winkel> Winkel(int nummer) const;
  void ZetWinkel(const instelling::Winkel& w);
  // Moves the older single-shop fields into Winkels and clears them.
  void zetOm();
  friend bool operator==(const Instellingen&, const Instellingen&) = default;
};

kern::Json NaarJson(const Winkel& w);
kern::Json NaarJson(const Rechtstreeks& r);
kern::Json NaarJson(const Instellingen& i);
// Unknown keys are ignored; a value of the wrong type is an error.
kern::Fout VanJson(const kern::Json& j, Winkel& w);
kern::Fout VanJson(const kern::Json& j, Rechtstreeks& r);
kern::Fout VanJson(const kern::Json& j, Instellingen& i);

}  // namespace kavelo::instelling
