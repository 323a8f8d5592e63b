// The choice of writer by language name, with the bound on its stream.
#include "printtaal/schrijf.h"

#include <fmt/format.h>

#include "kern/aanhalen.h"
#include "printtaal/intern/herhaal.h"

namespace kavelo::printtaal {

std::string TeLang::Tekst() const {
  return fmt::format("de uitvoer wordt groter dan {} bytes", Max);
}

kern::Uitkomst<std::string> Schrijf(std::string_view taal, const Opdracht& o, std::size_t max) {
  if (taal == "zpl") return zpl(o, max);
  if (taal == "epl") return epl(o, max);
  if (taal == "tspl") return tspl(o, max);
  if (taal == "dpl") return dpl(o, max);
  if (taal == "escpos") return escpos(o, max);
  if (taal == "brother") return brother(o, max);
  return kern::Mis(kern::Foutf("de taal {} kan de kavelo niet schrijven", kern::Aanhalen(taal)));
}

}  // namespace kavelo::printtaal
