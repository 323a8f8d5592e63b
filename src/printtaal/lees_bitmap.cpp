// EPL and TSPL reader: bitmaps with inverted bits, each followed right away
// by its print command.
#include <limits>

#include "printtaal/lees.h"
#include "printtaal/intern/lezen.h"

namespace kavelo::printtaal {

namespace {

// Turns EPL and TSPL streams into images and copy counts with one loop; the languages differ only
// in the two patterns passed in. Each round searches for the next header, skips what stands before
// it, inverts the bytes behind it and then wants the print command at once. As rest moves past a
// bitmap by its size, dots that look like a header are not taken for one.
kern::Uitkomst<Gelezen> leesBitmaps(std::string_view data, const RE2& kop, const RE2& print, std::size_t max) {
  Gelezen uit;
  Budget budget(max);
  std::array<std::string_view, 3> g;
  std::string_view rest = data;
  while (zoek(kop, rest, RE2::UNANCHORED, g)) {
    rest = rest.substr(static_cast<std::size_t>(g[0].data() + g[0].size() - rest.data()));
    const auto w = getal(g[1]), h = getal(g[2]);
    // The data must really be there before anything is made of it.
    if (!w || !h || (*w > 0 && *h > static_cast<std::int64_t>(rest.size()) / *w)) {
      return kern::Mis(kern::Fout::Nieuw("het beeld is afgebroken"));
    }
    // This cannot overflow: with w above zero the product is at most rest.size(), and with w zero
    // it is zero for any h.
    const std::size_t n = static_cast<std::size_t>(*w * *h);
    // A header with h = 0 passes the length check with any w, so w * 8 needs its own bound.
    if (*w > std::numeric_limits<std::int64_t>::max() / 8) return kern::Mis(budget.Op());
    if (auto f = budget.NeemBeeld()) return kern::Mis(f);
    if (auto f = budget.Neem(*h, *w)) return kern::Mis(f);
    raster::Beeld b(*w * 8, *h);
    auto p = b.Punten();
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~static_cast<std::uint8_t>(rest[i]));
    rest = rest.substr(n);

    std::array<std::string_view, 2> pg;
    if (!zoek(print, rest, RE2::ANCHOR_START, pg)) {
      return kern::Mis(kern::Fout::Nieuw("na het beeld komt geen printopdracht"));
    }
    const auto kopieen = getal(pg[1]);
    if (!kopieen) return kern::Mis(teGrootGetal(pg[1]));
    rest = rest.substr(pg[0].size());
    uit.Beelden.push_back(std::move(b));
    uit.Aantallen.push_back(*kopieen);
  }
  if (uit.Beelden.empty()) return kern::Mis(kern::Fout::Nieuw("geen beeld gevonden"));
  return uit;
}

}  // namespace

kern::Uitkomst<Gelezen> LeesEPL(std::string_view data, std::size_t max) {
  static const RE2 kKop(R"(GW0,0,(\d+),(\d+),)", bytePatroon());
  static const RE2 kPrint("^\nP(\\d+)\n", bytePatroon());
  return leesBitmaps(data, kKop, kPrint, max);
}

kern::Uitkomst<Gelezen> LeesTSPL(std::string_view data, std::size_t max) {
  static const RE2 kKop(R"(BITMAP 0,0,(\d+),(\d+),0,)", bytePatroon());
  static const RE2 kPrint("^\r\nPRINT 1,(\\d+)\r\n", bytePatroon());
  return leesBitmaps(data, kKop, kPrint, max);
}

}  // namespace kavelo::printtaal
