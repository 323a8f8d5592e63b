// Where a page lands on the label. Every rule works on the page size that
// PDFium reports and on the wanted size; the drawing itself is handed in
// (Teken), so the rules are the same whether PDFium draws or a test does.
#include "raster/intern/plaatsing.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

namespace kavelo::raster {

namespace {

constexpr double kGrens = 4611686018427387904.0;  // 2^62

kern::Fout lengteFout(std::int64_t lengte) {
  return kern::Foutf("de pagina wordt {} punten lang; dat kan niet", lengte);
}

bool lengteKan(std::int64_t lengte) {
  return lengte >= 1 && lengte <= kMaxZijde;
}

// a + b, held at the int64 range (a margin from a caller may be anything).
std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t som = 0;
  if (__builtin_add_overflow(a, b, &som)) return b > 0 ? INT64_MAX : INT64_MIN;
  return som;
}

}  // namespace

std::int64_t Rond(double v) {
  if (std::isnan(v)) return 0;
  if (v >= kGrens) return static_cast<std::int64_t>(kGrens);
  if (v <= -kGrens) return -static_cast<std::int64_t>(kGrens);
  return std::llround(v);
}

bool Gedraaid(double w, double h, const Maat& m) {
  if (w == h) return false;
  if (m.Hoogte >= 1) {
    return m.Breedte != m.Hoogte && ((m.Breedte < m.Hoogte) != (w < h));
  }
  if (m.Hoogte == 0) {
    // Continuous media: only a page clearly wider than the roll, that
    // would fit across it when turned, is turned.
    const double t = 1.25 * static_cast<double>(m.Breedte) * 72 / static_cast<double>(m.DPI);
    return w > h && w > t && h <= t;
  }
  return false;
}

kern::Uitkomst<Ligging> Leg(double w, double h, const Maat& m) {
  // Written so that NaN fails too.
  if (!(w > 0) || !(h > 0)) return kern::Mis(kern::Fout::Nieuw("de pagina heeft geen maat"));
  Ligging l{w, h, 0, 0, 0};
  if (Gedraaid(w, h, m)) {
    std::swap(l.w, l.h);
    l.draai = 1;
  }
  const double dpi = static_cast<double>(m.DPI);
  l.pw = Rond(l.w * dpi / 72);
  l.ph = Rond(l.h * dpi / 72);
  return l;
}

kern::Uitkomst<Beeld> Gewoon(const Ligging& l, const Maat& m, const Teken& teken) {
  const std::int64_t W = m.Breedte, H = m.Hoogte;
  std::int64_t L = H != 0 ? H : l.ph;
  if (!lengteKan(L)) return kern::Mis(lengteFout(L));

  if (l.pw <= W + 2 && l.ph <= L + 2) {
    return teken({W, L, (W - l.pw) / 2, (L - l.ph) / 2, l.pw, l.ph, l.draai});
  }
  // A little too large: often only white margin sticks out; then the page
  // keeps its natural size and loses only the margin.
  if (l.pw <= W * 3 / 2 && l.ph <= L * 3 / 2) {
    auto groot = teken({l.pw, l.ph, 0, 0, l.pw, l.ph, l.draai});
    if (!groot) return groot;
    if (auto uit = groot->Uitsnede(W, L)) return std::move(*uit);
  }
  double s = static_cast<double>(W) / l.w;
  if (H != 0) {
    s = std::min(s, static_cast<double>(H) / l.h);
  } else {
    L = Rond(l.h * s);
    if (!lengteKan(L)) return kern::Mis(lengteFout(L));
  }
  const std::int64_t sw = Rond(l.w * s), sh = Rond(l.h * s);
  return teken({W, L, (W - sw) / 2, (L - sh) / 2, sw, sh, l.draai});
}

kern::Uitkomst<Beeld> Vullend(const Ligging& l, const Maat& m, std::int64_t marge, const Teken& teken) {
  if (lengteKan(l.pw) && lengteKan(l.ph)) {
    auto natuurlijk = teken({l.pw, l.ph, 0, 0, l.pw, l.ph, l.draai});
    if (!natuurlijk) return natuurlijk;
    if (const Vak vak = natuurlijk->ZwartVak(); !vak.Leeg()) {
      const double aw = static_cast<double>(m.Breedte) - 2 * static_cast<double>(marge);
      const double ah = static_cast<double>(m.Hoogte) - 2 * static_cast<double>(marge);
      const double bw = static_cast<double>(vak.X1 - vak.X0 + 1);
      const double bh = static_cast<double>(vak.Y1 - vak.Y0 + 1);
      const double s = std::min(aw / bw, ah / bh);
      const std::int64_t ox = Rond((aw - bw * s) * 0.5 - static_cast<double>(vak.X0) * s);
      const std::int64_t oy = Rond(0.5 * (ah - bh * s) - static_cast<double>(vak.Y0) * s);
      const std::int64_t sw = Rond(static_cast<double>(l.pw) * s);
      const std::int64_t sh = Rond(static_cast<double>(l.ph) * s);
      return teken({m.Breedte, m.Hoogte, plus(marge, ox), plus(marge, oy), sw, sh, l.draai});
    }
  }
  return Gewoon(l, m, teken);
}

bool PastOp(const Ligging& l, const Maat& m) {
  return l.draai == 0 && l.pw <= m.Breedte + 2 && l.ph <= m.Hoogte + 2;
}

int Overmaat(std::int64_t breedte, std::int64_t hoogte) {
  const std::int64_t n = breedte * hoogte;
  if (16 * n <= kMaxPixels) return 4;
  if (4 * n <= kMaxPixels) return 2;
  return 1;
}

}  // namespace kavelo::raster
