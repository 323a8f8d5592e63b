// The settings record of a direct TCP label printer at adres (host:port),
// as the tests give the test label printer to the program: ZPL on a
// 102 x 152 mm label at 203 dpi. Needs kavelo::instelling.
#pragma once

#include <string>

#include "instelling/instellingen.h"

namespace kavelo::proefhulp {

inline instelling::Rechtstreeks Labelprinter(const std::string& adres, std::string naam = "Etiket") {
  return {.Adres = "socket://" + adres,
          .Naam = std::move(naam),
          .Taal = "zpl",
          .Soort = "label",
          .BreedteMM = 102,
          .HoogteMM = 152,
          .DPI = 203};
}

}  // namespace kavelo::proefhulp
