/*
 * Checks Beeld, an image of one bit per dot, through its public calls. The first tests fix the
 * byte layout, the refusal of sizes that do not fit the data, and the counting of black dots. The
 * PNG tests decode the output again with libspng through leesPNG, so the encoder is judged by an
 * independent reader. The Uitsnede tests work out by hand where a window must start and then look
 * for the dots at their shifted places.
 */
#include "raster/beeld.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kavelo::raster {
namespace {

TEST(Beeld, BitLayout) {
  // Nine dots need two bytes a row, so two rows take four bytes. The highest bit is the leftmost
  // dot: dot 8 is 0x80 of byte 1, dot 7 is 0x01 of byte 0.
  Beeld b(9, 2);
  EXPECT_EQ(b.Rij(), 2);
  ASSERT_EQ(b.Punten().size(), 4u);
  b.Zet(8, 0);
  EXPECT_EQ(b.Punten()[1], 0x80);
  b.Zet(7, 0);
  EXPECT_EQ(b.Punten()[0], 0x01);
  b.Zet(0, 1);
  EXPECT_EQ(b.Punten()[2], 0x80);
  EXPECT_TRUE(b.Zwart(8, 0));
  EXPECT_FALSE(b.Zwart(6, 0));
  // Outside the image nothing is set and nothing is black.
  b.Zet(9, 0);
  b.Zet(-1, 0);
  b.Zet(0, 2);
  // Column 9 would be bit 0x40 of this byte, in the row's padding; had it been set, the byte would
  // read 0xC0.
  EXPECT_EQ(b.Punten()[1], 0x80);
  EXPECT_FALSE(b.Zwart(9, 0));
  EXPECT_FALSE(b.Zwart(0, -1));
}

TEST(Beeld, AantalZwartEnLeeg) {
  Beeld b(20, 3);
  EXPECT_EQ(b.AantalZwart(), 0);
  b.Zet(5, 1);
  b.Zet(5, 1);
  EXPECT_EQ(b.AantalZwart(), 1);
  EXPECT_TRUE(b.Leeg(0));
  EXPECT_FALSE(b.Leeg(1));
  EXPECT_TRUE(b.Leeg(2));
  b.Zet(19, 2);
  EXPECT_EQ(b.AantalZwart(), 2);
  EXPECT_FALSE(b.Leeg(2));
}

TEST(Beeld, UitControleertGrootteEnWistRandBits) {
  EXPECT_FALSE(Beeld::Uit(9, 2, std::vector<std::uint8_t>(3)));
  EXPECT_FALSE(Beeld::Uit(-1, 0, {}));
  // Row 0 keeps eight dots plus the top bit of its second byte; in row 1 that bit of 0x7F is
  // clear, so nothing remains. The count is 8 + 1 + 0 = 9.
  auto b = Beeld::Uit(9, 2, {0xFF, 0xFF, 0x00, 0x7F});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Punten()[1], 0x80);
  EXPECT_EQ(b->Punten()[3], 0x00);
  EXPECT_EQ(b->AantalZwart(), 9);
  EXPECT_TRUE(Beeld::Uit(0, 5, {}));
  // Adding 7 to this width to round up to whole bytes would overflow int64, yet the answer must be
  // a refusal.
  EXPECT_FALSE(Beeld::Uit(std::numeric_limits<std::int64_t>::max(), 1, std::vector<std::uint8_t>(1)));
}

TEST(Beeld, OnmogelijkeMaatMaaktGeenKortBeeld) {
  // 2^59 bytes a row times 2^20 rows is 2^79, which wraps to 0 in 64 bits and would pass for a
  // tiny buffer.
  EXPECT_THROW(Beeld(std::int64_t{1} << 62, std::int64_t{1} << 20), std::length_error);
  const Beeld negatief(-5, -3);
  EXPECT_EQ(negatief.Breedte(), 0);
  EXPECT_EQ(negatief.Hoogte(), 0);
  EXPECT_TRUE(negatief.Punten().empty());
}

// Decodes a PNG to 8-bit grey with libspng, with its limits set.
struct Grijs {
  std::uint32_t breedte = 0, hoogte = 0;
  std::uint8_t kleur = 255, diepte = 0;
  std::vector<std::uint8_t> pixels;
};
Grijs leesPNG(const std::string& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_image_limits(ctx.get(), 20000, 20000);
  spng_set_chunk_limits(ctx.get(), 1 << 24, 1 << 24);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  Grijs g{ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth, {}};
  size_t n = 0;
  // G8 is one byte a pixel, so n is width × height and a caller finds a pixel at y * width + x.
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &n), 0);
  g.pixels.resize(n);
  EXPECT_EQ(spng_decode_image(ctx.get(), g.pixels.data(), n, SPNG_FMT_G8, 0), 0);
  return g;
}

TEST(Beeld, ZwartVak) {
  struct Geval {
    const char* naam;
    std::int64_t breedte, hoogte;
    std::vector<std::pair<std::int64_t, std::int64_t>> punten;
    // First and last column, then first and last row, all inclusive.
    Vak vak;
  } gevallen[] = {
      {"wit", 20, 5, {}, Vak{}},
      {"geen punten", 0, 0, {}, Vak{}},
      {"een punt", 20, 5, {{9, 2}}, Vak{9, 9, 2, 2}},
      {"hoeken", 20, 5, {{0, 0}, {19, 4}}, Vak{0, 19, 0, 4}},
      {"binnen een byte", 20, 5, {{3, 1}, {5, 3}}, Vak{3, 5, 1, 3}},
      {"breedste rij niet de eerste", 64, 4, {{30, 0}, {1, 2}, {62, 2}, {40, 3}}, Vak{1, 62, 0, 3}},
      {"laatste kolom, rand van de rij", 13, 3, {{12, 1}}, Vak{12, 12, 1, 1}},
  };
  for (const Geval& g : gevallen) {
    Beeld b(g.breedte, g.hoogte);
    for (auto [x, y] : g.punten) b.Zet(x, y);
    EXPECT_EQ(b.ZwartVak(), g.vak) << g.naam;
    EXPECT_EQ(b.ZwartVak().Leeg(), g.punten.empty()) << g.naam;
  }
}

TEST(Beeld, PNGZwartIsNulWitIs255) {
  Beeld wit(1, 1), zwart(1, 1);
  zwart.Zet(0, 0);
  for (auto [b, waarde] : {std::pair{&zwart, 0}, std::pair{&wit, 255}}) {
    auto png = b->PNG();
    ASSERT_TRUE(png) << png.error().Tekst();
    const Grijs g = leesPNG(*png);
    EXPECT_EQ(g.kleur, SPNG_COLOR_TYPE_GRAYSCALE);
    EXPECT_EQ(g.diepte, 8);
    ASSERT_EQ(g.pixels.size(), 1u);
    EXPECT_EQ(g.pixels[0], waarde);
  }
}

TEST(Beeld, PNGHoudtElkePunt) {
  Beeld b(13, 7);
  // The columns are 0, 5, 10, 2, 7, 12 and 4, so dots fall in both bytes of a row.
  for (int y = 0; y < 7; ++y) b.Zet((y * 5) % 13, y);
  b.Zet(12, 6);
  auto png = b.PNG();
  ASSERT_TRUE(png);
  const Grijs g = leesPNG(*png);
  ASSERT_EQ(g.breedte, 13u);
  ASSERT_EQ(g.hoogte, 7u);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 13; ++x) {
      EXPECT_EQ(g.pixels[static_cast<std::size_t>(y * 13 + x)], b.Zwart(x, y) ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(Beeld, PNGZonderPuntenFaalt) {
  EXPECT_FALSE(Beeld(0, 0).PNG());
  EXPECT_FALSE(Beeld(5, 0).PNG());
}

TEST(Beeld, UitsnedeSchuiftNaarZwart) {
  Beeld b(100, 100);
  b.Zet(99, 50);
  // A centred window would cover columns 30 to 69 and miss the dot. Its left edge moves to 60,
  // giving x = 99 - 60 = 39, while the top stays at 30, giving y = 20.
  auto u = b.Uitsnede(40, 40);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Breedte(), 40);
  EXPECT_EQ(u->Hoogte(), 40);
  EXPECT_EQ(u->AantalZwart(), 1);
  EXPECT_TRUE(u->Zwart(39, 20));
}

TEST(Beeld, UitsnedeTeSmal) {
  Beeld b(100, 10);
  b.Zet(10, 0);
  b.Zet(60, 9);
  // The black spans columns 10 to 60 and rows 0 to 9, so 51 × 10 is the smallest window that holds
  // it.
  EXPECT_FALSE(b.Uitsnede(50, 10));
  EXPECT_FALSE(b.Uitsnede(51, 9));
  EXPECT_TRUE(b.Uitsnede(51, 10));
}

TEST(Beeld, UitsnedeGroterDanBeeld) {
  struct Geval {
    std::int64_t x, y;    // black dot in a 10 × 10 image
    std::int64_t w, h;    // window
    std::int64_t ux, uy;  // where the dot lands
  };
  const Geval gevallen[] = {
      {0, 0, 20, 20, 5, 5},    // centred: padding on all sides
      {9, 9, 20, 20, 14, 14},  // centred too
      {0, 0, 11, 11, 0, 0},    // (10 - 11) / 2 truncates to 0
      {9, 0, 10, 30, 9, 10},   // taller only
  };
  for (const Geval& g : gevallen) {
    Beeld b(10, 10);
    b.Zet(g.x, g.y);
    auto u = b.Uitsnede(g.w, g.h);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->AantalZwart(), 1);
    EXPECT_TRUE(u->Zwart(g.ux, g.uy)) << g.x << "," << g.y << " naar " << g.w << "×" << g.h;
  }
}

TEST(Beeld, UitsnedeVanWitIsLeegEnGecentreerd) {
  auto u = Beeld(30, 30).Uitsnede(10, 50);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Breedte(), 10);
  EXPECT_EQ(u->Hoogte(), 50);
  EXPECT_EQ(u->AantalZwart(), 0);
}

TEST(Beeld, UitsnedeHoudtHeleInhoud) {
  // Content near an edge of a window smaller than the image keeps all its dots.
  Beeld b(50, 50);
  for (int i = 0; i < 5; ++i) b.Zet(2 + i, 45 + i % 3);
  auto u = b.Uitsnede(20, 20);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->AantalZwart(), b.AantalZwart());
  EXPECT_TRUE(u->Zwart(0, 17));  // left moved to x0 = 2, top to y1 - 19 = 28
}

}  // namespace
}  // namespace kavelo::raster
