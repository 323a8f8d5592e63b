// DPL reader: label after label, the graphics stored with <STX>I and then
// the label format that places them side by side.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "printtaal/lees.h"
#include "printtaal/intern/lezen.h"

namespace kavelo::printtaal {

namespace {

// One stored graphic: rows top first, 1 = black.
struct Grafiek {
  std::int64_t rij = 0;  // bytes per row
  std::int64_t rijen = 0;
  std::vector<std::uint8_t> punten;
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the rows of one graphic up to and including "FFFF\r".
kern::Uitkomst<Grafiek> leesGrafiek(std::string_view& rest, Budget& budget) {
  static const RE2 kRij("^80([0-9A-F]{2})([0-9A-F]*)\r", bytePatroon());
  static const RE2 kHerhaal("^0000FF([0-9A-F]{2})\r", bytePatroon());
  Grafiek g;
  bool eerste = true;
  std::int64_t laatste = -1;  // start of the last row, stored bottom row first for now
  std::array<std::string_view, 3> m;
  for (;;) {
    if (rest.starts_with("FFFF\r")) {
      rest.remove_prefix(5);
      break;
    }
    if (zoek(kRij, rest, RE2::ANCHOR_START, m)) {
      const std::int64_t lengte = hex(m[1][0]) * 16 + hex(m[1][1]);
      if (static_cast<std::int64_t>(m[2].size()) != 2 * lengte) {
        return kern::Mis(kern::Fout::Nieuw("de bytes van een rij kloppen niet"));
      }
      // Every row of a graphic is as long as its first.
      if (!eerste && lengte != g.rij) return kern::Mis(kern::Fout::Nieuw("een rij van het beeld klopt niet"));
      if (eerste) {
        g.rij = lengte;
        eerste = false;
      }
      if (auto f = budget.Neem(1, lengte)) return kern::Mis(f);
      laatste = static_cast<std::int64_t>(g.punten.size());
      for (std::int64_t j = 0; j < lengte; ++j) {
        const int v = hex(m[2][static_cast<std::size_t>(2 * j)]) * 16 + hex(m[2][static_cast<std::size_t>(2 * j + 1)]);
        g.punten.push_back(static_cast<std::uint8_t>(~v));
      }
      ++g.rijen;
      rest.remove_prefix(m[0].size());
      continue;
    }
    if (zoek(kHerhaal, rest, RE2::ANCHOR_START, m)) {
      if (laatste < 0) return kern::Mis(kern::Fout::Nieuw("een herhaling zonder rij ervoor"));
      const std::int64_t keer = hex(m[1][0]) * 16 + hex(m[1][1]);
      if (auto f = budget.Neem(keer, g.rij)) return kern::Mis(f);
      for (std::int64_t k = 0; k < keer; ++k) {
        const std::size_t eind = g.punten.size();
        g.punten.resize(eind + static_cast<std::size_t>(g.rij));
        std::copy_n(g.punten.begin() + laatste, g.rij, g.punten.begin() + static_cast<std::ptrdiff_t>(eind));
      }
      g.rijen += keer;
      rest.remove_prefix(m[0].size());
      continue;
    }
    return kern::Mis(kern::Fout::Nieuw("een rij van het beeld klopt niet"));
  }
  // Stored bottom row first: turn the rows around.
  for (std::int64_t a = 0, b = g.rijen - 1; a < b; ++a, --b) {
    std::swap_ranges(g.punten.begin() + a * g.rij, g.punten.begin() + (a + 1) * g.rij, g.punten.begin() + b * g.rij);
  }
  return g;
}

}  // namespace

kern::Uitkomst<Gelezen> LeesDPL(std::string_view data, std::size_t max) {
  static const RE2 kGrafiek("^\x02ICAF([A-Z0-9]{1,16})\r", bytePatroon());
  static const RE2 kPlaats("^1Y110000000(\\d{4})([A-Z0-9]{1,16})\r", bytePatroon());
  static const RE2 kEinde("^Q(\\d{4})\rE\r", bytePatroon());
  Gelezen uit;
  Budget budget(max);
  std::string_view rest = data;
  std::array<std::string_view, 2> m1;
  std::array<std::string_view, 3> m2;
  for (;;) {
    std::map<std::string, Grafiek, std::less<>> geladen;
    bool gelezen = false;
    while (zoek(kGrafiek, rest, RE2::ANCHOR_START, m1)) {
      const std::string naam(m1[1]);
      rest.remove_prefix(m1[0].size());
      // A stored graphic holds its dots like an image until its label is made.
      if (auto f = budget.NeemBeeld()) return kern::Mis(f);
      auto g = leesGrafiek(rest, budget);
      if (!g) return kern::Mis(g.error());
      geladen[naam] = std::move(*g);
      gelezen = true;
    }
    if (!gelezen) break;

    if (!rest.starts_with("\x02L\rD11\r")) return kern::Mis(kern::Fout::Nieuw("geen labelformaat na het beeld"));
    rest.remove_prefix(7);
    const bool inch = rest.starts_with("n\r");
    if (inch) rest.remove_prefix(2);

    std::vector<const Grafiek*> plaatsen;
    while (zoek(kPlaats, rest, RE2::ANCHOR_START, m2)) {
      if (m2[1] != "0000" && !inch) return kern::Mis(kern::Fout::Nieuw("een kolom zonder eenheid"));
      auto it = geladen.find(m2[2]);
      if (it == geladen.end()) return kern::Mis(kern::Foutf("het beeld {} is niet geladen", m2[2]));
      plaatsen.push_back(&it->second);
      rest.remove_prefix(m2[0].size());
    }
    if (plaatsen.empty() || !zoek(kEinde, rest, RE2::ANCHOR_START, m1)) {
      return kern::Mis(kern::Fout::Nieuw("het labelformaat klopt niet"));
    }
    const std::int64_t kopieen = *getal(m1[1]);
    rest.remove_prefix(m1[0].size());

    // Side by side in record order, tops aligned.
    std::int64_t rij = 0, rijen = 0;
    for (const Grafiek* g : plaatsen) {
      rij += g->rij;  // each at most 255 bytes, once per record in the input
      rijen = std::max(rijen, g->rijen);
    }
    if (auto f = budget.NeemBeeld()) return kern::Mis(f);
    if (auto f = budget.Neem(rijen, rij)) return kern::Mis(f);
    raster::Beeld b(rij * 8, rijen);
    auto p = b.Punten();
    std::int64_t kolom = 0;
    for (const Grafiek* g : plaatsen) {
      for (std::int64_t y = 0; y < g->rijen; ++y) {
        std::copy_n(g->punten.begin() + y * g->rij, g->rij, p.begin() + y * rij + kolom);
      }
      kolom += g->rij;
    }
    uit.Beelden.push_back(std::move(b));
    uit.Aantallen.push_back(kopieen);
  }
  if (uit.Beelden.empty()) return kern::Mis(kern::Fout::Nieuw("geen <STX>I gevonden"));
  return uit;
}

}  // namespace kavelo::printtaal
