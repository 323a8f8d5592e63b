// The modes that the command line dispatches to, one file each.
#pragma once

#include "app/kavelo/opdrachtregel.h"

namespace kavelo::app {

kern::Fout bekijk(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout omzetten(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout installeer(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout verwijder(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);
kern::Fout vertaal(const instelling::Map& map, const std::vector<std::string>& woorden, Uitvoer& io);

}  // namespace kavelo::app
