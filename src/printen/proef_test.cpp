// The test page for each kind of printer: its size, a PDF that qpdf finds
// sound, and, converted into the printer's language and read back, a
// border, the text lines and a bar code that a decoder reads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "kern/proces.h"
#include "peers/peers.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"
#include "printtaal/lees.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::printen {
namespace {

using printers::Printer;

Printer Soort(std::string taal, std::string soort, int breedte = 0, int hoogte = 0, int dpi = 0) {
  Printer p;
  p.Sleutel = "cups:Proef";
  p.Naam = "Balie";
  p.Wachtrij = "Proef";
  p.Papier = "Label 100 × 150 mm";
  p.Taal = std::move(taal);
  p.Soort = std::move(soort);
  p.BreedteMM = breedte;
  p.HoogteMM = hoogte;
  p.DPI = dpi;
  return p;
}

// The page size in mm from the PDF's MediaBox.
std::pair<double, double> PaginaMM(const std::string& pdf) {
  const std::size_t i = pdf.find("/MediaBox [0 0 ");
  if (i == std::string::npos) return {0, 0};
  double b = 0, h = 0;
  std::sscanf(pdf.c_str() + i, "/MediaBox [0 0 %lf %lf]", &b, &h);
  return {b / 72 * 25.4, h / 72 * 25.4};
}

class Proefpagina : public ::testing::Test {
 protected:
  std::string Bestand(const std::string& naam, const std::string& inhoud) {
    const std::string pad = map_ / naam;
    std::ofstream(pad, std::ios::binary) << inhoud;
    return pad;
  }
  // qpdf's verdict on the file.
  void Gezond(const std::string& pdf, const std::string& naam) {
    kern::Afloop a = kern::Voer(kern::Context::Achtergrond(),
                                {.argv = {"qpdf", "--check", Bestand(naam + ".pdf", pdf)}, .samen = true});
    EXPECT_FALSE(a.fout) << naam << ": " << a.uit;
    EXPECT_NE(a.uit.find("No syntax or stream encoding errors found"), std::string::npos) << naam << ": " << a.uit;
  }
  // What zbarimg reads in the image.
  std::string Lees(const raster::Beeld& b, const std::string& naam) {
    auto png = b.PNG();
    EXPECT_TRUE(png) << png.error();
    if (!png) return "";
    kern::Afloop a =
        kern::Voer(kern::Context::Achtergrond(), {.argv = {"zbarimg", "-q", "--raw", Bestand(naam + ".png", *png)}});
    return std::string(a.uit.substr(0, a.uit.find_last_not_of('\n') + 1));
  }

  proefhulp::TijdelijkeMap map_{"proef"};
  Stuurder s;
  const kern::Context ctx = kern::Context::Achtergrond();
  const kern::Tijd tijd = kern::Tijd::VanUnix(1796570700);  // 2026-12-06 15:25 UTC
};

TEST_F(Proefpagina, MatenPerPrinter) {
  struct Geval {
    const char* naam;
    Printer printer;
    double breedte, hoogte;  // mm
    bool code;               // with bar code
  } gevallen[] = {
      {"zebra 100x150 203 dpi", Soort("zpl", "label", 100, 150, 203), 99.97, 150.02, true},
      {"bon 58 mm", Soort("escpos", "bon", 58, 0, 203), 48.05, 76.88, true},
      {"bon 80 mm", Soort("escpos", "bon", 80, 0, 203), 72.07, 110, true},
      {"a4", Soort("pdf", "a4"), 210, 297, true},
      {"pdf-bon zonder maat", Soort("pdf", "bon"), 80, 110, true},
      {"pdf-label zonder maat", Soort("pdf", "label"), 100, 150, true},
      {"pdf-etiket zonder maat", Soort("pdf", "etiket"), 62, 100, true},
      // Too short for the bar code inside the border: without it.
      {"pdf-etiket 62x29", Soort("pdf", "etiket", 62, 29), 62, 29, false},
  };
  for (const Geval& g : gevallen) {
    auto d = s.Proef(ctx, g.printer, "Kassa-1", tijd);
    ASSERT_TRUE(d) << g.naam << ": " << d.error();
    EXPECT_EQ(d->Titel, "Proefafdruk Morvan Kavelo") << g.naam;
    EXPECT_EQ(d->Formaat, "pdf") << g.naam;
    EXPECT_EQ(d->Aantal, 1) << g.naam;
    const auto [b, h] = PaginaMM(d->Inhoud);
    EXPECT_NEAR(b, g.breedte, 0.01) << g.naam;
    EXPECT_NEAR(h, g.hoogte, 0.01) << g.naam;
    EXPECT_EQ(d->Inhoud.find(" re f\n") != std::string::npos, g.code) << g.naam;
    Gezond(d->Inhoud, g.naam);
  }
}

TEST_F(Proefpagina, LabelVan203DpiPreciesGetekend) {
  auto d = s.Proef(ctx, Soort("zpl", "label", 100, 150, 203), "Kassa-1", tijd);
  ASSERT_TRUE(d) << d.error();
  const std::string& pdf = d->Inhoud;
  const double s9997 = 799.0 / 203 * 25.4 / 100;  // s, just below 1
  // Border: inset 3 mm × s, line width 1.4 × s.
  const double i = 3 * s9997 * 72 / 25.4;
  EXPECT_NE(pdf.find(fmt::format("q {:.3f} w {:.3f} {:.3f} ", 1.4 * s9997, i, i)), std::string::npos);
  EXPECT_NE(pdf.find(fmt::format("/F2 {:.2f} Tf", 20 * s9997)), std::string::npos) << "titel";
  EXPECT_NE(pdf.find(fmt::format("/F1 {:.2f} Tf", 9.5 * s9997)), std::string::npos) << "tekst";
  EXPECT_NE(pdf.find("(Morvan Kavelo) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("(Proefafdruk) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("(Printer: Balie) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("(Computer: Kassa-1) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("(MORVAN-PROEF) Tj"), std::string::npos);
  // Bars of 2 dots (2 × 72/203 pt), 15 mm high.
  EXPECT_NE(pdf.find(fmt::format("{:.4f} {:.4f} re f", 2 * 2 * 72.0 / 203, 15 * 72 / 25.4)), std::string::npos)
      << "de eerste balk is 2 modules breed";
}

TEST_F(Proefpagina, TijdInLokaleTijd) {
  setenv("TZ", "Europe/Amsterdam", 1);
  tzset();
  auto d = s.Proef(ctx, Soort("pdf", "a4"), "Kassa-1", tijd);
  unsetenv("TZ");
  tzset();
  ASSERT_TRUE(d);
  EXPECT_NE(d->Inhoud.find("(Tijd: 06-12-2026 16:25) Tj"), std::string::npos);
}

TEST_F(Proefpagina, NaarZPLEnTerugGelezen) {
  struct Geval {
    const char* naam;
    Printer printer;
  } gevallen[] = {
      {"label", Soort("zpl", "label", 100, 150, 203)},
      {"bon-80", Soort("escpos", "bon", 80, 0, 203)},
  };
  for (const Geval& g : gevallen) {
    auto d = s.Proef(ctx, g.printer, "Kassa-1", tijd);
    ASSERT_TRUE(d) << g.naam << ": " << d.error();
    auto gemaakt = s.Maak(ctx, g.printer, *d);
    ASSERT_TRUE(gemaakt) << g.naam << ": " << gemaakt.error();
    auto gelezen = printtaal::Lees(g.printer.Taal, gemaakt->Document.Inhoud);
    ASSERT_TRUE(gelezen) << g.naam << ": " << gelezen.error();
    ASSERT_EQ(gelezen->Beelden.size(), 1u) << g.naam;
    const raster::Beeld& b = gelezen->Beelden[0];

    // The border: long runs of black along the inset on all four sides.
    const std::int64_t inzet = std::llround(std::max(3 * g.printer.BreedteMM / 100.0, 2.5) / 25.4 * 203);
    const auto zwartInRij = [&](std::int64_t y) {
      std::int64_t n = 0;
      for (std::int64_t x = 0; x < b.Breedte(); ++x) n += b.Zwart(x, y);
      return n;
    };
    const auto zwartInKolom = [&](std::int64_t x) {
      std::int64_t n = 0;
      for (std::int64_t y = 0; y < b.Hoogte(); ++y) n += b.Zwart(x, y);
      return n;
    };
    const auto randRij = [&](std::int64_t y0) {
      std::int64_t m = 0;
      for (std::int64_t y = y0 - 3; y <= y0 + 3; ++y) m = std::max(m, zwartInRij(y));
      return m;
    };
    const auto randKolom = [&](std::int64_t x0) {
      std::int64_t m = 0;
      for (std::int64_t x = x0 - 3; x <= x0 + 3; ++x) m = std::max(m, zwartInKolom(x));
      return m;
    };
    const std::int64_t breed = b.Breedte() - 2 * inzet, hoog = b.Hoogte() - 2 * inzet;
    EXPECT_GE(randRij(inzet), breed * 9 / 10) << g.naam << ": rand boven";
    EXPECT_GE(randRij(b.Hoogte() - 1 - inzet), breed * 9 / 10) << g.naam << ": rand onder";
    EXPECT_GE(randKolom(inzet), hoog * 9 / 10) << g.naam << ": rand links";
    EXPECT_GE(randKolom(b.Breedte() - 1 - inzet), hoog * 9 / 10) << g.naam << ": rand rechts";

    // The text lines: separate bands of ink inside the border, above the
    // bar code: title, subtitle, the rule and the four lines at least.
    int banden = 0;
    bool inBand = false;
    for (std::int64_t y = inzet + 5; y < b.Hoogte() - inzet - 5; ++y) {
      std::int64_t n = 0;
      for (std::int64_t x = inzet + 5; x < b.Breedte() - inzet - 5; ++x) n += b.Zwart(x, y);
      if (n > 0 && !inBand) ++banden;
      inBand = n > 0;
    }
    EXPECT_GE(banden, 7) << g.naam;

    EXPECT_EQ(Lees(b, g.naam), "MORVAN-PROEF") << g.naam;
  }
}

TEST_F(Proefpagina, SmalLabelKortereCodeOfGeen) {
  // Where "MORVAN-PROEF" (167 modules of 2 dots, 42 mm) is wider than the
  // text, "PROEF": a 40 mm label, and the 58 mm receipt (text 37 mm wide).
  for (const Printer& p : {Soort("zpl", "label", 40, 60, 203), Soort("escpos", "bon", 58, 0, 203)}) {
    auto smal = s.Proef(ctx, p, "Kassa-1", tijd);
    ASSERT_TRUE(smal) << p.Taal << ": " << smal.error();
    EXPECT_NE(smal->Inhoud.find("(PROEF) Tj"), std::string::npos) << p.Taal;
    EXPECT_EQ(smal->Inhoud.find("(MORVAN-PROEF) Tj"), std::string::npos) << p.Taal;
    auto gemaakt = s.Maak(ctx, p, *smal);
    ASSERT_TRUE(gemaakt) << gemaakt.error();
    auto gelezen = printtaal::Lees(p.Taal, gemaakt->Document.Inhoud);
    ASSERT_TRUE(gelezen) << gelezen.error();
    EXPECT_EQ(Lees(gelezen->Beelden.at(0), "smal-" + p.Taal), "PROEF") << p.Taal;
  }

  // A label too short to hold the bar code inside its border (40 × 30 mm)
  // gets the page without it rather than a code drawn off the page.
  auto kort = s.Proef(ctx, Soort("zpl", "label", 40, 30, 203), "Kassa-1", tijd);
  ASSERT_TRUE(kort) << kort.error();
  EXPECT_EQ(kort->Inhoud.find(" re f\n"), std::string::npos);
  Gezond(kort->Inhoud, "kort");

  // 20 mm: even "PROEF" is wider than the text: no bar code at all.
  auto heelSmal = s.Proef(ctx, Soort("zpl", "label", 20, 30, 203), "Kassa-1", tijd);
  ASSERT_TRUE(heelSmal) << heelSmal.error();
  EXPECT_EQ(heelSmal->Inhoud.find(" re f\n"), std::string::npos);
  EXPECT_EQ(heelSmal->Inhoud.find("PROEF) Tj"), std::string::npos);
  EXPECT_NE(heelSmal->Inhoud.find("(Morvan Kavelo) Tj"), std::string::npos);
  EXPECT_NE(heelSmal->Inhoud.find("q 1.000 w"), std::string::npos) << "rand van 1 pt";
  Gezond(heelSmal->Inhoud, "heel-smal");
}

TEST_F(Proefpagina, OnbekendeTaalWeigert) {
  auto d = s.Proef(ctx, Soort("onbekend", "onbekend"), "Kassa-1", tijd);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().Als<Weigering>(), nullptr);
  EXPECT_EQ(d.error().Tekst(),
            "Een proefafdruk voor een printer in de taal van deze printer kan de kavelo niet maken.");
  Printer metDriver = Soort("onbekend", "a4");
  metDriver.Stuurprogramma = true;
  EXPECT_TRUE(s.Proef(ctx, metDriver, "Kassa-1", tijd)) << "een driver neemt pdf";
}

}  // namespace
}  // namespace kavelo::printen
