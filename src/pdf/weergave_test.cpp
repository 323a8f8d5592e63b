// The files are checked by outside readers: qpdf for the structure and
// poppler for what a viewer really draws.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/context.h"
#include "kern/proces.h"
#include "pdf/pdf.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::pdf {
namespace {

using ::testing::HasSubstr;

using proefhulp::TijdelijkeMap;

// An 8-bit grey raster as pdftoppm writes it (binary PGM).
struct Grijs {
  int breedte = 0, hoogte = 0;
  std::string punten;
  int op(int x, int y) const { return static_cast<unsigned char>(punten[static_cast<std::size_t>(y * breedte + x)]); }
};

Grijs leesPGM(const std::string& pad) {
  auto data = kern::LeesBestand(pad, 64u << 20);
  EXPECT_TRUE(data) << (data ? "" : data.error().Tekst());
  Grijs g;
  if (!data) return g;
  int maximum = 0, gelezen = 0;
  EXPECT_EQ(std::sscanf(data->c_str(), "P5 %d %d %d%n", &g.breedte, &g.hoogte, &maximum, &gelezen), 3);
  EXPECT_EQ(maximum, 255);
  g.punten = data->substr(static_cast<std::size_t>(gelezen) + 1);
  EXPECT_EQ(g.punten.size(), static_cast<std::size_t>(g.breedte * g.hoogte));
  return g;
}

void schrijf(const std::string& pad, const std::string& data) {
  std::ofstream(pad, std::ios::binary) << data;
}

kern::Afloop voer(std::vector<std::string> argv) {
  kern::Aanroep op{.argv = std::move(argv)};
  op.limiet = std::chrono::seconds(30);
  return kern::Voer(kern::Context::Achtergrond(), op);
}

// A test page of 300 × 150 pt, rendered at 72 dpi so one point is one pixel
// and pixel row r is at height 150 − r.
class PdfWeergave : public ::testing::Test {
 protected:
  void SetUp() override {
    Pagina p(300, 150);
    p.Tekst(true, "Kavelo proef", 10, 120, 16);
    p.Tekst(false, "Prijs \u20ac 12,50 (incl.) \u2013 gro\u00dfe Stra\u00dfe", 10, 100, 10);
    auto breedte = p.Streepjescode("A", 20, 20, 2, 40);
    ASSERT_TRUE(breedte);
    ASSERT_DOUBLE_EQ(*breedte, 92);
    // 2 × 2 checkerboard, black top left, stretched over 40 × 40 pt.
    ASSERT_FALSE(p.Plaatje(2, 2, std::string("\x00\xFF\xFF\x00", 4), 200, 20, 40, 40));
    Pagina tweede(100, 100);
    tweede.Tekst(false, "Tweede", 10, 50, 12);
    schrijf(map_ / "proef.pdf", Bestand({p, tweede}));
  }

  TijdelijkeMap map_{"pdf"};
};

TEST_F(PdfWeergave, QpdfVindtGeenFouten) {
  kern::Afloop a = voer({"qpdf", "--check", map_ / "proef.pdf"});
  EXPECT_FALSE(a.fout) << a.uit << a.fout_tekst;
  EXPECT_THAT(a.uit, HasSubstr("No syntax or stream encoding errors found"));
  EXPECT_THAT(a.fout_tekst, Not(HasSubstr("WARNING"))) << "qpdf repaired something";
}

TEST_F(PdfWeergave, TekstKomtTerugUitDeFontcodering) {
  kern::Afloop a = voer({"pdftotext", "-layout", map_ / "proef.pdf", "-"});
  ASSERT_FALSE(a.fout) << a.fout_tekst;
  EXPECT_THAT(a.uit, HasSubstr("Kavelo proef"));
  EXPECT_THAT(a.uit, HasSubstr("Prijs \u20ac 12,50 (incl.) \u2013 gro\u00dfe Stra\u00dfe"));
  EXPECT_THAT(a.uit, HasSubstr("Tweede"));
  EXPECT_TRUE(a.fout_tekst.empty()) << a.fout_tekst;
}

TEST_F(PdfWeergave, BalkenPlaatjeEnTekstStaanWaarZeHoren) {
  kern::Afloop a =
      voer({"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile", map_ / "proef.pdf", map_ / "pagina"});
  ASSERT_FALSE(a.fout) << a.fout_tekst;
  const Grijs g = leesPGM(map_ / "pagina.pgm");
  ASSERT_EQ(g.breedte, 300);
  ASSERT_EQ(g.hoogte, 150);

  // The bar code of "A": each module is 2 px from x = 20; rows 90 to 129.
  auto moduleZwart = [](int m) {
    auto b = Code128("A");
    int pos = 0;
    for (std::size_t i = 0; i < b->size(); ++i) {
      if (m < pos + (*b)[i]) return i % 2 == 0;
      pos += (*b)[i];
    }
    return false;
  };
  for (int rij : {91, 110, 128}) {
    for (int m = 0; m < 46; ++m) {
      const int x = 20 + 2 * m + 1;
      if (moduleZwart(m)) {
        EXPECT_LT(g.op(x, rij), 64) << "module " << m << " row " << rij;
      } else {
        EXPECT_GT(g.op(x, rij), 192) << "module " << m << " row " << rij;
      }
    }
    EXPECT_GT(g.op(17, rij), 192) << "no bar before the code";
    EXPECT_GT(g.op(114, rij), 192) << "no bar after the code";
  }
  EXPECT_GT(g.op(21, 88), 192) << "nothing above the bars";
  EXPECT_GT(g.op(21, 132), 192) << "nothing below the bars";

  // The checkerboard: top left and bottom right black.
  EXPECT_LT(g.op(210, 100), 64);
  EXPECT_GT(g.op(230, 100), 192);
  EXPECT_GT(g.op(210, 120), 192);
  EXPECT_LT(g.op(230, 120), 64);
  EXPECT_GT(g.op(250, 100), 192) << "the image ends at x = 240";

  // The bold line sits on its baseline at row 30: ink just above it, none
  // below the descender-free text, none left of x = 10.
  int inkt = 0;
  for (int y = 19; y < 30; ++y) {
    for (int x = 10; x < 120; ++x) inkt += g.op(x, y) < 128;
  }
  EXPECT_GT(inkt, 100);
  for (int y = 0; y < 150; ++y) EXPECT_GT(g.op(5, y), 192) << y;
}

}  // namespace
}  // namespace kavelo::pdf
