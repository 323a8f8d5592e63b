// The status item of a build without AppIndicator: no icon.
#include "menubalk/intern/statusitem_moduul.h"

namespace kavelo::menubalk {

std::unique_ptr<Statusitem> MaakStatusitemUit(std::string_view, const instelling::Map&, const logboek::Logger& log) {
  log.Info("geen icoon in de menubalk", {{"reden", "gebouwd zonder menubalk"}});
  return std::make_unique<ZonderIcoon>();
}

std::unique_ptr<Statusitem> MaakStatusitem(const instelling::Map& map, const logboek::Logger& log) {
  return MaakStatusitemUit({}, map, log);
}

}  // namespace kavelo::menubalk
