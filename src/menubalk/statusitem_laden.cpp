// The tray icon of a build with AppIndicator: it lives in a module built
// into the program, loaded only when the background process has a display,
// so that a process without one maps none of GTK. What the module made
// stays valid after its handle is gone (see kern/moduul.h).
#include <cstdlib>

#include "kern/moduul.h"
#include "menubalk/intern/statusitem_moduul.h"

namespace kavelo::menubalk {

std::unique_ptr<Statusitem> MaakStatusitemUit(std::string_view moduul, const instelling::Map& map,
                                              const logboek::Logger& log) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    log.Info("geen icoon in de menubalk", {{"reden", "geen beeldscherm"}});
    return std::make_unique<ZonderIcoon>();
  }
  auto m = kern::Moduul::Laad("menubalk", moduul, kStatusitemVersie);
  if (!m) {
    log.Waarschuw("geen icoon in de menubalk", {{"reden", m.error()}});
    return std::make_unique<ZonderIcoon>();
  }
  auto maak = m->Functie<MaakIndicator>("kavelo_maak_statusitem");
  if (!maak) {
    log.Waarschuw("geen icoon in de menubalk", {{"reden", maak.error()}});
    return std::make_unique<ZonderIcoon>();
  }
  std::unique_ptr<Statusitem> item((*maak)(map, log));
  if (!item) return std::make_unique<ZonderIcoon>();
  return item;
}

std::unique_ptr<Statusitem> MaakStatusitem(const instelling::Map& map, const logboek::Logger& log) {
  return MaakStatusitemUit(StatusitemModuul(), map, log);
}

}  // namespace kavelo::menubalk
