// ESC/POS reader: GS v 0 bands; ESC @ starts a new image.
#include <optional>
#include <vector>

#include "printtaal/lees.h"
#include "printtaal/intern/lezen.h"

namespace kavelo::printtaal {

namespace {

// An image being built from bands: its width in bytes and its rows so far.
struct Opbouw {
  std::int64_t rij = 0;
  std::int64_t rijen = 0;
  std::vector<std::uint8_t> punten;
};

}  // namespace

kern::Uitkomst<Gelezen> LeesESCPOS(std::string_view data, std::size_t max) {
  Gelezen uit;
  Budget budget(max);
  std::optional<Opbouw> beeld;
  auto rond = [&] {
    if (!beeld) return;
    uit.Beelden.push_back(*raster::Beeld::Uit(beeld->rij * 8, beeld->rijen, std::move(beeld->punten)));
    uit.Aantallen.push_back(1);
    beeld.reset();
  };
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  std::size_t i = 0;
  while (i < data.size()) {
    if (byte(i) == 0x1B && i + 1 < data.size() && byte(i + 1) == 0x40) {
      rond();
      i += 2;
      continue;
    }
    if (byte(i) == 0x1D && data.size() - i >= 8 && byte(i + 1) == 0x76 && byte(i + 2) == 0x30) {
      const std::int64_t x = byte(i + 4) | byte(i + 5) << 8;
      const std::int64_t y = byte(i + 6) | byte(i + 7) << 8;
      const std::size_t n = static_cast<std::size_t>(x * y);
      if (data.size() - i - 8 < n) return kern::Mis(kern::Fout::Nieuw("GS v 0 is afgebroken"));
      if (!beeld) {
        beeld.emplace();
        beeld->rij = x;
        // An image without rows still costs its one row, and its place.
        if (auto f = budget.NeemBeeld()) return kern::Mis(f);
        if (auto f = budget.Neem(0, x)) return kern::Mis(f);
      } else if (beeld->rij != x) {
        return kern::Mis(kern::Fout::Nieuw("de banden van GS v 0 zijn niet even breed"));
      }
      if (auto f = budget.Neem(y, x)) return kern::Mis(f);
      beeld->punten.insert(beeld->punten.end(), data.begin() + static_cast<std::ptrdiff_t>(i + 8),
                           data.begin() + static_cast<std::ptrdiff_t>(i + 8 + n));
      beeld->rijen += y;
      i += 8 + n;
      continue;
    }
    ++i;
  }
  rond();
  if (uit.Beelden.empty()) return kern::Mis(kern::Fout::Nieuw("geen GS v 0 gevonden"));
  return uit;
}

}  // namespace kavelo::printtaal
