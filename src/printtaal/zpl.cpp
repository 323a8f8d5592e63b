// ZPL writer: one label format per page with the page as one ^GFA field.
#include <fmt/format.h>

#include <iterator>

#include "printtaal/gf.h"
#include "printtaal/herhaal.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

std::string ZPL(const Opdracht& o) {
  return herhaal(o, [](const raster::Beeld& b, std::int64_t kopieen, bool, bool, std::string& uit) {
    const std::int64_t bytes = b.Hoogte() * b.Rij();
    fmt::format_to(std::back_inserter(uit), "^XA\n^PW{}\n^LL{}\n^LH0,0\n^FO0,0^GFA,{},{},{},{}^FS\n^PQ{}\n^XZ\n",
                   b.Breedte(), b.Hoogte(), bytes, bytes, b.Rij(), z64(b.Punten()), kopieen);
  });
}

}  // namespace kavelo::printtaal
