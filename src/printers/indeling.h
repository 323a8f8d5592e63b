// How a queue of the computer is classified: which language it is fed, whether
// its driver takes PDF, what kind of printer it is and what paper it holds.
#pragma once

#include <string>
#include <vector>

#include "printers/printer.h"

namespace kavelo::printers {

// What a queue tells about itself, as far as classification needs it.
struct Wachtrijbeschrijving {
  std::string tekst;                    // description, queue name and driver joined by single spaces
  std::string stuurprogramma;           // the driver's make and model as the queue reports it
  std::string media;                    // default media name ("iso_a4_210x297mm")
  std::vector<std::string> mediaLijst;  // supported media names
  int dpi = 0;                          // default resolution
};

// Sets Taal, Stuurprogramma, Soort, Papier, BreedteMM, HoogteMM and DPI of p.
// A recognised label or receipt printer behind a raw or generic driver keeps
// its own language, and a generic driver's default paper says nothing about
// it; paper printers keep DPI 0.
void deelSoortIn(Printer& p, const Wachtrijbeschrijving& w);

}  // namespace kavelo::printers
