// The window of a build without WebKitGTK: the page opens in the browser.
#include "venster/raam.h"

namespace kavelo::venster {

std::unique_ptr<Raam> MaakRaam(const instelling::Map&, const logboek::Logger& log, kern::Systeem& sys) {
  return std::make_unique<BrowserRaam>(log, sys, "gebouwd zonder venster");
}

}  // namespace kavelo::venster
