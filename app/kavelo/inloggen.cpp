// The modes "installeer" and "verwijder": start at login on and off.
#include "app/kavelo/standen.h"
#include "installeer/installeer.h"

namespace kavelo::app {

kern::Fout installeer(const instelling::Map& map, const std::vector<std::string>&, Uitvoer& io) {
  auto pad = ::kavelo::installeer::Installeer(map, programma(""));
  if (!pad) return pad.error();
  if (map.Proef) {
    io.uit << "Proef: de LaunchAgent staat in " << *pad << "; launchctl is niet gebruikt.\n";
  } else {
    io.uit << "De kavelo start voortaan bij het inloggen, en draait nu (" << *pad << ").\n";
  }
  io.uit.flush();
  return {};
}

kern::Fout verwijder(const instelling::Map& map, const std::vector<std::string>&, Uitvoer& io) {
  auto pad = ::kavelo::installeer::Verwijder(map);
  if (!pad) return pad.error();
  io.uit << "De kavelo start niet meer bij het inloggen (" << *pad << " is weg).\n";
  io.uit.flush();
  // And what an install for one user put down: the app folder, its link,
  // its desktop entry and its icons.
  auto weg = ::kavelo::installeer::HaalUitMenu(map);
  if (!weg) return weg.error();
  if (!weg->empty()) {
    auto plek = ::kavelo::installeer::EigenPlekken(map);
    if (!plek) return plek.error();
    io.uit << "De kavelo is weg uit " << plek->app
           << " en uit het menu; de instellingen en de sleutel blijven staan.\n";
    io.uit.flush();
  }
  return {};
}

}  // namespace kavelo::app
