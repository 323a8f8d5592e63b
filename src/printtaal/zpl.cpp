// ZPL writer: one label format per page with the page as one ^GFA field.
#include <fmt/format.h>

#include <iterator>

#include "printtaal/intern/gf.h"
#include "printtaal/intern/herhaal.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

kern::Uitkomst<std::string> zpl(const Opdracht& o, std::size_t max) {
  return herhaal(o, max, true, [](const raster::Beeld& b, std::int64_t kopieen, std::string& uit) {
    const std::int64_t bytes = b.Hoogte() * b.Rij();
    fmt::format_to(std::back_inserter(uit), "^XA\n^PW{}\n^LL{}\n^LH0,0\n^FO0,0^GFA,{},{},{},{}^FS\n^PQ{}\n^XZ\n",
                   b.Breedte(), b.Hoogte(), bytes, bytes, b.Rij(), z64(b.Punten()), kopieen);
  });
}

std::string ZPL(const Opdracht& o) {
  return onbegrensd(zpl(o, kOnbegrensd));
}

}  // namespace kavelo::printtaal
