// The modes that the command line dispatches to, one file each.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/kavelo/opdrachtregel.h"
#include "instelling/instellingen.h"

namespace kavelo::app {

kern::Fout bekijk(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout omzetten(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout installeer(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout verwijder(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout draaiStand(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout ingebouwdStand(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout vertaal(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);

kern::Fout toonPrinters(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
// The printers table: the printers of this computer and the direct ones,
// their explanations, and the network printers not yet in use.
kern::Fout tabel(const std::string& printdienst, const std::vector<instelling::Rechtstreeks>& rechtstreeks, bool proef,
                 std::ostream& uit);

}  // namespace kavelo::app
