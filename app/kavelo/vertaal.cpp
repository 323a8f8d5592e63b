// Mode "vertaal": fills the rasteriser's cache folder, in a process of its
// own so that the background process survives whatever happens here. The
// background process runs "kavelo vertaal <map>" and waits for it.
#include "app/kavelo/standen.h"
#include "raster/tekenaar.h"

namespace kavelo::app {

kern::Fout vertaal(const instelling::Map&, const std::vector<std::string>& woorden, Uitvoer&) {
  if (woorden.size() != 1) return kern::Fout::Nieuw("gebruik: kavelo vertaal <map>");
  return raster::VulCache(woorden[0]);
}

}  // namespace kavelo::app
