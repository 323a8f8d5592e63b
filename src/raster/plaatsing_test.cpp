// The placement rules on their own: a Teken that records what it is asked
// to draw instead of drawing, so each rule's numbers can be checked.
#include "raster/intern/plaatsing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kavelo::raster {
namespace {

constexpr double kMM = 72 / 25.4;  // points per millimetre

struct Opname {
  std::vector<Vlak> vlakken;
  // What each drawing returns: a blank image, or with zwart a black dot at
  // each of those positions.
  std::vector<std::pair<std::int64_t, std::int64_t>> zwart;
  Teken teken() {
    return [this](const Vlak& v) -> kern::Uitkomst<Beeld> {
      vlakken.push_back(v);
      Beeld b(v.breedte, v.hoogte);
      for (auto [x, y] : zwart) b.Zet(x, y);
      return b;
    };
  }
};

Ligging leg(double w, double h, const Maat& m) {
  auto l = Leg(w, h, m);
  EXPECT_TRUE(l.has_value()) << l.error();
  return l.value_or(Ligging{});
}

TEST(Plaatsing, GewoneVoorbeelden) {
  const Maat label{203, 812, 1218};
  struct {
    const char* naam;
    double w, h;
    Maat m;
    std::vector<Vlak> verwacht;
  } gevallen[] = {
      // A4 is too large to cut: scaled by min(812/595, 1218/842).
      {"A4 op 4x6", 595, 842, label, {{812, 1218, 0, 34, 812, 1149, 0}}},
      {"100x150 mm op 4x6", 100 * kMM, 150 * kMM, label, {{812, 1218, 6, 9, 799, 1199, 0}}},
      // Landscape onto a portrait label: turned, then the same rule.
      {"liggend 150x100 mm", 150 * kMM, 100 * kMM, label, {{812, 1218, 6, 9, 799, 1199, 1}}},
      // Two dots too large still counts as natural size (negative offset).
      {"twee punten te groot", 814 * 72.0 / 203, 1220 * 72.0 / 203, label, {{812, 1218, -1, -1, 814, 1220, 0}}},
      // A little too large with white margins: drawn at natural size and cut.
      {"iets te groot", 110 * kMM, 160 * kMM, label, {{879, 1279, 0, 0, 879, 1279, 0}}},
      // Continuous media: the length follows the page.
      {"bon 80 mm", 72 * kMM, 200 * kMM, {203, 576, 0}, {{576, 1598, 0, 0, 575, 1598, 0}}},
      // Continuous, too wide: scaled to the width, length from the scale.
      {"A4 op bon", 595, 842, {203, 576, 0}, {{576, 815, 0, 0, 576, 815, 0}}},
  };
  for (const auto& g : gevallen) {
    Opname o;
    auto b = Gewoon(leg(g.w, g.h, g.m), g.m, o.teken());
    ASSERT_TRUE(b.has_value()) << g.naam << ": " << b.error();
    EXPECT_EQ(o.vlakken, g.verwacht) << g.naam;
    EXPECT_EQ(b->Breedte(), g.m.Breedte) << g.naam;
    EXPECT_EQ(b->Hoogte(), g.m.Hoogte ? g.m.Hoogte : g.verwacht.back().hoogte) << g.naam;
  }
}

TEST(Plaatsing, IetsTeGrootMetZwartOpDeRandWordtGeschaald) {
  const Maat label{203, 812, 1218};
  Opname o;
  o.zwart = {{0, 0}, {878, 1278}};  // black in both far corners: no cut keeps it
  auto b = Gewoon(leg(110 * kMM, 160 * kMM, label), label, o.teken());
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_EQ(o.vlakken.size(), 2u);
  // s = min(812 / 311.81, 1218 / 453.54) = 2.6041...: 812 × 1181.
  EXPECT_EQ(o.vlakken[1], (Vlak{812, 1218, 0, 18, 812, 1181, 0}));
}

TEST(Plaatsing, Draaien) {
  struct {
    double w, h;
    Maat m;
    bool gedraaid;
  } gevallen[] = {
      {300, 200, {203, 812, 1218}, true},   // landscape page, portrait label
      {200, 300, {203, 812, 1218}, false},  // same orientation
      {300, 300, {203, 812, 1218}, false},  // a square page never
      {300, 200, {203, 800, 800}, false},   // a square label never
      {200, 300, {203, 1218, 812}, true},   // portrait page, landscape label
      {400, 200, {203, 576, 0}, true},      // roll: t = 255.37; 400 > t, 200 <= t
      {400, 300, {203, 576, 0}, false},     // 300 > t: turning would not fit either
      {250, 100, {203, 576, 0}, false},     // 250 <= t: fits as it is
      {200, 400, {203, 576, 0}, false},     // already narrow
  };
  for (const auto& g : gevallen) {
    EXPECT_EQ(Gedraaid(g.w, g.h, g.m), g.gedraaid) << g.w << "x" << g.h << " op " << g.m.Breedte << "x" << g.m.Hoogte;
  }
  auto l = leg(400, 200, {203, 576, 0});
  EXPECT_EQ(l.draai, 1);
  EXPECT_EQ(l.w, 200);
  EXPECT_EQ(l.pw, 564);  // round(200 × 203 / 72) = round(563.9)
  EXPECT_EQ(l.ph, 1128);
}

TEST(Plaatsing, Fouten) {
  for (auto [w, h] : {std::pair{0.0, 100.0}, {100.0, -1.0}, {std::nan(""), 100.0}}) {
    auto l = Leg(w, h, {203, 812, 1218});
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error().Tekst(), "de pagina heeft geen maat");
  }
  // A page that becomes longer than 12000 dots on a roll.
  Opname o;
  auto lang = Gewoon(leg(100, 30000, {203, 576, 0}), {203, 576, 0}, o.teken());
  ASSERT_FALSE(lang.has_value());
  EXPECT_EQ(lang.error().Tekst(), "de pagina wordt 84583 punten lang; dat kan niet");
  EXPECT_TRUE(o.vlakken.empty());
  // Absurd sizes give large numbers, not overflow.
  auto reus = leg(1e30, 2e30, {203, 812, 1218});
  EXPECT_GT(reus.pw, std::int64_t{1} << 61);
  auto b = Gewoon(reus, {203, 812, 1218}, o.teken());
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(o.vlakken.back(), (Vlak{812, 1218, 101, 0, 609, 1218, 0}));
}

TEST(Plaatsing, Vullend) {
  const Maat label{203, 812, 1218};
  Opname o;
  // A 100 × 150 mm page whose black content is a box from (100, 200) to
  // (299, 299): 200 × 100 dots, to fill 812 − 2·16 wide.
  o.zwart = {{100, 200}, {299, 299}};
  auto b = Vullend(leg(100 * kMM, 150 * kMM, label), label, 16, o.teken());
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_EQ(o.vlakken.size(), 2u);
  EXPECT_EQ(o.vlakken[0], (Vlak{799, 1199, 0, 0, 799, 1199, 0}));
  // s = min(780 / 200, 1186 / 100) = 3.9; ox = round(0 − 100·3.9) = −390,
  // oy = round(0.5·(1186 − 390) − 200·3.9) = −382.
  EXPECT_EQ(o.vlakken[1], (Vlak{812, 1218, 16 - 390, 16 - 382, 3116, 4676, 0}));
}

TEST(Plaatsing, VullendLeegOfTeGrootIsGewoon) {
  const Maat label{203, 812, 1218};
  Opname leeg;
  auto b = Vullend(leg(595, 842, label), label, 16, leeg.teken());
  ASSERT_TRUE(b.has_value()) << b.error();
  // Natural size first (blank), then the ordinary placement of A4.
  ASSERT_EQ(leeg.vlakken.size(), 2u);
  EXPECT_EQ(leeg.vlakken[0], (Vlak{1678, 2374, 0, 0, 1678, 2374, 0}));
  EXPECT_EQ(leeg.vlakken[1], (Vlak{812, 1218, 0, 34, 812, 1149, 0}));
  EXPECT_EQ(b->AantalZwart(), 0);

  Opname groot;
  auto g = Vullend(leg(5000, 5000, label), label, 16, groot.teken());  // 14097 dots: no natural drawing
  ASSERT_TRUE(g.has_value()) << g.error();
  ASSERT_EQ(groot.vlakken.size(), 1u);
  EXPECT_EQ(groot.vlakken[0], (Vlak{812, 1218, 0, 203, 812, 812, 0}));
}

TEST(Plaatsing, PastOp) {
  const Maat label{203, 812, 1218};
  EXPECT_TRUE(PastOp(leg(100 * kMM, 150 * kMM, label), label));
  EXPECT_TRUE(PastOp(leg(814 * 72.0 / 203, 1220 * 72.0 / 203, label), label));   // within 2 dots
  EXPECT_FALSE(PastOp(leg(815 * 72.0 / 203, 1220 * 72.0 / 203, label), label));  // 3 too wide
  EXPECT_FALSE(PastOp(leg(150 * kMM, 100 * kMM, label), label));                 // would be turned
  EXPECT_FALSE(PastOp(leg(595, 842, label), label));
}

TEST(Plaatsing, Overmaat) {
  // At most 48 Mi samples: 16 per dot up to 3 Mi dots, 4 up to 12 Mi.
  EXPECT_EQ(Overmaat(812, 1218), 4);
  EXPECT_EQ(Overmaat(2048, 1536), 4);
  EXPECT_EQ(Overmaat(2048, 1537), 2);
  EXPECT_EQ(Overmaat(1678, 2374), 2);
  EXPECT_EQ(Overmaat(4096, 3072), 2);
  EXPECT_EQ(Overmaat(4096, 3073), 1);
  EXPECT_EQ(Overmaat(12000, 12000), 1);
}

// Grey samples for breedte × hoogte dots at factor g, with a stride wider
// than a row; dot (x, y) gets donker[...] dark samples (value 127; light
// ones are 128, so the threshold at 128 is tested at its edge).
std::vector<std::uint8_t> monster(std::int64_t breedte, std::int64_t hoogte, int g, std::int64_t stride,
                                  const std::function<int(std::int64_t, std::int64_t)>& donker) {
  std::vector<std::uint8_t> grijs(static_cast<std::size_t>(stride * hoogte * g), 0);  // padding dark on purpose
  for (std::int64_t y = 0; y < hoogte; ++y) {
    for (std::int64_t x = 0; x < breedte; ++x) {
      int n = donker(x, y);
      for (int k = 0; k < g * g; ++k) {
        const std::int64_t sy = y * g + k / g, sx = x * g + k % g;
        grijs[static_cast<std::size_t>(sy * stride + sx)] = k < n ? 127 : 128;
      }
    }
  }
  return grijs;
}

TEST(Verklein, DrempelPerFactor) {
  // Black takes more than a quarter of the samples: 5 of 16, 2 of 4, 1 of 1.
  for (auto [g, drempel] : {std::pair{4, 5}, {2, 2}, {1, 1}}) {
    const std::int64_t breedte = 13, hoogte = 3;  // not a multiple of 8: spare bits must stay clear
    const std::int64_t stride = breedte * g + 7;
    auto donker = [&](std::int64_t x, std::int64_t y) { return static_cast<int>((x + y) % (g * g + 1)); };
    auto grijs = monster(breedte, hoogte, g, stride, donker);
    Beeld b = verklein(grijs.data(), stride, breedte, hoogte, g);
    ASSERT_EQ(b.Breedte(), breedte);
    ASSERT_EQ(b.Hoogte(), hoogte);
    for (std::int64_t y = 0; y < hoogte; ++y) {
      for (std::int64_t x = 0; x < breedte; ++x) {
        EXPECT_EQ(b.Zwart(x, y), donker(x, y) >= drempel) << "g " << g << " (" << x << ", " << y << ")";
      }
      EXPECT_EQ(b.RijVan(y)[1] & 0x07, 0) << "spare bits, g " << g;
    }
  }
}

TEST(Verklein, BreedBeeldGelijkAanEenvoudigeTelling) {
  // Wide enough for the vector paths, with a pattern that differs per dot.
  const std::int64_t breedte = 203, hoogte = 5;
  const int g = 4;
  const std::int64_t stride = breedte * g + 1;
  auto donker = [](std::int64_t x, std::int64_t y) { return static_cast<int>((x * 7 + y * 3) % 17); };
  auto grijs = monster(breedte, hoogte, g, stride, donker);
  Beeld b = verklein(grijs.data(), stride, breedte, hoogte, g);
  for (std::int64_t y = 0; y < hoogte; ++y) {
    for (std::int64_t x = 0; x < breedte; ++x) ASSERT_EQ(b.Zwart(x, y), donker(x, y) > 4) << x << ", " << y;
  }
}

}  // namespace
}  // namespace kavelo::raster
