// ZPL reader: every label format with one ^GFA graphic field.
#include "printtaal/intern/gf.h"
#include "printtaal/lees.h"
#include "printtaal/intern/lezen.h"

namespace kavelo::printtaal {

kern::Uitkomst<Gelezen> LeesZPL(std::string_view data, std::size_t max) {
  static const RE2 kVeld(
      R"(\^PW(\d+)\s*\^LL(\d+)[\s\S]*?\^GFA,(\d+),(\d+),(\d+),(:Z64:[A-Za-z0-9+/=]+:[0-9a-fA-F]{4}|[0-9A-Fa-fG-Zg-z,!:]+)\^FS[\s\S]*?\^PQ(\d+))",
      bytePatroon());
  Gelezen uit;
  Budget budget(max);
  std::array<std::string_view, 8> g;
  std::string_view rest = data;
  while (zoek(kVeld, rest, RE2::UNANCHORED, g)) {
    rest = rest.substr(static_cast<std::size_t>(g[0].data() + g[0].size() - rest.data()));
    std::int64_t getallen[5];
    const std::string_view* bron[5] = {&g[1], &g[2], &g[3], &g[5], &g[7]};
    for (int i = 0; i < 5; ++i) {
      auto v = getal(*bron[i]);
      if (!v) return kern::Mis(teGrootGetal(*bron[i]));
      getallen[i] = *v;
    }
    const auto [w, l, t, r, kopieen] = getallen;

    // Never unpack more than the field announces, nor more than the bound allows.
    const std::size_t plafond = std::min(static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(budget.Rest()));
    auto bytes = leesGF(g[6], r, plafond);
    if (!bytes) return kern::Mis(bytes.error());
    if (bytes->size() > static_cast<std::uint64_t>(t)) {
      return kern::Mis(kern::Foutf("^GFA klopt niet: meer dan {} bytes, {} per rij, {}×{} punten", t, r, w, l));
    }
    if (bytes->size() > plafond) return kern::Mis(budget.Op());
    // L × R must equal T; checked by division so that no product overflows.
    const bool klopt = static_cast<std::int64_t>(bytes->size()) == t && r == w / 8 + (w % 8 != 0) &&
                       (r == 0 ? t == 0 : (t % r == 0 && t / r == l));
    if (!klopt) {
      return kern::Mis(kern::Foutf("^GFA klopt niet: {} bytes, {} per rij, {}×{} punten", bytes->size(), r, w, l));
    }
    if (auto f = budget.NeemBeeld()) return kern::Mis(f);
    if (auto f = budget.Neem(l, r)) return kern::Mis(f);
    auto beeld = raster::Beeld::Uit(w, l, std::move(*bytes));
    if (!beeld) return kern::Mis(kern::Foutf("^GFA klopt niet: {} bytes, {} per rij, {}×{} punten", t, r, w, l));
    uit.Beelden.push_back(std::move(*beeld));
    uit.Aantallen.push_back(kopieen);
  }
  if (uit.Beelden.empty()) return kern::Mis(kern::Fout::Nieuw("geen ^GFA gevonden"));
  return uit;
}

}  // namespace kavelo::printtaal
