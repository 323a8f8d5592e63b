// ESC/POS writer: raster graphics (GS v 0) in bands of at most 128 rows,
// which receipt printers take without running out of buffer, then a cut.
#include <algorithm>

#include "printtaal/herhaal.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

namespace {

constexpr std::int64_t kBand = 128;

void zestien(std::string& uit, std::int64_t v) {
  uit.push_back(static_cast<char>(v & 0xFF));
  uit.push_back(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

std::string ESCPOS(const Opdracht& o) {
  return herhaal(o, [](const raster::Beeld& b, std::int64_t kopieen, bool, bool, std::string& uit) {
    const std::size_t begin = uit.size();
    uit += "\x1b\x40";
    const auto p = b.Punten();
    for (std::int64_t y = 0; y < b.Hoogte(); y += kBand) {
      const std::int64_t rijen = std::min(kBand, b.Hoogte() - y);
      uit.append("\x1d\x76\x30\x00", 4);
      zestien(uit, b.Rij());
      zestien(uit, rijen);
      uit.append(reinterpret_cast<const char*>(p.data()) + y * b.Rij(), static_cast<std::size_t>(rijen * b.Rij()));
    }
    uit.append("\x1d\x56\x42\x00", 4);
    // The printer has no copy count of its own: the page is sent again.
    const std::size_t lengte = uit.size() - begin;
    for (std::int64_t k = 1; k < kopieen; ++k) {
      uit.resize(uit.size() + lengte);
      std::copy_n(uit.data() + begin, lengte, uit.data() + uit.size() - lengte);
    }
  });
}

}  // namespace kavelo::printtaal
