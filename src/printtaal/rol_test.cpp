// The Brother roll look-up and PackBits.
#include "printtaal/rol.h"

#include <gtest/gtest.h>

#include <random>

#include "printtaal/intern/packbits.h"

namespace kavelo::printtaal {
namespace {

TEST(ZoekBrotherRol, Gevallen) {
  struct Geval {
    std::int64_t b, l;
    bool breed;
    std::size_t rij;
    std::int64_t rechts, pinnen;
  };
  const Geval gevallen[] = {
      {62, 29, false, 19, 12, 720}, {102, 0, false, 6, 56, 1296},  {54, 29, true, 16, 103, 1296},
      {61, 0, false, 5, 12, 720},   {60, 88, false, 18, 24, 720},  {103, 0, false, 7, 38, 1296},
      {0, 50, false, 5, 12, 720},   {-3, 0, true, 5, 56, 1296},    {62, 60, true, 20, 56, 1296},
      {12, 0, true, 0, 74, 1296},   {1000, 0, false, 7, 38, 1296}, {17, 1, false, 8, 0, 720},
  };
  const auto rollen = BrotherRollen();
  ASSERT_EQ(rollen.size(), 26u);
  for (const Geval& g : gevallen) {
    for (bool compressie : {false, true}) {
      const BrotherRol r = ZoekBrotherRol(g.b, g.l, g.breed, compressie);
      const RolRij& verwacht = rollen[g.rij];
      EXPECT_EQ(r.BreedteMM, verwacht.BreedteMM) << g.b << "×" << g.l;
      EXPECT_EQ(r.LengteMM, verwacht.LengteMM) << g.b << "×" << g.l;
      EXPECT_EQ(r.Punten, verwacht.Punten) << g.b << "×" << g.l;
      EXPECT_EQ(r.Rijen, verwacht.Rijen) << g.b << "×" << g.l;
      EXPECT_EQ(r.Rechts, g.rechts) << g.b << "×" << g.l;
      EXPECT_EQ(r.Pinnen, g.pinnen) << g.b << "×" << g.l;
      EXPECT_EQ(r.Compressie, compressie);
      EXPECT_TRUE(r.Klopt()) << g.b << "×" << g.l;
    }
  }
}

TEST(ZoekBrotherRol, ElkeRolVindtZichzelf) {
  for (const RolRij& r : BrotherRollen()) {
    for (bool breed : {false, true}) {
      const BrotherRol g = ZoekBrotherRol(r.BreedteMM, r.LengteMM, breed, true);
      EXPECT_EQ(g.BreedteMM, r.BreedteMM);
      EXPECT_EQ(g.LengteMM, r.LengteMM);
      EXPECT_TRUE(g.Klopt()) << r.BreedteMM << "×" << r.LengteMM << (breed ? " breed" : "");
    }
  }
}

TEST(PackBits, Vectoren) {
  struct Geval {
    std::vector<std::uint8_t> in, uit;
  };
  std::vector<std::uint8_t> nullen(130, 0);
  const Geval gevallen[] = {
      {{0xAA, 0xAA, 0xAA, 0xBB}, {0xFE, 0xAA, 0x00, 0xBB}},
      {nullen, {0x81, 0x00, 0x01, 0x00, 0x00}},
      {{0x07}, {0x00, 0x07}},
      {{}, {}},
      {{1, 2, 2, 3, 3, 3}, {0x02, 1, 2, 2, 0xFE, 3}},
  };
  for (const Geval& g : gevallen) {
    EXPECT_EQ(packBits(g.in), g.uit) << g.in.size();
    auto terug = pakUit(g.uit);
    ASSERT_TRUE(terug);
    EXPECT_EQ(*terug, g.in);
  }
}

TEST(PackBits, NooitLangerDanDeGrensEnTerug) {
  std::mt19937 r(7);
  for (int ronde = 0; ronde < 300; ++ronde) {
    std::vector<std::uint8_t> d(r() % 400);
    const int soort = ronde % 3;
    for (auto& b : d) b = static_cast<std::uint8_t>(soort == 0 ? r() : soort == 1 ? r() % 3 : (r() % 8 == 0 ? r() : 0));
    const auto p = packBits(d);
    EXPECT_LE(p.size(), d.size() + (d.size() + 127) / 128);
    auto terug = pakUit(p);
    ASSERT_TRUE(terug);
    EXPECT_EQ(*terug, d);
  }
}

TEST(PakUit, Afgebroken) {
  for (const std::vector<std::uint8_t>& d : {std::vector<std::uint8_t>{0x02, 1, 2}, {0xFE}, {0x00}}) {
    auto r = pakUit(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Tekst(), "PackBits is afgebroken");
  }
  auto leeg = pakUit(std::vector<std::uint8_t>{0x80, 0x80});  // -128 does nothing
  ASSERT_TRUE(leeg);
  EXPECT_TRUE(leeg->empty());
}

}  // namespace
}  // namespace kavelo::printtaal
