// A PNG document's two roads to dots, side by side on real PNG files of
// every colour type and depth: the one-page PDF through PDFium, and the
// pixels straight to dots where every pixel covers whole dots. Wherever the
// straight road is taken its image must be the PDF road's bit for bit, and
// the table says where it is taken.
#include <spng.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "printen/intern/maak.h"
#include "printen/printen.h"
#include "printtaal/lees.h"
#include "raster/plaatje.h"
#include "raster/tekenaar.h"

namespace kavelo::printen {
namespace {

kern::Context ctx() {
  return kern::Context::Achtergrond();
}

struct SpngWeg {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// How a test PNG is made.
struct Soort {
  std::uint8_t kleur = SPNG_COLOR_TYPE_GRAYSCALE;
  std::uint8_t diepte = 8;
  bool interlaced = false;
  bool gamma = false;     // with a gAMA chunk (the decoder does not apply it)
  std::int64_t rand = 0;  // pixels of white around the noise (grey 8 bit only)
};

// A w × h PNG of noise in the file's own sample format: every byte at
// random, palettes and transparency at random, so that every pixel is
// dark or light by chance.
std::string Png(const Soort& s, std::uint32_t w, std::uint32_t h, unsigned zaad) {
  std::mt19937 r(zaad);
  std::unique_ptr<spng_ctx, SpngWeg> c(spng_ctx_new(SPNG_CTX_ENCODER));
  EXPECT_EQ(spng_set_option(c.get(), SPNG_ENCODE_TO_BUFFER, 1), 0);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = s.diepte;
  ihdr.color_type = s.kleur;
  ihdr.interlace_method = s.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  EXPECT_EQ(spng_set_ihdr(c.get(), &ihdr), 0);
  if (s.kleur == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    plte.n_entries = 1u << s.diepte;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i] = {static_cast<std::uint8_t>(r()), static_cast<std::uint8_t>(r()), static_cast<std::uint8_t>(r()),
                         0};
    }
    EXPECT_EQ(spng_set_plte(c.get(), &plte), 0);
    spng_trns trns{};
    trns.n_type3_entries = plte.n_entries;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) trns.type3_alpha[i] = static_cast<std::uint8_t>(r());
    EXPECT_EQ(spng_set_trns(c.get(), &trns), 0);
  }
  if (s.gamma) {
    EXPECT_EQ(spng_set_gama(c.get(), 1 / 2.2), 0);
  }
  const int kanalen = s.kleur == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA   ? 4
                      : s.kleur == SPNG_COLOR_TYPE_TRUECOLOR       ? 3
                      : s.kleur == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                   : 1;
  const std::size_t rij = (static_cast<std::size_t>(w) * kanalen * s.diepte + 7) / 8;
  std::vector<std::uint8_t> data(rij * h);
  for (auto& b : data) b = static_cast<std::uint8_t>(r());
  if (s.rand > 0) {
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        if (x < s.rand || y < s.rand || x >= w - s.rand || y >= h - s.rand) data[y * rij + x] = 255;
      }
    }
  }
  const int e = spng_encode_image(c.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  EXPECT_EQ(e, 0) << spng_strerror(e);
  std::size_t n = 0;
  int fout = 0;
  void* buf = spng_get_png_buffer(c.get(), &n, &fout);
  std::string png(static_cast<const char*>(buf), n);
  free(buf);
  return png;
}

// mm at r dots per inch, to the nearest dot.
std::int64_t Punten(double mm, std::int64_t r) {
  return std::llround(mm / 25.4 * static_cast<double>(r));
}

TEST(PrintenPng, TweeWegenGelijk) {
  const Soort grijs1{SPNG_COLOR_TYPE_GRAYSCALE, 1}, grijs8{}, grijs16{SPNG_COLOR_TYPE_GRAYSCALE, 16};
  const Soort grijsAlfa8{SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8}, grijsAlfa16{SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16};
  const Soort rgb8{SPNG_COLOR_TYPE_TRUECOLOR, 8}, rgb16{SPNG_COLOR_TYPE_TRUECOLOR, 16};
  const Soort rgba8{SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8}, rgba16{SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16};
  const Soort palet1{SPNG_COLOR_TYPE_INDEXED, 1}, palet8{SPNG_COLOR_TYPE_INDEXED, 8};
  const Soort rgbGamma{SPNG_COLOR_TYPE_TRUECOLOR, 8, false, true};
  const Soort rgbaInterlaced{SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true};
  const Soort metRand{SPNG_COLOR_TYPE_GRAYSCALE, 8, false, false, 100};

  const raster::Maat label203{203, 799, 1199};  // 100 × 150 mm
  const raster::Maat label4x6{203, 812, 1218};
  const raster::Maat bon203{203, 576, 0};        // 80 mm roll
  const raster::Maat label300{300, 1200, 1800};  // 4 × 6 inch
  struct Geval {
    const char* naam;
    Soort soort;
    std::uint32_t w, h;
    std::int64_t r;  // the PNG's resolution (the printer's, or a whole part of it)
    raster::Maat maat;
    bool recht;
  };
  const std::vector<Geval> gevallen = {
      // A landscape sticker onto a portrait label: turned a quarter, centred
      // at (199, 299); 600 × 400 at 203 dpi lies a little inside its page.
      {"sticker rgba 8", rgba8, 600, 400, 203, label203, true},
      {"sticker grijs 8 op 4x6", grijs8, 600, 400, 203, label4x6, true},
      {"sticker staand grijs 16", grijs16, 400, 600, 203, label203, true},
      {"sticker palet 8 met transparantie", palet8, 600, 400, 203, label203, true},
      {"sticker met gamma", rgbGamma, 600, 400, 203, label4x6, true},
      {"sticker interlaced", rgbaInterlaced, 600, 400, 203, label203, true},
      {"1x1 grijs 1 bit", grijs1, 1, 1, 203, label203, true},
      {"7x3 palet 1 bit", palet1, 7, 3, 203, label203, true},
      {"7x3 op de bon", grijsAlfa8, 7, 3, 203, bon203, true},
      {"601x401 rgb 16", rgb16, 601, 401, 203, label203, true},
      {"601x401 grijs+alfa 16 op 4x6", grijsAlfa16, 601, 401, 203, label4x6, true},
      {"401x601 rgb 8 op de bon", rgb8, 401, 601, 203, bon203, true},
      // One dot wider and higher than the label: drawn from offset 0, the
      // last column and row cut off.
      {"813x1219 steekt uit", rgba16, 813, 1219, 203, label4x6, true},
      // A little too large with white margins: drawn at its own size and cut.
      {"900x1300 uitgesneden", metRand, 900, 1300, 203, label4x6, true},
      // 300 dpi: page and picture are written alike, and PDFium's product
      // lands on the page's samples.
      {"sticker op 300 dpi", rgba8, 600, 400, 300, label300, true},
      // Whole-number enlargements: the PNG at half and a quarter of the
      // printer's resolution (the latter on an 8 × 12 inch label, two
      // samples a dot).
      {"sticker 2x2", grijs8, 600, 400, 150, label300, true},
      {"sticker 4x4", rgb8, 600, 400, 75, {300, 2400, 3600}, true},
      // 30 × 40 at 203 dpi lies a rounding error outside its page both ways:
      // PDFium draws it a sample larger, which can tip a dot.
      {"30x40 buiten de pagina", grijsAlfa8, 30, 40, 203, label203, false},
      // Reduced: the PDF road.
      {"sticker op 50x25 mm", rgba8, 600, 400, 203, {203, 400, 200}, false},
      {"sticker op de bon, zwart tot de rand", rgb8, 600, 400, 203, bon203, false},
      {"A6 op 300 dpi op 4x6 op 203", grijs8, 1240, 1748, 300, label4x6, false},
  };

  raster::Tekenaar t;
  int recht = 0, langsPdf = 0;
  unsigned zaad = 1;
  for (const Geval& g : gevallen) {
    const std::string png = Png(g.soort, g.w, g.h, zaad++);
    auto pdf = pngPagina(png, g.r);
    ASSERT_TRUE(pdf.has_value()) << g.naam << ": " << pdf.error();
    auto pdfBeelden = t.PDF(ctx(), *pdf, g.maat);
    ASSERT_TRUE(pdfBeelden.has_value()) << g.naam << ": " << pdfBeelden.error();
    ASSERT_EQ(pdfBeelden->size(), 1u) << g.naam;

    auto grijs = pngGrijs(png);
    ASSERT_TRUE(grijs.has_value()) << g.naam << ": " << grijs.error();
    const auto b = raster::Rechtstreeks(*grijs, pngMaten(grijs->Breedte, grijs->Hoogte, g.r), g.maat);
    EXPECT_EQ(b.has_value(), g.recht) << g.naam;
    if (!b) {
      ++langsPdf;
      continue;
    }
    ++recht;
    const raster::Beeld& pdfBeeld = (*pdfBeelden)[0];
    EXPECT_TRUE(*b == pdfBeeld) << g.naam << ": " << b->Breedte() << " × " << b->Hoogte() << " with "
                                << b->AantalZwart() << " black, the PDF road " << pdfBeeld.Breedte() << " × "
                                << pdfBeeld.Hoogte() << " with " << pdfBeeld.AantalZwart();
    // An image without the picture cannot pass for it.
    const bool donker = std::ranges::any_of(grijs->Punten, [](char c) { return static_cast<std::uint8_t>(c) < 128; });
    EXPECT_EQ(b->AantalZwart() > 0, donker) << g.naam;
  }
  EXPECT_GT(recht, 0);
  EXPECT_GT(langsPdf, 0);
}

// The number after `na` in the PDF's text, read as a float.
float GetalNa(std::string_view tekst, std::string_view na) {
  const auto i = tekst.find(na);
  if (i == std::string_view::npos) return -1;
  float v = -1;
  std::from_chars(tekst.data() + i + na.size(), tekst.data() + tekst.size(), v);
  return v;
}

TEST(PrintenPng, MatenZijnWatDePaginaZegt) {
  // pngMaten must give the numbers the PDF states (its page box and the
  // picture's placement), or the straight road judges another page.
  for (std::int64_t r : {72, 96, 150, 152, 180, 203, 300, 406, 600}) {
    for (std::int64_t w : {1, 3, 7, 30, 400, 599, 600, 601, 813, 1219, 4999}) {
      const std::int64_t h = w % 7 + 2 * w / 3 + 1;
      const std::string pdf =
          pngPagina(raster::Grijs{w, h, std::string(static_cast<std::size_t>(w * h), '\x80')}, r).value();
      const raster::PlaatjePagina m = pngMaten(w, h, r);
      const auto box = pdf.find("/MediaBox [0 0 ");
      ASSERT_NE(box, std::string::npos);
      const std::string_view rest = std::string_view(pdf).substr(box + 15);
      EXPECT_EQ(GetalNa(pdf, "/MediaBox [0 0 "), m.Breedte) << w << " at " << r;
      EXPECT_EQ(GetalNa(rest.substr(rest.find(' ')), " "), m.Hoogte) << h << " at " << r;
      const auto q = pdf.find("stream\nq ");
      ASSERT_NE(q, std::string::npos);
      EXPECT_EQ(GetalNa(pdf, "stream\nq "), m.PlaatjeBreedte) << w << " at " << r;
      EXPECT_EQ(GetalNa(std::string_view(pdf).substr(q), " 0 0 "), m.PlaatjeHoogte) << h << " at " << r;
    }
  }
}

TEST(PrintenPng, MaakTekentZonderPdfiumWaarHetKan) {
  // A ZPL label printer on a raw queue (nothing is asked of a printer).
  printers::Printer p;
  p.Sleutel = "cups:Zebra";
  p.Taal = "zpl";
  p.Soort = "label";
  p.Wachtrij = "Zebra";
  p.DPI = 203;
  p.BreedteMM = 100;
  p.HoogteMM = 150;
  // A rasteriser whose start is seen: its preparation runs, and fails, on
  // the first document it draws.
  Stuurder s;
  s.Tekenaar = std::make_shared<raster::Tekenaar>();
  s.Tekenaar->Cache = "/bestaat/niet/kavelo";
  int gestart = 0;
  s.Tekenaar->Vertaal = [&](const kern::Context&) {
    ++gestart;
    return kern::Fout::Nieuw("exit status 1: niet nodig");
  };

  const std::string sticker = Png({SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8}, 600, 400, 77);
  auto recht = s.Maak(ctx(), p, {"sticker", "png", sticker, 2});
  ASSERT_TRUE(recht.has_value()) << recht.error();
  EXPECT_EQ(recht->Route, "lp-ruw");
  EXPECT_EQ(gestart, 0) << "the sticker went through PDFium";
  // The same dots as the PDF road gives.
  auto gelezen = printtaal::Lees("zpl", recht->Document.Inhoud);
  ASSERT_TRUE(gelezen.has_value()) << gelezen.error();
  ASSERT_EQ(gelezen->Beelden.size(), 1u);
  raster::Tekenaar eigen;
  auto langsPdf = eigen.PDF(ctx(), pngPagina(sticker, 203).value(), {203, Punten(100, 203), Punten(150, 203)});
  ASSERT_TRUE(langsPdf.has_value()) << langsPdf.error();
  EXPECT_TRUE(gelezen->Beelden[0] == (*langsPdf)[0]);

  // Onto a 50 × 25 mm label the sticker is reduced: through PDFium.
  p.BreedteMM = 50;
  p.HoogteMM = 25;
  auto verkleind = s.Maak(ctx(), p, {"sticker", "png", sticker, 1});
  ASSERT_TRUE(verkleind.has_value()) << verkleind.error();
  EXPECT_EQ(gestart, 1);

  // A cancelled job takes the PDF road, which gives the context's error.
  p.BreedteMM = 100;
  p.HoogteMM = 150;
  auto [gestopt, stop] = kern::MetAnnuleren(ctx());
  stop();
  auto af = s.Maak(gestopt, p, {"sticker", "png", sticker, 1});
  ASSERT_FALSE(af.has_value());
  EXPECT_EQ(af.error().Tekst(), "Het document omzetten naar Zebra-taal lukte niet.") << af.error();
  EXPECT_TRUE(af.error().Oorzaak().Is(kern::FoutGeannuleerd())) << af.error().Oorzaak();
}

}  // namespace
}  // namespace kavelo::printen
