// ESC/POS writer: raster graphics (GS v 0) in bands of at most 128 rows,
// which receipt printers take without running out of buffer, then a cut.
#include <algorithm>

#include "printtaal/intern/herhaal.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

namespace {

constexpr std::int64_t kBand = 128;

void zestien(std::string& uit, std::int64_t v) {
  uit.push_back(static_cast<char>(v & 0xFF));
  uit.push_back(static_cast<char>((v >> 8) & 0xFF));
}

}  // namespace

kern::Uitkomst<std::string> escpos(const Opdracht& o, std::size_t max) {
  // The printer has no copy count of its own: the pages are sent again.
  return herhaal(o, max, false, [](const raster::Beeld& b, std::int64_t, std::string& uit) {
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
  });
}

std::string ESCPOS(const Opdracht& o) {
  return onbegrensd(escpos(o, kOnbegrensd));
}

}  // namespace kavelo::printtaal
