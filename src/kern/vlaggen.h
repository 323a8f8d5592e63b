// Command-line options by the familiar Go rules.
//
//   kern::Vlaggen v("kavelo");
//   std::string map;  bool sleutel = false;
//   v.Tekst("map", &map, "", "alles in deze map");
//   v.Schakelaar("sleutel-in-bestand", &sleutel, false, "...");
//   if (kern::Fout f = v.Ontleed(args)) return 2;   // message + usage printed
//   v.Rest();                                        // the words after the options
//
// Options take one or two dashes; a value follows "=" or is the next word;
// a boolean takes no value unless it is written with "=" ("-x=false").
// Parsing stops at the first word that is not an option, at "-", and after
// "--". An undefined option, a missing or bad value, and "-h"/"-help" (when
// not defined) are errors: the message (none for help) and the usage go to
// the output, and Ontleed returns the error (FoutHulp() for help).
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "kern/fout.h"

namespace kavelo::kern {

// The error of "-h" or "-help": "flag: help requested".
const Fout& FoutHulp();

class Vlaggen {
 public:
  explicit Vlaggen(std::string naam);
  Vlaggen(const Vlaggen&) = delete;
  Vlaggen& operator=(const Vlaggen&) = delete;

  // Each binds an option to a variable that outlives the parser and sets
  // it to the default now.
  void Tekst(std::string naam, std::string* doel, std::string standaard, std::string uitleg);
  void Schakelaar(std::string naam, bool* doel, bool standaard, std::string uitleg);
  void Getal(std::string naam, int* doel, int standaard, std::string uitleg);
  void Kommagetal(std::string naam, double* doel, double standaard, std::string uitleg);

  // Where messages and usage go (standard error by default).
  void Uitvoer(std::ostream* uit) { uit_ = uit; }
  // Replaces the default usage ("Usage of <naam>:" and the option list).
  void Gebruik(std::function<void()> gebruik) { gebruik_ = std::move(gebruik); }
  // Writes the default option list to the output.
  void ToonStandaarden() const;

  Fout Ontleed(const std::vector<std::string>& woorden);
  const std::vector<std::string>& Rest() const { return rest_; }
  // True when the option was given on the command line.
  bool Gezet(const std::string& naam) const;
  std::ostream& Uit() const { return *uit_; }

 private:
  struct Optie {
    std::string soort;  // "string", "bool", "int", "float"
    std::string uitleg, standaard;
    std::function<bool(const std::string&)> zet;  // false: bad value
    bool gezet = false;
  };
  void voegToe(std::string naam, Optie o);
  Fout faal(Fout f);
  void gebruik();

  std::string naam_;
  std::map<std::string, Optie> opties_;  // sorted, as the list shows them
  std::vector<std::string> rest_;
  std::ostream* uit_;
  std::function<void()> gebruik_;
};

}  // namespace kavelo::kern
