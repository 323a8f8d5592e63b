// DPL writer: the page is stored in the printer as graphics of at most 2040
// dots wide (255 bytes a row, the most a DPL row can announce), rows bottom
// first with runs of equal rows as repeat records, and then printed by a
// label format that places the graphics side by side.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "printtaal/intern/herhaal.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

namespace {

constexpr std::int64_t kStrook = 2040;
constexpr std::string_view kNaam = "MORVANKV";
constexpr char kHex[] = "0123456789ABCDEF";

std::string naam(std::int64_t stroken, std::int64_t s) {
  return stroken == 1 ? std::string(kNaam) : fmt::format("{}{}", kNaam, s + 1);
}

// The rows of columns [begin, eind) as one DPL graphic: 0 is black, spare bits 1.
void strook(const raster::Beeld& b, std::int64_t begin, std::int64_t eind, std::string& uit) {
  const std::size_t lengte = static_cast<std::size_t>((eind - begin + 7) / 8);
  // A strip starts on a byte (2040 = 255 × 8), so its bytes are the page's bytes.
  const std::size_t van = static_cast<std::size_t>(begin / 8);
  const int rest = static_cast<int>((eind - begin) % 8);
  const std::uint8_t rand = rest == 0 ? 0 : static_cast<std::uint8_t>(0xFF >> rest);
  std::vector<std::uint8_t> rij(lengte), vorige(lengte);
  bool heeftVorige = false;
  int teller = 0;
  for (std::int64_t y = b.Hoogte() - 1; y >= 0; --y) {
    const auto bron = b.RijVan(y).subspan(van, lengte);
    for (std::size_t i = 0; i < lengte; ++i) rij[i] = static_cast<std::uint8_t>(~bron[i]);
    rij[lengte - 1] |= rand;
    if (heeftVorige && teller < 255 && rij == vorige) {
      ++teller;
      continue;
    }
    if (teller > 0) {
      fmt::format_to(std::back_inserter(uit), "0000FF{:02X}\r", teller);
      teller = 0;
    }
    fmt::format_to(std::back_inserter(uit), "80{:02X}", lengte);
    for (std::uint8_t v : rij) {
      uit.push_back(kHex[v >> 4]);
      uit.push_back(kHex[v & 15]);
    }
    uit.push_back('\r');
    std::swap(rij, vorige);
    heeftVorige = true;
  }
  if (teller > 0) fmt::format_to(std::back_inserter(uit), "0000FF{:02X}\r", teller);
  uit += "FFFF\r";
}

}  // namespace

kern::Uitkomst<std::string> dpl(const Opdracht& o, std::size_t max) {
  return herhaal(o, max, true, [&o](const raster::Beeld& b, std::int64_t kopieen, std::string& uit) {
    const std::int64_t stroken = (b.Breedte() + kStrook - 1) / kStrook;
    for (std::int64_t s = 0; s < stroken; ++s) {
      fmt::format_to(std::back_inserter(uit), "\x02ICAF{}\r", naam(stroken, s));
      strook(b, s * kStrook, std::min((s + 1) * kStrook, b.Breedte()), uit);
    }
    uit += "\x02L\rD11\r";
    if (stroken > 1) uit += "n\r";
    const std::int64_t dpi = o.DPI < 1 ? 1 : o.DPI;
    for (std::int64_t s = 0; s < stroken; ++s) {
      // Column in hundredths of an inch.
      fmt::format_to(std::back_inserter(uit), "1Y110000000{:04}{}\r", s * kStrook * 100 / dpi, naam(stroken, s));
    }
    fmt::format_to(std::back_inserter(uit), "Q{:04}\rE\r", kopieen);
  });
}

std::string DPL(const Opdracht& o) {
  return onbegrensd(dpl(o, kOnbegrensd));
}

}  // namespace kavelo::printtaal
