/*
 * Makes the window before the lock is tried; eenmaal then shows it only if this process gets the
 * lock.
 */
#include "venster/venster.h"

#include "venster/raam.h"
#include "venster/vensterslot.h"

namespace kavelo::venster {

kern::Fout Toon(const instelling::Map& map, const std::string& adres, const logboek::Logger& log, kern::Systeem& sys,
                Herstart herstart) {
  auto raam = MaakRaam(map, log, sys, std::move(herstart));
  return eenmaal(map, adres, *raam);
}

}  // namespace kavelo::venster
