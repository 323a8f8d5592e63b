// The status item of a build without AppIndicator: no icon.
#include "menubalk/statusitem.h"

namespace kavelo::menubalk {

std::unique_ptr<Statusitem> MaakStatusitem(const instelling::Map&, const logboek::Logger& log) {
  log.Info("geen icoon in de menubalk", {{"reden", "gebouwd zonder menubalk"}});
  return std::make_unique<ZonderIcoon>();
}

}  // namespace kavelo::menubalk
