#include "pdfium/machine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "pdfium/proef.h"

namespace kavelo::pdfium {
namespace {

using kern::Context;
using kern::Fout;
using namespace std::chrono_literals;

constexpr int kVlaggen = FPDF_ANNOT | FPDF_GRAYSCALE | FPDF_PRINTING | FPDF_RENDER_NO_SMOOTHTEXT |
                         FPDF_RENDER_NO_SMOOTHIMAGE | FPDF_RENDER_NO_SMOOTHPATH;

struct Pagina {
  double breedte, hoogte;
  std::string inhoud;    // content stream, as stored
  std::string filter{};  // e.g. "/Filter /FlateDecode"
};

// A minimal, well-formed PDF: catalog, page tree, one page object and one
// content stream per page, and a correct cross-reference table.
std::vector<std::uint8_t> MaakPdf(const std::vector<Pagina>& paginas) {
  std::vector<std::string> obj;
  obj.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < paginas.size(); ++i) kids += fmt::format("{} 0 R ", 3 + 2 * i);
  obj.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, paginas.size()));
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    const Pagina& p = paginas[i];
    obj.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R >>", p.breedte,
                              p.hoogte, 4 + 2 * i));
    obj.push_back(fmt::format("<< /Length {} {} >>\nstream\n", p.inhoud.size(), p.filter) + p.inhoud + "\nendstream");
  }
  std::string uit = "%PDF-1.4\n";
  std::vector<std::size_t> plek;
  for (std::size_t i = 0; i < obj.size(); ++i) {
    plek.push_back(uit.size());
    uit += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, obj[i]);
  }
  const std::size_t xref = uit.size();
  uit += fmt::format("xref\n0 {}\n0000000000 65535 f \n", obj.size() + 1);
  for (std::size_t p : plek) uit += fmt::format("{:010} 00000 n \n", p);
  uit += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", obj.size() + 1, xref);
  return {uit.begin(), uit.end()};
}

// 200 × 100 points, the left half black.
std::vector<std::uint8_t> HalfZwart() {
  return MaakPdf({{200, 100, "0 0 100 100 re f"}});
}

// Deflate of n spaces, made in pieces so the test never holds n bytes.
std::string VeelSpaties(std::size_t n) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const std::string stuk(1 << 20, ' ');
  std::string uit;
  std::vector<unsigned char> buf(1 << 16);
  std::size_t over = n;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t deel = std::min(over, stuk.size());
    over -= deel;
    flush = over == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stuk.data()));
    z.avail_in = static_cast<uInt>(deel);
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      uit.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return uit;
}

// One page of b × h points filled by a grey picture of b × h pixels, its
// left half black, stored deflated.
std::vector<std::uint8_t> PlaatjePdf(int b, int h) {
  std::string grijs(static_cast<std::size_t>(b) * static_cast<std::size_t>(h), '\xff');
  for (int y = 0; y < h; ++y) std::fill_n(grijs.begin() + static_cast<std::ptrdiff_t>(y) * b, b / 2, '\0');
  uLongf n = compressBound(static_cast<uLong>(grijs.size()));
  std::string plat(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(plat.data()), &n, reinterpret_cast<const Bytef*>(grijs.data()),
                      static_cast<uLong>(grijs.size()), 9),
            Z_OK);
  plat.resize(n);
  const std::string inhoud = fmt::format("q {} 0 0 {} 0 0 cm /I Do Q", b, h);
  const std::vector<std::string> obj = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents 4 0 R "
                  "/Resources << /XObject << /I 5 0 R >> >> >>",
                  b, h),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", inhoud.size(), inhoud),
      fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8 /Filter /FlateDecode /Length {} >>\nstream\n",
                  b, h, plat.size()) +
          plat + "\nendstream",
  };
  std::string uit = "%PDF-1.4\n";
  std::vector<std::size_t> plek;
  for (std::size_t i = 0; i < obj.size(); ++i) {
    plek.push_back(uit.size());
    uit += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, obj[i]);
  }
  const std::size_t xref = uit.size();
  uit += fmt::format("xref\n0 {}\n0000000000 65535 f \n", obj.size() + 1);
  for (std::size_t p : plek) uit += fmt::format("{:010} 00000 n \n", p);
  uit += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", obj.size() + 1, xref);
  return {uit.begin(), uit.end()};
}

// Renders page 0 of pdf into a b × h bitmap as placed; the grey pixels row
// by row.
kern::Uitkomst<std::vector<std::uint8_t>> Teken(Sessie& s, const std::vector<std::uint8_t>& pdf, int b, int h,
                                                const Plaatsing& p) {
  auto doc = s.Open(pdf);
  if (!doc) return kern::Mis(doc.error());
  auto bmp = s.MaakBitmap(b, h);
  if (!bmp) return kern::Mis(bmp.error());
  if (auto f = s.Vul(*bmp, 0, 0, b, h, 0xFFFFFFFF)) return kern::Mis(f);
  if (auto f = s.Teken(*bmp, *doc, 0, p, kVlaggen)) return kern::Mis(f);
  auto vlak = s.Lees(*bmp);
  if (!vlak) return kern::Mis(vlak.error());
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < h; ++y) {
    auto rij = vlak->Rij(y);
    pixels.insert(pixels.end(), rij.begin(), rij.end());
  }
  return pixels;
}

// Renders with a fresh session on motor and fails the test on error.
std::vector<std::uint8_t> TekenOp(Machine& motor, const std::vector<std::uint8_t>& pdf, int b, int h,
                                  const Plaatsing& p) {
  std::vector<std::uint8_t> pixels;
  Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    auto r = Teken(s, pdf, b, h, p);
    if (!r) return r.error();
    pixels = std::move(*r);
    return {};
  });
  EXPECT_FALSE(f) << f.Tekst();
  return pixels;
}

// The share of dark pixels (below 128) in a rectangle of a b-wide image.
double Donker(const std::vector<std::uint8_t>& px, int b, int x0, int y0, int x1, int y1) {
  int donker = 0, alle = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      donker += px[static_cast<std::size_t>(y) * b + x] < 128;
      ++alle;
    }
  }
  return alle == 0 ? 0 : static_cast<double>(donker) / alle;
}

TEST(Machine, PaginasEnMaat) {
  Machine motor;
  const auto pdf = MaakPdf({{200, 100, ""}, {283.46, 425.2, ""}, {595, 842, ""}});
  Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    auto doc = s.Open(pdf);
    if (!doc) return doc.error();
    auto n = s.Paginas(*doc);
    EXPECT_EQ(n.value_or(-1), 3);
    const Paginamaat verwacht[] = {{200, 100}, {283.46f, 425.2f}, {595, 842}};
    for (int i = 0; i < 3; ++i) {
      auto m = s.Maat(*doc, i);
      if (!m) return m.error();
      EXPECT_FLOAT_EQ(m->breedte, verwacht[i].breedte) << "page " << i;
      EXPECT_FLOAT_EQ(m->hoogte, verwacht[i].hoogte) << "page " << i;
    }
    EXPECT_FALSE(s.Maat(*doc, 3).has_value());
    return {};
  });
  EXPECT_FALSE(f) << f.Tekst();
}

// Where the black half of the page lands for each placement.
TEST(Machine, TekentWaarDeInhoudIs) {
  struct Geval {
    const char* naam;
    int b, h;
    Plaatsing p;
    // rectangle that must be black, and one that must be white
    int zx0, zy0, zx1, zy1;
    int wx0, wy0, wx1, wy1;
  };
  const Geval gevallen[] = {
      {"natural size", 200, 100, {0, 0, 200, 100, 0}, 2, 2, 98, 98, 102, 2, 198, 98},
      {"twice the size", 400, 200, {0, 0, 400, 200, 0}, 4, 4, 196, 196, 204, 4, 396, 196},
      {"offset, page cut off at the right", 200, 100, {150, 0, 200, 100, 0}, 152, 2, 198, 98, 2, 2, 148, 98},
      {"negative offset", 200, 100, {-50, 0, 200, 100, 0}, 2, 2, 48, 98, 52, 2, 198, 98},
      // a quarter turn clockwise puts the page's left edge at the top
      {"turned", 100, 200, {0, 0, 100, 200, 1}, 2, 2, 98, 98, 2, 102, 98, 198},
      {"turned upside down", 200, 100, {0, 0, 200, 100, 2}, 102, 2, 198, 98, 2, 2, 98, 98},
  };
  Machine motor;
  for (const Geval& g : gevallen) {
    const auto px = TekenOp(motor, HalfZwart(), g.b, g.h, g.p);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(g.b) * g.h) << g.naam;
    EXPECT_EQ(Donker(px, g.b, g.zx0, g.zy0, g.zx1, g.zy1), 1.0) << g.naam;
    EXPECT_EQ(Donker(px, g.b, g.wx0, g.wy0, g.wx1, g.wy1), 0.0) << g.naam;
    EXPECT_EQ(px[static_cast<std::size_t>(g.wy0) * g.b + g.wx0], 255) << g.naam << ": white stays white";
  }
  EXPECT_EQ(motor.Instanties(), 1);
}

// Text in a standard font draws with the fonts PDFium carries (there are
// no system fonts in its sandbox).
TEST(Machine, TekentTekstInStandaardLetters) {
  const std::string inhoud = "BT /F1 40 Tf 10 30 Td (HHHHH) Tj ET";
  const std::string pdf =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Length " +
      std::to_string(inhoud.size()) + " >>\nstream\n" + inhoud +
      "\nendstream\nendobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\n%%EOF\n";  // no xref: PDFium rebuilds it
  Machine motor;
  const auto px = TekenOp(motor, {pdf.begin(), pdf.end()}, 200, 100, {0, 0, 200, 100, 0});
  ASSERT_EQ(px.size(), 200u * 100u);
  // The five capitals stand between y = 70 - 30 - 29 and 70 (40 pt, cap
  // height about 0.72 em), from x = 10 on; each H is mostly stems.
  EXPECT_GT(Donker(px, 200, 10, 42, 150, 70), 0.3);
  EXPECT_EQ(Donker(px, 200, 0, 0, 200, 35), 0.0) << "nothing above the text";
}

TEST(Machine, VulZetEenKleur) {
  Machine motor;
  Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    auto bmp = s.MaakBitmap(10, 4);
    if (!bmp) return bmp.error();
    if (auto wit = s.Vul(*bmp, 0, 0, 10, 4, 0xFFFFFFFF)) return wit;
    if (auto zwart = s.Vul(*bmp, 5, 0, 5, 4, 0xFF000000)) return zwart;
    auto vlak = s.Lees(*bmp);
    if (!vlak) return vlak.error();
    EXPECT_GE(vlak->stride, 10);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 10; ++x) EXPECT_EQ(vlak->Rij(y)[x], x < 5 ? 255 : 0) << x << "," << y;
    }
    return {};
  });
  EXPECT_FALSE(f) << f.Tekst();
}

std::vector<std::uint8_t> LeesTestbestand(const std::string& naam) {
  std::ifstream in(std::string(KAVELO_BRON) + "/third_party/pdfium/testdata/" + naam, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Documents PDFium refuses: its code and text, and the engine goes on.
TEST(Machine, WeigeringMetPdfiumCode) {
  struct Geval {
    const char* naam;
    std::vector<std::uint8_t> pdf;
    std::uint32_t code;
    const char* tekst;
  };
  auto afgekapt = HalfZwart();
  afgekapt.resize(40);
  const Geval gevallen[] = {
      {"no PDF", {'h', 'a', 'l', 'l', 'o'}, 3, "pdfium-fout 3: File not in PDF format or corrupted"},
      {"empty", {}, 3, "pdfium-fout 3: File not in PDF format or corrupted"},
      {"truncated", afgekapt, 3, "pdfium-fout 3: File not in PDF format or corrupted"},
      {"password", LeesTestbestand("geheim.pdf"), 4, "pdfium-fout 4: Password required or incorrect password"},
  };
  Machine motor;
  for (const Geval& g : gevallen) {
    ASSERT_FALSE(g.pdf.empty() && std::string(g.naam) != "empty") << "fixture missing: " << g.naam;
    Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
      auto doc = s.Open(g.pdf);
      EXPECT_FALSE(doc.has_value()) << g.naam;
      if (doc) return {};
      // The same session goes on with a good document.
      auto goed = s.Open(HalfZwart());
      EXPECT_TRUE(goed.has_value()) << g.naam;
      return doc.error();
    });
    ASSERT_TRUE(f) << g.naam;
    EXPECT_EQ(f.Tekst(), g.tekst) << g.naam;
    ASSERT_NE(f.Als<PdfFout>(), nullptr) << g.naam;
    EXPECT_EQ(f.Als<PdfFout>()->code, g.code) << g.naam;
  }
  const auto px = TekenOp(motor, HalfZwart(), 200, 100, {0, 0, 200, 100, 0});
  EXPECT_EQ(Donker(px, 200, 2, 2, 98, 98), 1.0);
  EXPECT_EQ(motor.Instanties(), 1) << "a refused document does not cost the instance";
}

// A trap of any kind is the error of the call, every later call of that
// session gives it too, and the next work gets a new instance.
TEST(Machine, ValWordtFoutEnNieuweInstantie) {
  struct Geval {
    int soort;
    const char* tekst;
  };
  const Geval gevallen[] = {
      {kValBuitenGeheugen, "pdfium viel uit: Out-of-bounds access in linear memory or a table"},
      {kValOnbekendeFunctie, "pdfium viel uit: Invalid call_indirect"},
      {kValTeDiep, "pdfium viel uit: Call stack exhausted"},
      {kValAfgebroken, "pdfium viel uit: PDFium called abort()"},
  };
  Machine motor;
  ASSERT_FALSE(motor.Start(Context::Achtergrond()));
  int verwacht = 1;
  for (const Geval& g : gevallen) {
    Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
      auto doc = s.Open(HalfZwart());
      EXPECT_TRUE(doc.has_value());
      Fout val = LokVal(s, g.soort);
      EXPECT_EQ(val.Tekst(), g.tekst) << g.soort;
      EXPECT_EQ(s.Stuk(), val);
      // Every later call gives the same error, without entering PDFium.
      auto n = doc ? s.Paginas(*doc) : kern::Uitkomst<int>(kern::Mis(val));
      EXPECT_FALSE(n.has_value());
      if (!n) {
        EXPECT_EQ(n.error(), val);
      }
      EXPECT_FALSE(s.MaakBitmap(10, 10).has_value());
      return val;
    });
    ASSERT_NE(f.Als<Val>(), nullptr) << g.soort;
    EXPECT_EQ(f.Tekst(), g.tekst);
    EXPECT_EQ(motor.Instanties(), verwacht);
    const auto px = TekenOp(motor, HalfZwart(), 200, 100, {0, 0, 200, 100, 0});
    EXPECT_EQ(Donker(px, 200, 2, 2, 98, 98), 1.0) << "after trap " << g.soort;
    EXPECT_EQ(motor.Instanties(), ++verwacht);
  }
}

// The memory never grows beyond the cap; what does not fit fails as an
// allocation inside PDFium, and the engine goes on.
TEST(Machine, GeheugenGrens) {
  Machine motor;
  constexpr std::uint64_t kGrens = std::uint64_t{kGeheugenBlokken} * 65536;
  Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    // 300 MB of grey pixels does not fit in 192 MiB.
    auto groot = s.MaakBitmap(20000, 15000);
    EXPECT_FALSE(groot.has_value());
    if (!groot) {
      EXPECT_EQ(groot.error().Tekst(), "pdfium: geen geheugen voor een bitmap van 20000 × 15000 pixels");
    }
    EXPECT_FALSE(s.Stuk()) << "an allocation failure is no trap";
    EXPECT_LE(s.Geheugen(), kGrens);
    // 100 MB does, and the session still works.
    auto past = s.MaakBitmap(10000, 10000);
    EXPECT_TRUE(past.has_value()) << (past ? "" : past.error().Tekst());
    EXPECT_GT(s.Geheugen(), 100'000'000u);
    EXPECT_LE(s.Geheugen(), kGrens);
    return {};
  });
  EXPECT_FALSE(f) << f.Tekst();
  const auto px = TekenOp(motor, HalfZwart(), 200, 100, {0, 0, 200, 100, 0});
  EXPECT_EQ(Donker(px, 200, 2, 2, 98, 98), 1.0);
}

// A picture page under a cap that holds the bitmap but not what PDFium
// needs to draw the picture into it: PDFium's allocation fails, it leaves
// the picture out and reports nothing, and the page came back blank as if
// drawn. The refusal is counted, so the drawing fails instead; it is no
// trap, so the session goes on. Under the real cap the same page draws.
TEST(Machine, TekenenZonderGeheugenIsEenFout) {
  const auto pdf = PlaatjePdf(2000, 3000);  // 6 MB of pixels, the left half black
  const Plaatsing heel{0, 0, 2000, 3000, 0};
  Machine krap({400, kWachtGrens});  // 25 MiB
  Fout f = krap.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    auto r = Teken(s, pdf, 2000, 3000, heel);
    EXPECT_FALSE(r.has_value()) << "a blank page came back as drawn";
    if (!r) {
      EXPECT_NE(r.error().Als<GeenGeheugen>(), nullptr) << r.error();
      EXPECT_EQ(r.error().Tekst(),
                "pdfium: geen geheugen om de pagina te tekenen in een bitmap van 2000 × 3000 pixels");
    }
    EXPECT_FALSE(s.Stuk()) << "a refused allocation is no trap";
    EXPECT_LE(s.Geheugen(), std::uint64_t{400} * 65536);
    auto daarna = Teken(s, HalfZwart(), 200, 100, {0, 0, 200, 100, 0});
    EXPECT_TRUE(daarna.has_value()) << daarna.error();
    if (daarna) {
      EXPECT_EQ(Donker(*daarna, 200, 2, 2, 98, 98), 1.0);
    }
    return {};
  });
  EXPECT_FALSE(f) << f.Tekst();
  EXPECT_EQ(krap.Instanties(), 1);

  Machine motor;
  const auto px = TekenOp(motor, pdf, 2000, 3000, heel);
  ASSERT_EQ(px.size(), 2000u * 3000u);
  EXPECT_EQ(Donker(px, 2000, 0, 0, 1000, 3000), 1.0);
  EXPECT_EQ(Donker(px, 2000, 1000, 0, 2000, 3000), 0.0);
}

// A page whose content unpacks to 300 MB: PDFium runs into the cap while
// loading it. Its allocator treats a failed allocation it cannot do
// without as fatal and calls abort(); that is a trap like any other, so
// the call fails, the memory never passed the cap, and the next document
// renders on a new instance.
TEST(Machine, PdfDieHetGeheugenUitputNeemtDeMotorNietMee) {
  const auto bom = MaakPdf({{200, 100, VeelSpaties(300u << 20), "/Filter /FlateDecode"}});
  ASSERT_LT(bom.size(), 1u << 20);
  Machine motor;
  constexpr std::uint64_t kGrens = std::uint64_t{kGeheugenBlokken} * 65536;
  std::uint64_t piek = 0;
  Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    auto r = Teken(s, bom, 200, 100, {0, 0, 200, 100, 0});
    piek = s.Geheugen();
    return r ? Fout{} : r.error();
  });
  EXPECT_EQ(piek, kGrens) << "the document reached the cap and no further";
  ASSERT_NE(f.Als<Val>(), nullptr) << f.Tekst();
  EXPECT_EQ(f.Tekst(), "pdfium viel uit: PDFium called abort()");
  const auto px = TekenOp(motor, HalfZwart(), 200, 100, {0, 0, 200, 100, 0});
  EXPECT_EQ(Donker(px, 200, 2, 2, 98, 98), 1.0);
  EXPECT_EQ(motor.Instanties(), 2);
}

// Hostile documents end in an error or a drawing, within the cap, and the
// engine renders the next document.
TEST(Machine, VijandigeDocumenten) {
  struct Geval {
    const char* naam;
    std::vector<std::uint8_t> pdf;
    const char* fout;  // "" when every page draws
  };
  const std::string diep = std::string(100000, '[') + std::string(100000, ']');
  auto tekst = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const Geval gevallen[] = {
      {"deeply nested arrays in the content", MaakPdf({{200, 100, diep + " pop 0 0 10 10 re f"}}), ""},
      {"deeply nested operators", MaakPdf({{200, 100, std::string(50000, 'q') + " 0 0 10 10 re f"}}), ""},
      {"huge page", MaakPdf({{1e30, 1e30, "0 0 100 100 re f"}}), ""},
      {"page tree that loops",
       tekst("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
             "2 0 obj << /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >> endobj\n"
             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >> endobj\n"
             "trailer << /Root 1 0 R >>\n%%EOF\n"),
       "pdfium: pagina 2 is niet te laden"},
      {"form that draws itself",
       tekst("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
             "/Resources << /XObject << /X 5 0 R >> >> >> endobj\n"
             "4 0 obj << /Length 8 >> stream\n/X Do\nendstream endobj\n"
             "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Length 19 "
             "/Resources << /XObject << /X 5 0 R >> >> >> stream\n0 0 9 9 re f /X Do\nendstream endobj\n"
             "trailer << /Root 1 0 R >>\n%%EOF\n"),
       ""},
  };
  Machine motor;
  for (const Geval& g : gevallen) {
    Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
      auto doc = s.Open(g.pdf);
      if (!doc) return doc.error();
      auto n = s.Paginas(*doc);
      if (!n) return n.error();
      for (int i = 0; i < *n; ++i) {
        auto bmp = s.MaakBitmap(200, 100);
        if (!bmp) return bmp.error();
        if (auto fv = s.Vul(*bmp, 0, 0, 200, 100, 0xFFFFFFFF)) return fv;
        if (auto ft = s.Teken(*bmp, *doc, i, {0, 0, 200, 100, 0}, kVlaggen)) return ft;
      }
      return {};
    });
    EXPECT_EQ(f.Tekst(), g.fout) << g.naam;
    const auto px = TekenOp(motor, HalfZwart(), 200, 100, {0, 0, 200, 100, 0});
    EXPECT_EQ(Donker(px, 200, 2, 2, 98, 98), 1.0) << "after " << g.naam;
  }
  EXPECT_EQ(motor.Instanties(), 1) << "none of them trapped";
}

// Work from many threads runs one piece at a time, each with its own
// correct result.
TEST(Machine, VeleDradenNaElkaar) {
  Machine motor;
  std::atomic<int> binnen{0}, tegelijk{0}, goed{0};
  std::vector<std::jthread> draden;
  for (int t = 0; t < 4; ++t) {
    draden.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const int breedte = 100 + 20 * t;  // each thread its own page
        const auto pdf = MaakPdf({{static_cast<double>(breedte), 50, "0 0 50 50 re f"}});
        std::vector<std::uint8_t> px;
        Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
          if (binnen.fetch_add(1) != 0) tegelijk.fetch_add(1);
          auto r = Teken(s, pdf, breedte, 50, {0, 0, breedte, 50, 0});
          binnen.fetch_sub(1);
          if (!r) return r.error();
          px = std::move(*r);
          return {};
        });
        if (!f && Donker(px, breedte, 1, 1, 49, 49) == 1.0 && Donker(px, breedte, 51, 1, breedte - 1, 49) == 0.0) {
          goed.fetch_add(1);
        }
      }
    });
  }
  draden.clear();
  EXPECT_EQ(tegelijk.load(), 0);
  EXPECT_EQ(goed.load(), 20);
  EXPECT_EQ(motor.Instanties(), 1);
}

// Keeps a motor's thread busy until released.
class Bezet {
 public:
  explicit Bezet(Machine& motor)
      : draad_([this, &motor] {
          Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie&) -> Fout {
            binnen_.count_down();
            los_.wait();
            return {};
          });
          EXPECT_FALSE(f) << f.Tekst();
        }) {
    binnen_.wait();
  }
  ~Bezet() { Los(); }
  void Los() {
    if (!los_.try_wait()) los_.count_down();
    if (draad_.joinable()) draad_.join();
  }

 private:
  std::latch binnen_{1}, los_{1};
  std::jthread draad_;
};

// A caller waits for the thread at most the wait bound, or until its
// context's deadline when that comes first.
TEST(Machine, WachtBegrensd) {
  Machine motor(Machine::Instelling{.wachtgrens = 200ms});
  Bezet bezet(motor);
  Fout f = motor.Voer(Context::Achtergrond(), [](Sessie&) { return Fout{}; });
  EXPECT_EQ(f.Tekst(), "pdfium: geen instantie vrij binnen 200ms");

  auto [kort, stop] = kern::MetLimiet(Context::Achtergrond(), 50ms);
  EXPECT_TRUE(motor.Voer(kort, [](Sessie&) { return Fout{}; }).Is(kern::FoutVerlopen()));

  bezet.Los();
  EXPECT_FALSE(motor.Voer(Context::Achtergrond(), [](Sessie&) { return Fout{}; }));
}

// A waiting caller whose context is cancelled returns at once with its
// cause (the wait bound here is far beyond the test's time limit).
TEST(Machine, WachtEindigtMetDeContext) {
  Machine motor(Machine::Instelling{.wachtgrens = 1h});
  Bezet bezet(motor);
  auto [ctx, stop] = kern::MetAnnuleren(Context::Achtergrond());
  std::jthread stopper([stop = stop] {
    std::this_thread::sleep_for(20ms);
    stop();
  });
  bool gedaan = false;
  EXPECT_TRUE(motor
                  .Voer(ctx,
                        [&](Sessie&) {
                          gedaan = true;
                          return Fout{};
                        })
                  .Is(kern::FoutGeannuleerd()));
  EXPECT_FALSE(gedaan);
}

}  // namespace
}  // namespace kavelo::pdfium
