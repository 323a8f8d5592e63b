// The rasteriser with PDFium: real PDFs made here with the PDF writer
// (rectangles, text, bar codes, images, turned and odd-sized pages) and
// hand-made broken ones, checked dot by dot where the geometry is exact.
#include "raster/tekenaar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/tijd.h"
#include "pdf/pdf.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::raster {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double kMM = 72 / 25.4;     // points per millimetre
constexpr double kPunt = 72.0 / 203;  // points per dot at 203 dpi
const Maat kLabel{203, 812, 1218};    // 4 × 6 inch at 203 dpi

kern::Context ctx() {
  return kern::Context::Achtergrond();
}

// A black rectangle in points (lower left corner x, y).
void Blok(pdf::Pagina& p, double x, double y, double b, double h) {
  ASSERT_FALSE(p.Plaatje(1, 1, std::string(1, '\0'), x, y, b, h));
}

std::string PdfVan(const std::vector<pdf::Pagina>& paginas) {
  return pdf::Bestand(paginas);
}

// The error of a result, empty when there is none.
template <class T>
kern::Fout FoutVan(const kern::Uitkomst<T>& u) {
  return u ? kern::Fout{} : u.error();
}

std::vector<Beeld> Teken(Tekenaar& t, const std::string& pdf, Maat m) {
  auto b = t.PDF(ctx(), pdf, m);
  EXPECT_TRUE(b.has_value()) << b.error();
  return b.value_or(std::vector<Beeld>{});
}

TEST(Tekenaar, A4OpLabelGeschaaldEnGecentreerd) {
  pdf::Pagina a4(595, 842);
  Blok(a4, 0, 0, 595, 842);
  Tekenaar t;
  auto b = Teken(t, PdfVan({a4}), kLabel);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].Breedte(), 812);
  EXPECT_EQ(b[0].Hoogte(), 1218);
  // 812 × 1149 at (0, 34).
  EXPECT_EQ(b[0].ZwartVak(), (Vak{0, 811, 34, 1182}));
  EXPECT_EQ(b[0].AantalZwart(), 812 * 1149);
}

TEST(Tekenaar, LabelOpNatuurlijkeMaat) {
  pdf::Pagina p(100 * kMM, 150 * kMM);
  Blok(p, 0, 0, 100 * kMM, 150 * kMM);
  Tekenaar t;
  auto b = Teken(t, PdfVan({p}), kLabel);
  ASSERT_EQ(b.size(), 1u);
  // 799 × 1199 at (6, 9).
  EXPECT_EQ(b[0].ZwartVak(), (Vak{6, 804, 9, 1207}));
  EXPECT_EQ(b[0].AantalZwart(), 799 * 1199);
}

TEST(Tekenaar, LiggendePaginaWordtRechtsomGedraaid) {
  // 300 × 200 points with a black square of 50 points in its top left corner.
  pdf::Pagina p(300, 200);
  Blok(p, 0, 150, 50, 50);
  Tekenaar t;
  auto b = Teken(t, PdfVan({p}), kLabel);
  ASSERT_EQ(b.size(), 1u);
  // Turned: 564 × 846 dots at (124, 186); the top left corner went to the
  // top right.
  const Vak v = b[0].ZwartVak();
  EXPECT_NEAR(v.X1, 124 + 564 - 1, 1) << v;
  EXPECT_NEAR(v.X0, 124 + 564 - 141, 1) << v;
  EXPECT_NEAR(v.Y0, 186, 1) << v;
  EXPECT_NEAR(v.Y1, 186 + 141 - 1, 1) << v;

  // A square page keeps its orientation: the corner stays top left.
  pdf::Pagina vierkant(300, 300);
  Blok(vierkant, 0, 250, 50, 50);
  auto v2 = Teken(t, PdfVan({vierkant}), kLabel);
  ASSERT_EQ(v2.size(), 1u);
  const Vak w = v2[0].ZwartVak();
  EXPECT_NEAR(w.X0, 0, 1) << w;  // 846 dots wide: cut to 812 around the black corner
  EXPECT_NEAR(w.Y0, (1218 - 846) / 2, 1) << w;
}

TEST(Tekenaar, StreepjescodeOpDePunt) {
  // A 4 × 6 inch page is exactly 812 × 1218 dots: modules of 2 dots land on
  // whole dots, so every bar and space must have its exact width.
  pdf::Pagina p(812 * kPunt, 1218 * kPunt);
  auto breed = p.Streepjescode("KAVELO-1", 40 * kPunt, 600 * kPunt, 2 * kPunt, 200 * kPunt);
  ASSERT_TRUE(breed.has_value()) << breed.error();
  auto breedtes = pdf::Code128("KAVELO-1");
  ASSERT_TRUE(breedtes.has_value());
  Tekenaar t;
  auto b = Teken(t, PdfVan({p}), kLabel);
  ASSERT_EQ(b.size(), 1u);
  // The row through the middle of the bars (y from the top).
  const std::int64_t y = 1218 - 700;
  std::int64_t x = 40;
  for (std::size_t i = 0; i < breedtes->size(); ++i) {
    const bool balk = i % 2 == 0;
    for (int k = 0; k < 2 * (*breedtes)[i]; ++k, ++x)
      ASSERT_EQ(b[0].Zwart(x, y), balk) << "element " << i << " x " << x;
  }
  EXPECT_FALSE(b[0].Zwart(39, y));
  EXPECT_FALSE(b[0].Zwart(x, y));
  const Vak v = b[0].ZwartVak();
  EXPECT_EQ(v, (Vak{40, x - 1, 1218 - 800, 1218 - 600 - 1}));
}

TEST(Tekenaar, PlaatjeEenPixelPerPunt) {
  // One image pixel per dot: the dots must be the pixels exactly.
  const int bw = 100, bh = 60;
  std::string grijs(bw * bh, '\xff');
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      if ((x * y + x / 3) % 3 == 0) grijs[static_cast<std::size_t>(y * bw + x)] = 0;
    }
  }
  pdf::Pagina p(bw * kPunt, bh * kPunt);
  ASSERT_FALSE(p.Plaatje(bw, bh, grijs, 0, 0, bw * kPunt, bh * kPunt));
  Tekenaar t;
  auto b = Teken(t, PdfVan({p}), {203, bw, bh});
  ASSERT_EQ(b.size(), 1u);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      ASSERT_EQ(b[0].Zwart(x, y), grijs[static_cast<std::size_t>(y * bw + x)] == 0) << x << ", " << y;
    }
  }
}

TEST(Tekenaar, TekstStaatWaarHijHoort) {
  pdf::Pagina p(812 * kPunt, 1218 * kPunt);
  p.Tekst(true, "KAVELO", 100 * kPunt, 1218 * kPunt - 300 * kPunt, 30);
  Tekenaar t;
  auto b = Teken(t, PdfVan({p}), kLabel);
  ASSERT_EQ(b.size(), 1u);
  const Vak v = b[0].ZwartVak();
  // Capitals of 30 points are some 60 dots high above the baseline at row 300.
  EXPECT_GE(v.X0, 100) << v;  // the K's own side bearing
  EXPECT_LE(v.X0, 112) << v;
  EXPECT_NEAR(v.Y1, 299, 2) << v;
  EXPECT_GT(v.Y0, 300 - 70) << v;
  EXPECT_LT(v.Y0, 300 - 50) << v;
  EXPECT_GT(v.X1, 100 + 200) << v;  // six bold capitals
  EXPECT_GT(b[0].AantalZwart(), 2000);
}

TEST(Tekenaar, DoorlopendeRolVolgtDePagina) {
  pdf::Pagina bon(72 * kMM, 100 * kMM);
  Blok(bon, 0, 0, 72 * kMM, 100 * kMM);
  pdf::Pagina breed(400, 200);  // wider than the roll: turned
  Blok(breed, 0, 0, 400, 200);
  Tekenaar t;
  auto b = Teken(t, PdfVan({bon, breed}), {203, 576, 0});
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Breedte(), 576);
  EXPECT_EQ(b[0].Hoogte(), 799);  // round(100 mm at 203 dpi)
  EXPECT_EQ(b[0].ZwartVak(), (Vak{0, 574, 0, 798}));
  EXPECT_EQ(b[1].Breedte(), 576);
  EXPECT_EQ(b[1].Hoogte(), 1128);
  EXPECT_EQ(b[1].ZwartVak(), (Vak{6, 569, 0, 1127}));
}

TEST(Tekenaar, IetsTeGrootWordtUitgesneden) {
  // 110 × 160 mm with a mark well inside: drawn at natural size and cut,
  // so the mark keeps its size (an A4 page would be scaled).
  pdf::Pagina p(110 * kMM, 160 * kMM);
  Blok(p, 50 * kMM, 50 * kMM, 10 * kMM, 10 * kMM);
  Tekenaar t;
  auto b = Teken(t, PdfVan({p}), kLabel);
  ASSERT_EQ(b.size(), 1u);
  const Vak v = b[0].ZwartVak();
  EXPECT_NEAR(v.X1 - v.X0 + 1, 80, 1) << v;  // 10 mm at 203 dpi
  EXPECT_NEAR(v.Y1 - v.Y0 + 1, 80, 1) << v;
}

TEST(Tekenaar, VullendVultTotDeMarge) {
  // A 100 × 150 mm page with a small wide mark: enlarged until it touches
  // the 16-dot margin left and right, centred top to bottom.
  pdf::Pagina p(100 * kMM, 150 * kMM);
  Blok(p, 30 * kMM, 70 * kMM, 40 * kMM, 10 * kMM);
  pdf::Pagina leeg(100 * kMM, 150 * kMM);
  Tekenaar t;
  auto b = t.PDFVullend(ctx(), PdfVan({p, leeg}), kLabel, 16);
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_EQ(b->size(), 2u);
  const Vak v = (*b)[0].ZwartVak();
  // The box is measured at natural size, to a dot: enlarged 2.4 times,
  // that dot becomes up to 3.
  EXPECT_NEAR(v.X0, 16, 3) << v;
  EXPECT_NEAR(v.X1, 812 - 16 - 1, 3) << v;
  const std::int64_t hoog = v.Y1 - v.Y0 + 1;
  EXPECT_NEAR(hoog, 780 / 4, 2) << v;  // 40 × 10 mm keeps its shape
  EXPECT_NEAR(v.Y0, (1218 - hoog) / 2, 1) << v;
  // The blank page: the ordinary placement, blank.
  EXPECT_EQ((*b)[1].Breedte(), 812);
  EXPECT_EQ((*b)[1].Hoogte(), 1218);
  EXPECT_EQ((*b)[1].AantalZwart(), 0);
}

TEST(Tekenaar, Past) {
  pdf::Pagina label(100 * kMM, 150 * kMM), liggend(150 * kMM, 100 * kMM), a4(595, 842);
  Tekenaar t;
  struct {
    const char* naam;
    std::vector<pdf::Pagina> paginas;
    bool past;
  } gevallen[] = {
      {"label", {label, label}, true},
      {"geen pagina's", {}, true},
      {"liggend", {label, liggend}, false},
      {"A4", {a4}, false},
  };
  for (const auto& g : gevallen) {
    auto p = t.Past(ctx(), PdfVan(g.paginas), kLabel);
    ASSERT_TRUE(p.has_value()) << g.naam << ": " << p.error();
    EXPECT_EQ(*p, g.past) << g.naam;
  }
}

TEST(Tekenaar, MaatFouten) {
  const std::string pdf = PdfVan({pdf::Pagina(100, 100)});
  Tekenaar t;
  struct {
    Maat m;
    std::int64_t marge;  // -1: PDF, -2: Past, else PDFVullend with this margin
    std::string fout;
  } gevallen[] = {
      {{0, 812, 1218}, -1, "deze maat kan niet: {DPI:0 Breedte:812 Hoogte:1218}"},
      {{203, 0, 1218}, -1, "deze maat kan niet: {DPI:203 Breedte:0 Hoogte:1218}"},
      {{203, 12001, 1218}, -1, "deze maat kan niet: {DPI:203 Breedte:12001 Hoogte:1218}"},
      {{203, 812, -1}, -1, "deze maat kan niet: {DPI:203 Breedte:812 Hoogte:-1}"},
      {{203, 812, 0}, 0, "deze maat kan niet: {DPI:203 Breedte:812 Hoogte:0}"},
      {{203, 812, 1218}, 406, "deze maat kan niet: {DPI:203 Breedte:812 Hoogte:1218}"},
      {{203, 812, 12001}, 0, "deze maat kan niet: {DPI:203 Breedte:812 Hoogte:12001}"},
      {{203, 812, 1218}, INT64_MAX, "deze maat kan niet: {DPI:203 Breedte:812 Hoogte:1218}"},
      {{203, 812, 0}, -2, "deze maat kan niet: {DPI:203 Breedte:812 Hoogte:0}"},
      {{-1, 812, 1218}, -2, "deze maat kan niet: {DPI:-1 Breedte:812 Hoogte:1218}"},
  };
  for (const auto& g : gevallen) {
    kern::Fout f;
    if (g.marge == -1) {
      f = FoutVan(t.PDF(ctx(), pdf, g.m));
    } else if (g.marge == -2) {
      f = FoutVan(t.Past(ctx(), pdf, g.m));
    } else {
      f = FoutVan(t.PDFVullend(ctx(), pdf, g.m, g.marge));
    }
    EXPECT_EQ(f.Tekst(), g.fout);
  }
  // A margin just under half the width is still a size.
  EXPECT_TRUE(t.PDFVullend(ctx(), pdf, {203, 812, 1218}, 405).has_value());
}

TEST(Tekenaar, DocumentFouten) {
  Tekenaar t;
  auto geen = t.PDF(ctx(), PdfVan({}), kLabel);
  ASSERT_FALSE(geen.has_value());
  EXPECT_EQ(geen.error().Tekst(), "de pdf heeft geen pagina's");
  EXPECT_EQ(FoutVan(t.PDFVullend(ctx(), PdfVan({}), kLabel, 0)).Tekst(), "de pdf heeft geen pagina's");

  auto onzin = t.PDF(ctx(), "dit is geen pdf", kLabel);
  ASSERT_FALSE(onzin.has_value());
  EXPECT_THAT(onzin.error().Tekst(), StartsWith("de pdf is niet te lezen: pdfium-fout 3"));
  EXPECT_THAT(FoutVan(t.Past(ctx(), "", kLabel)).Tekst(), StartsWith("de pdf is niet te lezen: "));

  // Page 2 of 3 becomes longer than 12000 dots on a roll.
  pdf::Pagina kort(200, 200), lang(100, 30000);
  auto twee = t.PDF(ctx(), PdfVan({kort, lang, kort}), {203, 576, 0});
  ASSERT_FALSE(twee.has_value());
  EXPECT_EQ(twee.error().Tekst(), "pagina 2: de pagina wordt 84583 punten lang; dat kan niet");

  auto [gestopt, stop] = kern::MetAnnuleren(ctx());
  stop();
  auto af = t.PDF(gestopt, PdfVan({kort}), kLabel);
  ASSERT_FALSE(af.has_value());
  EXPECT_TRUE(af.error().Is(kern::FoutGeannuleerd())) << af.error();

  // After all of that the next document is drawn as usual.
  EXPECT_EQ(Teken(t, PdfVan({kort}), kLabel).size(), 1u);
}

// A PDF written by hand, for content the PDF writer never makes.
std::string RuwePdf(const std::vector<std::string>& objecten) {
  std::string uit = "%PDF-1.4\n";
  std::vector<std::size_t> plek;
  for (std::size_t i = 0; i < objecten.size(); ++i) {
    plek.push_back(uit.size());
    uit += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objecten[i]);
  }
  const std::size_t xref = uit.size();
  uit += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objecten.size() + 1);
  for (std::size_t p : plek) uit += fmt::format("{:010} 00000 n \n", p);
  uit += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objecten.size() + 1, xref);
  return uit;
}

std::string Stroom(const std::string& inhoud, const std::string& extra = "") {
  return fmt::format("<< /Length {}{} >>\nstream\n", inhoud.size(), extra) + inhoud + "\nendstream";
}

TEST(Tekenaar, VijandigePdfsEindigenInEenFout) {
  const std::string goed = PdfVan({pdf::Pagina(100 * kMM, 150 * kMM)});
  std::string diep(200000, '[');
  const std::string kringKids =
      RuwePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
  const std::string kringInhoud =
      RuwePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
               "/Resources << /XObject << /X 5 0 R >> >> >>",
               Stroom("/X Do"),
               Stroom("/X Do",
                      " /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                      "/Resources << /XObject << /X 5 0 R >> >>")});
  const std::string reus = RuwePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1e30 1e30] /Contents 4 0 R >>",
                                    Stroom("0 0 1e30 1e30 re f")});
  // An image that claims 40000 × 40000 grey pixels (1.6 GB decoded).
  const std::string groot = RuwePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                     "/Resources << /XObject << /I 5 0 R >> >> >>",
                                     Stroom("q 200 0 0 200 0 0 cm /I Do Q"),
                                     Stroom(std::string(1000, '\0'),
                                            " /Type /XObject /Subtype /Image /Width 40000 /Height 40000 "
                                            "/ColorSpace /DeviceGray /BitsPerComponent 8")});
  struct {
    const char* naam;
    std::string pdf;
  } gevallen[] = {
      {"afgebroken", goed.substr(0, goed.size() / 3)},
      {"diep genest",
       RuwePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>", Stroom(diep)})},
      {"diep genest object", RuwePdf({"<< /Type /Catalog /Pages 2 0 R /X " + diep + " >>"})},
      {"kring in de paginaboom", kringKids},
      {"kring in de inhoud", kringInhoud},
      {"reuzenpagina", reus},
      {"reuzenplaatje", groot},
  };
  Tekenaar t;
  for (const auto& g : gevallen) {
    // Whatever the answer, it comes; then a good document still works.
    auto b = t.PDF(ctx(), g.pdf, kLabel);
    if (b) {
      for (const Beeld& beeld : *b) EXPECT_EQ(beeld.Breedte(), 812) << g.naam;
    } else {
      EXPECT_FALSE(b.error().Tekst().empty()) << g.naam;
    }
    auto p = t.Past(ctx(), g.pdf, kLabel);
    if (!p) {
      EXPECT_FALSE(p.error().Tekst().empty()) << g.naam;
    }
    auto daarna = t.PDF(ctx(), goed, kLabel);
    ASSERT_TRUE(daarna.has_value()) << g.naam << ": " << daarna.error();
    EXPECT_EQ(daarna->size(), 1u) << g.naam;
  }
}

TEST(Tekenaar, BeeldBovenHetGeheugenVanPdfium) {
  // 60 MB of document and a 12000 × 12000 bitmap (144 MB) do not fit in
  // PDFium's 192 MiB together: the page fails, the next document works.
  std::string pdf = PdfVan({pdf::Pagina(100, 100)});
  pdf.insert(pdf.find("1 0 obj"), "%" + std::string(60u << 20, 'x') + "\n");
  Tekenaar t;
  auto b = t.PDF(ctx(), pdf, {203, 12000, 12000});
  ASSERT_FALSE(b.has_value());
  EXPECT_THAT(b.error().Tekst(), StartsWith("pagina 1: pdfium: geen geheugen voor een bitmap van 12000 × 12000"));
  EXPECT_EQ(Teken(t, PdfVan({pdf::Pagina(100, 100)}), kLabel).size(), 1u);
}

TEST(Tekenaar, PlaatjeTeGrootVoorHetGeheugenVanPdfiumFaalt) {
  // A picture page at one pixel a dot on a 600 dpi label, a black block in
  // its middle. From some 30 million pixels on, the bitmap still fits in
  // PDFium's memory but drawing the picture into it does not: PDFium left
  // the picture out without a word, and the label came back blank as if
  // drawn. It must fail instead, and the next document must draw.
  struct Geval {
    std::int64_t breedte, hoogte;
    const char* fout;  // "" when the page draws
  };
  const Geval gevallen[] = {
      {4000, 6000, ""},
      {4800, 7200, "pagina 1: pdfium: geen geheugen om de pagina te tekenen in een bitmap van 4800 × 7200 pixels"},
      {6000, 6000, "pagina 1: pdfium: geen geheugen om de pagina te tekenen in een bitmap van 6000 × 6000 pixels"},
  };
  Tekenaar t;
  for (const Geval& g : gevallen) {
    const std::string naam = fmt::format("{} × {}", g.breedte, g.hoogte);
    const std::int64_t x0 = g.breedte / 4, x1 = 3 * g.breedte / 4, y0 = g.hoogte / 4, y1 = 3 * g.hoogte / 4;
    std::string grijs(static_cast<std::size_t>(g.breedte * g.hoogte), '\xff');
    for (std::int64_t y = y0; y < y1; ++y) {
      std::fill(grijs.begin() + y * g.breedte + x0, grijs.begin() + y * g.breedte + x1, '\0');
    }
    const double b = static_cast<double>(g.breedte) * 72 / 600, h = static_cast<double>(g.hoogte) * 72 / 600;
    pdf::Pagina p(b, h);
    ASSERT_FALSE(p.Plaatje(g.breedte, g.hoogte, std::move(grijs), 0, 0, b, h));
    auto beelden = t.PDF(ctx(), PdfVan({p}), {600, g.breedte, g.hoogte});
    if (*g.fout == '\0') {
      ASSERT_TRUE(beelden.has_value()) << naam << ": " << beelden.error();
      ASSERT_EQ(beelden->size(), 1u) << naam;
      EXPECT_EQ((*beelden)[0].ZwartVak(), (Vak{x0, x1 - 1, y0, y1 - 1})) << naam;
      EXPECT_EQ((*beelden)[0].AantalZwart(), (x1 - x0) * (y1 - y0)) << naam;
    } else {
      ASSERT_FALSE(beelden.has_value()) << naam << ": a label of " << (*beelden)[0].AantalZwart()
                                        << " black dots came back as drawn";
      EXPECT_EQ(beelden.error().Tekst(), g.fout);
    }
    EXPECT_EQ(Teken(t, PdfVan({pdf::Pagina(100 * kMM, 150 * kMM)}), kLabel).size(), 1u) << "after " << naam;
  }
}

TEST(Tekenaar, BeeldenSamenBegrensd) {
  pdf::Pagina p(100 * kMM, 150 * kMM);
  // What one 812 × 1218 image takes: its dots and the Beeld that holds them.
  const std::int64_t perPagina = 102 * 1218 + static_cast<std::int64_t>(sizeof(Beeld));
  Tekenaar t(2 * perPagina + 1);
  EXPECT_EQ(Teken(t, PdfVan({p, p}), kLabel).size(), 2u);
  auto drie = t.PDF(ctx(), PdfVan({p, p, p}), kLabel);
  ASSERT_FALSE(drie.has_value());
  EXPECT_EQ(drie.error().Tekst(), "pagina 3: de beelden worden samen groter dan 0 MiB");
}

TEST(Tekenaar, VeleDradenTegelijk) {
  pdf::Pagina p(100 * kMM, 150 * kMM);
  Blok(p, 10 * kMM, 10 * kMM, 20 * kMM, 30 * kMM);
  const std::string pdf = PdfVan({p});
  Tekenaar t;
  const auto eerste = Teken(t, pdf, kLabel);
  ASSERT_EQ(eerste.size(), 1u);
  std::atomic<int> gelijk{0};
  std::vector<std::thread> draden;
  for (int i = 0; i < 4; ++i) {
    draden.emplace_back([&] {
      for (int k = 0; k < 3; ++k) {
        auto b = t.PDF(ctx(), pdf, kLabel);
        if (b && b->size() == 1 && (*b)[0] == eerste[0]) ++gelijk;
      }
    });
  }
  for (auto& d : draden) d.join();
  EXPECT_EQ(gelijk.load(), 12);
}

// ---- the cache folder ----

using proefhulp::TijdelijkeMap;

int Modus(const std::string& pad) {
  struct stat st {};
  if (::stat(pad.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

TEST(Tekenaar, VulCacheSchrijftKlaar) {
  TijdelijkeMap map("raster");
  const std::string cache = map / "pdfium/1.6.0-linux-amd64";
  ASSERT_FALSE(VulCache(cache)) << "VulCache";
  EXPECT_EQ(Modus(map / "pdfium"), 0700);
  EXPECT_EQ(Modus(cache), 0700);
  EXPECT_EQ(Modus(cache + "/klaar"), 0600);
  auto inhoud = kern::LeesBestand(cache + "/klaar", 1000);
  ASSERT_TRUE(inhoud.has_value());
  ASSERT_FALSE(inhoud->empty());
  EXPECT_EQ(inhoud->back(), '\n');
  const std::string tijd = inhoud->substr(0, inhoud->size() - 1);
  // RFC 3339 with whole seconds and the zone: no fraction.
  EXPECT_TRUE(tijd.size() == 20 || tijd.size() == 25) << tijd;
  EXPECT_EQ(tijd.find('.'), std::string::npos) << tijd;
  auto t = kern::Tijd::Ontleed(tijd);
  ASSERT_TRUE(t.has_value());
  EXPECT_LT(std::chrono::abs(kern::Tijd::Nu() - *t), std::chrono::minutes(1));

  // A file in the way of the folder.
  std::ofstream(map / "bestand") << "x";
  EXPECT_THAT(VulCache(map / "bestand/cache").Tekst(), HasSubstr("mkdir"));
}

TEST(Tekenaar, VoorbereidRoeptVertaalAlleenAlsHetNodigIs) {
  TijdelijkeMap map("raster");
  Tekenaar t;
  int keren = 0;
  t.Cache = map / "cache";
  t.Vertaal = [&](const kern::Context&) {
    ++keren;
    return VulCache(t.Cache);
  };
  EXPECT_FALSE(t.Voorbereid(ctx()));
  EXPECT_FALSE(t.Voorbereid(ctx()));
  EXPECT_EQ(keren, 1);  // the marker is there now

  Tekenaar leeg;  // no cache: nothing to do
  EXPECT_FALSE(leeg.Voorbereid(ctx()));
  Tekenaar zonder;  // a cache but no way to fill it
  zonder.Cache = map / "anders";
  EXPECT_FALSE(zonder.Voorbereid(ctx()));

  Tekenaar niets;
  niets.Cache = map / "niets";
  niets.Vertaal = [](const kern::Context&) { return kern::Fout{}; };
  EXPECT_EQ(niets.Voorbereid(ctx()).Tekst(), "het vertalen gaf geen vertaling");

  Tekenaar mis;
  mis.Cache = map / "mis";
  mis.Vertaal = [](const kern::Context&) { return kern::Fout::Nieuw("exit status 1: kapot"); };
  EXPECT_EQ(mis.Voorbereid(ctx()).Tekst(), "exit status 1: kapot");
}

TEST(Tekenaar, MislukteVertalingTekentToch) {
  TijdelijkeMap map("raster");
  Tekenaar t;
  t.Cache = map / "cache";
  t.Vertaal = [](const kern::Context&) { return kern::Fout::Nieuw("exit status 2: stuk"); };
  std::vector<std::pair<std::string, std::vector<Kenmerk>>> log;
  t.Log = [&](std::string_view bericht, const std::vector<Kenmerk>& k) { log.emplace_back(std::string(bericht), k); };
  pdf::Pagina p(100 * kMM, 150 * kMM);
  EXPECT_EQ(Teken(t, PdfVan({p}), kLabel).size(), 1u);
  EXPECT_EQ(Teken(t, PdfVan({p}), kLabel).size(), 1u);
  EXPECT_TRUE(t.Tolk());
  ASSERT_EQ(log.size(), 1u);  // started once
  EXPECT_EQ(log[0].first, "vertalen in een eigen proces lukte niet; de tolk tekent");
  EXPECT_EQ(log[0].second, (std::vector<Kenmerk>{{"fout", "exit status 2: stuk"}}));

  Tekenaar goed;
  goed.Cache = map / "goed";
  goed.Vertaal = [&](const kern::Context&) { return VulCache(goed.Cache); };
  goed.Log = t.Log;
  EXPECT_EQ(Teken(goed, PdfVan({p}), kLabel).size(), 1u);
  EXPECT_FALSE(goed.Tolk());
  EXPECT_EQ(log.size(), 1u);
}

TEST(Tekenaar, VertaalProcesMeldtUitvoer) {
  TijdelijkeMap map("raster");
  // A stand-in program that shows what it was given and fails.
  const std::string programma = map / "prog";
  std::ofstream(programma) << "#!/bin/sh\necho \"  $1 $2  \"\nexit 3\n";
  ::chmod(programma.c_str(), 0700);
  auto vertaal = VertaalProces(programma, map / "cache");
  EXPECT_EQ(vertaal(ctx()).Tekst(), "exit status 3: vertaal " + (map / "cache"));
}

}  // namespace
}  // namespace kavelo::raster
