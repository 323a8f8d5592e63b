// The window of a build without WebKitGTK: the page opens in the browser.
#include "venster/intern/raam_moduul.h"

namespace kavelo::venster {

std::unique_ptr<Raam> MaakRaamUit(std::string_view, const instelling::Map& map, const logboek::Logger& log,
                                  kern::Systeem& sys, Herstart) {
  return std::make_unique<BrowserRaam>(map, log, sys, "gebouwd zonder venster");
}

std::unique_ptr<Raam> MaakRaam(const instelling::Map& map, const logboek::Logger& log, kern::Systeem& sys,
                               Herstart herstart) {
  return MaakRaamUit({}, map, log, sys, std::move(herstart));
}

}  // namespace kavelo::venster
