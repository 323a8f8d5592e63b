// The native window of a build with WebKitGTK: it lives in a module built
// into the program, loaded only when a window is asked for, so that the
// other modes of the program map none of GTK and WebKit. What the module
// made stays valid after its handle is gone (see kern/moduul.h).
#include <cstdlib>

#include "kern/moduul.h"
#include "venster/intern/raam_moduul.h"

namespace kavelo::venster {

std::unique_ptr<Raam> MaakRaamUit(std::string_view moduul, const instelling::Map& map, const logboek::Logger& log,
                                  kern::Systeem& sys, Herstart herstart) {
  // Without a display GTK would only say so after it was loaded.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    return std::make_unique<BrowserRaam>(map, log, sys, "geen beeldscherm");
  auto m = kern::Moduul::Laad("venster", moduul, kRaamVersie);
  if (!m) return std::make_unique<BrowserRaam>(map, log, sys, m.error().Tekst());
  auto maak = m->Functie<MaakGtkRaam>("kavelo_maak_raam");
  if (!maak) return std::make_unique<BrowserRaam>(map, log, sys, maak.error().Tekst());
  std::unique_ptr<Raam> raam((*maak)(map, log, std::move(herstart)));
  if (!raam) return std::make_unique<BrowserRaam>(map, log, sys, "geen beeldscherm");
  return raam;
}

std::unique_ptr<Raam> MaakRaam(const instelling::Map& map, const logboek::Logger& log, kern::Systeem& sys,
                               Herstart herstart) {
  return MaakRaamUit(RaamModuul(), map, log, sys, std::move(herstart));
}

}  // namespace kavelo::venster
