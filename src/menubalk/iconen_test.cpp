#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spng.h>

#include "menubalk/statusitem.h"

namespace kavelo::menubalk {
namespace {

struct Rgba {
  int r, g, b, a;
};

// Decodes a built-in image to 32 x 32 RGBA.
std::vector<std::uint8_t> lees(Beeld b, std::uint32_t& breedte, std::uint32_t& hoogte) {
  const auto png = Png(b);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  std::vector<std::uint8_t> uit;
  std::size_t n = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) == 0) {
    uit.resize(n);
    if (spng_decode_image(ctx, uit.data(), n, SPNG_FMT_RGBA8, 0) != 0) uit.clear();
  }
  breedte = ihdr.width;
  hoogte = ihdr.height;
  spng_ctx_free(ctx);
  return uit;
}

Rgba punt(const std::vector<std::uint8_t>& px, int x, int y) {
  const auto i = static_cast<std::size_t>((y * 32 + x) * 4);
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(Iconen, ZesBeeldenVan32Bij32MetDoorzichtigheid) {
  for (int i = 0; i < kBeelden; ++i) {
    const auto b = static_cast<Beeld>(i);
    std::uint32_t w = 0, h = 0;
    const auto px = lees(b, w, h);
    ASSERT_EQ(px.size(), 32u * 32u * 4u) << Naam(b);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(punt(px, 0, 0).a, 0) << Naam(b) << ": a transparent corner";
    EXPECT_TRUE(Naam(b).starts_with("kavelo-")) << Naam(b);
  }
  EXPECT_EQ(Naam(Beeld::GewoonLicht), "kavelo-gewoon-licht");
  EXPECT_EQ(Naam(Beeld::OranjeStip), "kavelo-oranje-stip");
}

TEST(Iconen, Kleuren) {
  std::uint32_t w = 0, h = 0;
  auto is = [](Rgba c, int r, int g, int b) { return c.a == 255 && c.r == r && c.g == g && c.b == b; };
  EXPECT_TRUE(is(punt(lees(Beeld::RodeStip, w, h), 16, 16), 0xd0, 0x3b, 0x3b));
  EXPECT_TRUE(is(punt(lees(Beeld::OranjeStip, w, h), 16, 16), 0xe0, 0x95, 0x2a));
  // The mark: its frame's left edge at x = 5, black on light, white on dark;
  // the attention marks add the orange accent at the bottom right.
  EXPECT_TRUE(is(punt(lees(Beeld::GewoonLicht, w, h), 5, 16), 0, 0, 0));
  EXPECT_TRUE(is(punt(lees(Beeld::GewoonDonker, w, h), 5, 16), 255, 255, 255));
  EXPECT_TRUE(is(punt(lees(Beeld::AandachtLicht, w, h), 5, 16), 0, 0, 0));
  EXPECT_TRUE(is(punt(lees(Beeld::AandachtDonker, w, h), 5, 16), 255, 255, 255));
  EXPECT_TRUE(is(punt(lees(Beeld::AandachtLicht, w, h), 25, 25), 0xe0, 0x95, 0x2a));
  EXPECT_TRUE(is(punt(lees(Beeld::AandachtDonker, w, h), 25, 25), 0xe0, 0x95, 0x2a));
  EXPECT_EQ(punt(lees(Beeld::GewoonLicht, w, h), 25, 28).a, 0) << "no accent on the plain mark";
}

// The tray's mark is symbolic: the panel's colours draw it (the test under
// Xvfb renders it as a panel does). Here: the names and what the SVGs hold.
TEST(Iconen, SymbolischVoorHetPaneel) {
  EXPECT_EQ(SymbolischeNaam(Beeld::GewoonLicht), "kavelo-symbolic");
  EXPECT_EQ(SymbolischeNaam(Beeld::GewoonDonker), "kavelo-symbolic");
  EXPECT_EQ(SymbolischeNaam(Beeld::AandachtLicht), "kavelo-aandacht-symbolic");
  EXPECT_EQ(SymbolischeNaam(Beeld::AandachtDonker), "kavelo-aandacht-symbolic");
  EXPECT_EQ(SymbolischeNaam(Beeld::RodeStip), "");
  EXPECT_EQ(SymbolischSvg("kavelo-gewoon-licht"), "");
  for (std::string_view naam : {kSymbolisch, kAandachtSymbolisch}) {
    const std::string_view svg = SymbolischSvg(naam);
    EXPECT_TRUE(naam.ends_with("-symbolic")) << naam;
    EXPECT_TRUE(svg.starts_with("<svg ")) << naam;
    EXPECT_NE(svg.find(R"(viewBox="0 0 16 16")"), std::string_view::npos) << naam;
    // Only the attention dot takes the panel's warning colour.
    const auto warning = svg.find(R"(class="warning")");
    EXPECT_EQ(warning != std::string_view::npos, naam == kAandachtSymbolisch) << naam;
    if (warning != std::string_view::npos) {
      EXPECT_EQ(svg.find("class=", warning + 1), std::string_view::npos);
    }
  }
}

}  // namespace
}  // namespace kavelo::menubalk
