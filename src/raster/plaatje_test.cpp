// The straight road of a picture page beside PDFium: for each Vlak the dots
// copied from the pixels must be PDFium's dots bit for bit wherever the
// road is taken, and the table says where it is taken, so that a rule that
// never takes it (or takes it where PDFium's picture lies a sample off)
// fails. The pages are made as the output layer wraps a PNG document: a
// page of w × 72 / r by h × 72 / r points that the picture fills.
#include "raster/plaatje.h"

#include <charconv>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf.h"
#include "pdfium/machine.h"
#include "proefhulp/moet.h"
#include "raster/intern/plaatje.h"
#include "raster/intern/teken.h"

namespace kavelo::raster {
namespace {

kern::Context ctx() {
  return kern::Context::Achtergrond();
}

// w × h pixels of noise: every pixel dark or light at random, at any level
// on its side of 128, so that any sample PDFium takes from a neighbour can
// tip a dot.
Grijs Ruis(std::int64_t w, std::int64_t h, unsigned zaad) {
  std::mt19937 r(zaad);
  Grijs g{w, h, std::string(static_cast<std::size_t>(w * h), '\0')};
  for (char& c : g.Punten) c = static_cast<char>(r() % 2 ? r() % 128 : 128 + r() % 128);
  return g;
}

// 16 × 16 pixels with every grey level once, 0 at the top left.
Grijs Trap() {
  Grijs g{16, 16, std::string(256, '\0')};
  for (int i = 0; i < 256; ++i) g.Punten[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return g;
}

std::string PaginaVan(const Grijs& g, std::int64_t r) {
  const double b = static_cast<double>(g.Breedte) * 72 / static_cast<double>(r);
  const double h = static_cast<double>(g.Hoogte) * 72 / static_cast<double>(r);
  pdf::Pagina p(b, h);
  proefhulp::Moet(p.Plaatje(g.Breedte, g.Hoogte, g.Punten, 0, 0, b, h), "plaatje");
  return pdf::Bestand({p});
}

// The number that follows `na` in the PDF's text, read as PDFium reads it.
float GetalNa(std::string_view pdf, std::string_view na) {
  const auto i = pdf.find(na);
  EXPECT_NE(i, std::string_view::npos) << na;
  if (i == std::string_view::npos) return 0;
  float v = 0;
  const char* begin = pdf.data() + i + na.size();
  EXPECT_EQ(std::from_chars(begin, pdf.data() + pdf.size(), v).ec, std::errc{}) << na;
  return v;
}

// The sizes the page states, read from its own text.
PlaatjePagina MatenVan(std::string_view pdf) {
  PlaatjePagina m;
  m.Breedte = GetalNa(pdf, "/MediaBox [0 0 ");
  const auto box = pdf.find("/MediaBox [0 0 ");
  const auto spatie = pdf.find(' ', box + 15);
  m.Hoogte = GetalNa(pdf.substr(spatie), " ");
  m.PlaatjeBreedte = GetalNa(pdf, "stream\nq ");
  const auto q = pdf.find("stream\nq ");
  m.PlaatjeHoogte = GetalNa(pdf.substr(q), " 0 0 ");
  return m;
}

TEST(Plaatje, MatenVanDePagina) {
  // 600 px at 203 dpi: 212.80788... points, written 212.808 and 212.8079.
  const std::string pdf = PaginaVan(Ruis(600, 400, 1), 203);
  const PlaatjePagina m = MatenVan(pdf);
  EXPECT_EQ(m.Breedte, 212.808f);
  EXPECT_EQ(m.Hoogte, 141.872f);
  EXPECT_EQ(m.PlaatjeBreedte, 212.8079f);
  EXPECT_EQ(m.PlaatjeHoogte, 141.8719f);
}

TEST(Plaatje, VlakVoorVlakGelijkAanPdfium) {
  struct Geval {
    const char* naam;
    Grijs plaatje;
    std::int64_t r;  // the page's resolution: the picture is w × 72 / r points wide
    Vlak vlak;
    bool recht;  // the straight road is taken
  };
  const Grijs sticker = Ruis(600, 400, 7);
  const std::vector<Geval> gevallen = {
      // 600 × 400 at 203 dpi: written 212.808 × 141.872 points with the
      // picture at 212.8079 × 141.8719, a little inside the page both ways.
      {"sticker 1:1", sticker, 203, {812, 1218, 106, 409, 600, 400, 0}, true},
      {"sticker 90 graden", sticker, 203, {812, 1218, 206, 309, 400, 600, 1}, true},
      {"sticker 180 graden", sticker, 203, {812, 1218, 105, 410, 600, 400, 2}, true},
      {"sticker 270 graden", sticker, 203, {812, 1218, 207, 308, 400, 600, 3}, true},
      // 2000 × 1700 dots: two samples a dot; 4000 × 3200: one.
      {"sticker 2x2, 2 samples", sticker, 203, {2000, 1700, 401, 451, 1200, 800, 0}, true},
      {"sticker 2x2 gedraaid", sticker, 203, {2000, 1700, 601, 251, 800, 1200, 1}, true},
      {"sticker 4x4, 1 sample", sticker, 203, {4000, 3200, 801, 801, 2400, 1600, 0}, true},
      {"sticker 4x4, 270 graden", sticker, 203, {4000, 3200, 1201, 401, 1600, 2400, 3}, true},
      {"sticker steekt uit", sticker, 203, {598, 398, -1, -1, 600, 400, 0}, true},
      {"sticker steekt uit, 180 graden", sticker, 203, {598, 399, -2, -1, 600, 400, 2}, true},
      {"1x1", Ruis(1, 1, 2), 203, {5, 5, 2, 2, 1, 1, 0}, true},
      {"1x1 als 4x4 half erbuiten", Ruis(1, 1, 3), 203, {3, 3, -1, -2, 4, 4, 1}, true},
      {"601x401 oneven rest", Ruis(601, 401, 4), 203, {812, 1218, 105, 408, 601, 401, 0}, true},
      {"601x401 gedraaid", Ruis(601, 401, 5), 203, {812, 1218, 205, 308, 401, 601, 1}, true},
      // 104 × 63 at 203 dpi, three dots a pixel (a scale that is no power of two).
      {"3x3 per pixel", Ruis(104, 63, 6), 203, {400, 300, 44, 55, 312, 189, 0}, true},
      {"3x3 per pixel 90 graden", Ruis(104, 63, 6), 203, {400, 400, 105, 44, 189, 312, 1}, true},
      {"grijstrap 1:1", Trap(), 203, {20, 20, 2, 1, 16, 16, 0}, true},
      {"grijstrap 2x2 180 graden", Trap(), 203, {40, 40, 3, 5, 32, 32, 2}, true},
      // 7 × 5 at 203 dpi: 2.483 × 1.773 points with the picture at 2.4828 ×
      // 1.7734, so it comes out one sample taller than its page: at four
      // samples a dot that shift cannot tip a dot, at two it can.
      {"7x5 een as een sample meer", Ruis(7, 5, 8), 203, {20, 13, 3, 4, 7, 5, 0}, true},
      {"7x5 een as, 2 samples", Ruis(7, 5, 8), 203, {1800, 1800, 901, 3, 7, 5, 0}, false},
      // 30 × 40 at 203 dpi: 10.640 × 14.187 with the picture at 10.6404 ×
      // 14.1872, larger than its page both ways.
      {"30x40 beide assen een sample meer", Ruis(30, 40, 9), 203, {799, 1199, 384, 579, 30, 40, 0}, false},
      {"30x40 gedraaid", Ruis(30, 40, 9), 203, {799, 1199, 384, 579, 40, 30, 1}, false},
      // 813 × 1219 at 300 dpi: page and picture written alike (195.12 ×
      // 292.56); PDFium's product comes out one float above the box across
      // and exact along.
      {"813x1219 een as, 4 samples", Ruis(813, 1219, 10), 300, {1181, 1772, 184, 276, 813, 1219, 0}, true},
      {"813x1219 2x2, 2 samples", Ruis(813, 1219, 10), 300, {2362, 3543, 368, 552, 1626, 2438, 0}, false},
      // Not whole dots a pixel.
      {"verkleind", sticker, 203, {812, 1218, 0, 0, 300, 200, 0}, false},
      {"anderhalf", sticker, 203, {1000, 1218, 0, 0, 900, 600, 0}, false},
      {"ongelijk", sticker, 203, {1300, 1218, 0, 0, 1200, 400, 0}, false},
  };

  pdfium::Machine machine;
  ASSERT_FALSE(machine.Start(ctx()));
  int recht = 0, langsPdfium = 0;
  for (const Geval& g : gevallen) {
    const std::string pdf = PaginaVan(g.plaatje, g.r);
    kern::Uitkomst<Beeld> pdfium = kern::Mis(kern::Fout::Nieuw("niet getekend"));
    pdfium::Paginamaat paginamaat;
    ASSERT_FALSE(machine.Voer(ctx(), [&](pdfium::Sessie& s) -> kern::Fout {
      auto doc = s.Open({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
      if (!doc) return doc.error();
      auto maat = s.Maat(*doc, 0);
      if (!maat) return maat.error();
      paginamaat = *maat;
      pdfium = TekenVlak(s, *doc, 0, g.vlak);
      return {};
    })) << g.naam;
    ASSERT_TRUE(pdfium.has_value()) << g.naam << ": " << pdfium.error();
    // PDFium reads the page box as the nearest float to its text.
    const PlaatjePagina maten = MatenVan(pdf);
    EXPECT_EQ(paginamaat.breedte, maten.Breedte) << g.naam;
    EXPECT_EQ(paginamaat.hoogte, maten.Hoogte) << g.naam;

    const std::optional<Beeld> b = TekenPlaatje(g.plaatje, maten, g.vlak);
    EXPECT_EQ(b.has_value(), g.recht) << g.naam;
    if (b) {
      ++recht;
      EXPECT_TRUE(*b == *pdfium) << g.naam << ": " << b->AantalZwart() << " zwart, pdfium " << pdfium->AantalZwart();
    } else {
      ++langsPdfium;
    }
    // Where the road is refused although every pixel covers whole dots,
    // the plain copy is indeed not what PDFium draws.
    if (const std::int64_t k = PuntenPerPixel(g.plaatje, g.vlak); !b && k > 0) {
      EXPECT_FALSE(KopieerPlaatje(g.plaatje, g.vlak, k) == *pdfium) << g.naam << ": the copy would have been right";
    }
  }
  EXPECT_GT(recht, 0);
  EXPECT_GT(langsPdfium, 0);
}

TEST(Plaatje, WatDePdfWegWeigertBlijftDaar) {
  // Sizes and pictures that Tekenaar::PDF refuses (or that are no picture
  // page at all) get no answer here, so that the caller's PDF road gives
  // its own error.
  const Grijs p = Ruis(60, 40, 11);
  const PlaatjePagina goed{21.281f, 14.187f, 21.2808f, 14.1872f};
  ASSERT_TRUE(Rechtstreeks(p, goed, {203, 100, 100}).has_value());
  struct {
    const char* naam;
    Grijs plaatje;
    PlaatjePagina pagina;
    Maat maat;
  } gevallen[] = {
      {"DPI 0", p, goed, {0, 100, 100}},
      {"breedte 0", p, goed, {203, 0, 100}},
      {"te breed", p, goed, {203, 12001, 100}},
      {"negatieve hoogte", p, goed, {203, 100, -1}},
      {"pagina zonder maat", p, {0, 14.187f, 0, 14.1872f}, {203, 100, 100}},
      {"te weinig pixels", Grijs{60, 40, std::string(100, '\0')}, goed, {203, 100, 100}},
      {"geen pixels", Grijs{}, goed, {203, 100, 100}},
      // Onto a roll the page would be 0 dots long.
      {"pagina van 0 lang", p, {21.281f, 0.0001f, 21.2808f, 0.0001f}, {203, 100, 0}},
  };
  for (const auto& g : gevallen) EXPECT_FALSE(Rechtstreeks(g.plaatje, g.pagina, g.maat).has_value()) << g.naam;
  // A picture of no size or no number lies nowhere on its page.
  const float nan = std::numeric_limits<float>::quiet_NaN(), oneindig = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Langs(1, 0, 0, 4, +1), Ligt::Anders);
  EXPECT_EQ(Langs(nan, 1, 0, 4, +1), Ligt::Anders);
  EXPECT_EQ(Langs(oneindig, 1, 0, 4, -1), Ligt::Anders);
  EXPECT_FALSE(Rechtstreeks(p, {21.281f, 14.187f, nan, 14.1872f}, {203, 100, 100}).has_value());
}

// The outline of PDFium's picture along one axis of a bitmap strip: true
// when every sample of the page box shows pixel (t - begin) / kg of a
// picture whose pixels alternate dark and light, and nothing lies outside.
bool OpDeBox(const pdfium::GrijsVlak& v, bool langsX, std::int64_t begin, std::int64_t n, std::int64_t kg,
             bool omgekeerd) {
  const std::int64_t lengte = langsX ? v.breedte : v.hoogte;
  for (std::int64_t t = 0; t < lengte; ++t) {
    const std::uint8_t s = langsX ? v.data[t] : v.data[t * v.stride];
    int verwacht = 255;
    if (t >= begin && t < begin + n * kg) {
      std::int64_t i = (t - begin) / kg;
      if (omgekeerd) i = n - 1 - i;
      verwacht = i % 2 ? 0 : 255;
    }
    if (s != verwacht) return false;
  }
  return true;
}

TEST(Plaatje, LangsVoorspeltPdfium) {
  // Thousands of page sizes, resolutions, turns, scales and positions, each
  // drawn by PDFium into a strip one sample thin: where Langs says the
  // picture lies exactly on the page's samples, PDFium must draw it there,
  // and where Langs says otherwise PDFium must not (pictures of 1 or 2
  // pixels can shift without showing it, so they count only one way).
  std::mt19937 r(21);
  pdfium::Machine machine;
  ASSERT_FALSE(machine.Start(ctx()));
  int precies = 0, anders = 0, fout = 0;
  std::string eersteFout;
  ASSERT_FALSE(machine.Voer(ctx(), [&](pdfium::Sessie& s) -> kern::Fout {
    for (int n = 0; n < 3000; ++n) {
      const std::int64_t resoluties[] = {203, 300, 600, 152, 406, 200, 180, 1200, 96, 72};
      const std::int64_t dpi = resoluties[r() % 10];
      const std::int64_t schalen[] = {1, 1, 1, 2, 3, 4};
      std::int64_t k = schalen[r() % 6];
      if (dpi % k != 0) k = 1;
      const std::int64_t g = std::int64_t{1} << (r() % 3), kg = k * g;
      const int draai = static_cast<int>(r() % 4);
      const std::int64_t lang = 1 + r() % (r() % 3 == 0 ? 3000 : 300);
      const bool langsX = r() % 2 == 0;
      // The picture's axis that lies along the strip, and across it 2 pixels.
      const bool plaatjeX = draai % 2 == 0 ? langsX : !langsX;
      Grijs p{plaatjeX ? lang : 2, plaatjeX ? 2 : lang, {}};
      p.Punten.assign(static_cast<std::size_t>(p.Breedte * p.Hoogte), '\xff');
      for (std::int64_t j = 0; j < p.Hoogte; ++j) {
        for (std::int64_t i = 0; i < p.Breedte; ++i) {
          if ((plaatjeX ? i : j) % 2) p.Punten[static_cast<std::size_t>(j * p.Breedte + i)] = '\0';
        }
      }
      const std::string pdf = PaginaVan(p, dpi / k);
      const PlaatjePagina m = MatenVan(pdf);
      const std::int64_t begin = static_cast<std::int64_t>(r() % 3000), l = lang * kg;
      auto doc = s.Open({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
      if (!doc) return doc.error();
      const int strook = static_cast<int>(begin + l + 8);
      auto bmp = langsX ? s.MaakBitmap(strook, 1) : s.MaakBitmap(1, strook);
      if (!bmp) return bmp.error();
      if (kern::Fout f = s.Vul(*bmp, 0, 0, bmp->Breedte(), bmp->Hoogte(), 0xFFFFFFFF)) return f;
      const int dwars = static_cast<int>(2 * kg), midden = static_cast<int>(-kg);
      const pdfium::Plaatsing plek =
          langsX ? pdfium::Plaatsing{static_cast<int>(begin), midden, static_cast<int>(l), dwars, draai}
                 : pdfium::Plaatsing{midden, static_cast<int>(begin), dwars, static_cast<int>(l), draai};
      if (kern::Fout f = s.Teken(*bmp, *doc, 0, plek, 0x7809)) return f;
      auto vlak = s.Lees(*bmp);
      if (!vlak) return vlak.error();
      // The picture's pixels run against the strip where the turn flips them.
      const bool omgekeerd = langsX ? (draai == 1 || draai == 2) : (draai == 2 || draai == 3);
      const bool pdfiumPrecies = OpDeBox(*vlak, langsX, begin, lang, kg, omgekeerd);
      // Langs as TekenPlaatje asks it for this axis and turn.
      const float plaatje = plaatjeX ? m.PlaatjeBreedte : m.PlaatjeHoogte;
      const float pagina = plaatjeX ? m.Breedte : m.Hoogte;
      const bool vooruit = langsX ? draai <= 1 : (draai == 1 || draai == 2);
      const Ligt ligt = vooruit ? Langs(plaatje, pagina, begin, l, +1) : Langs(plaatje, pagina, begin + l, l, -1);
      const bool klopt = ligt == Ligt::Precies ? pdfiumPrecies : (!pdfiumPrecies || lang <= 2);
      ++(ligt == Ligt::Precies ? precies : anders);
      if (!klopt && fout++ == 0) {
        eersteFout = fmt::format("{} px at {} dpi, {} dots a pixel, {} samples a dot, turn {}, {} from {}: Langs {}",
                                 lang, dpi / k, k, g, draai, langsX ? "x" : "y", begin, static_cast<int>(ligt));
      }
    }
    return {};
  }));
  EXPECT_EQ(fout, 0) << eersteFout;
  // Both answers occur often: neither rule could pass by never saying it.
  EXPECT_GT(precies, 1000);
  EXPECT_GT(anders, 200);
}

}  // namespace
}  // namespace kavelo::raster
