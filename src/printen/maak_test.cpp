// Preparing documents: real PDFs and PNGs through the rasteriser into each
// printer language, read back with the language readers; the resolution
// and the Brother roll asked from the test printer on 127.0.0.1.
#include <spng.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdf/pdf.h"
#include "printen/intern/maak.h"
#include "printen/omvang.h"
#include "printen/printen.h"
#include "printtaal/lees.h"
#include "printtaal/rol.h"
#include "proefprinter/proefprinter.h"
#include "voorbeeld/voorbeeld.h"

namespace kavelo::printen {
namespace {

using printers::Printer;
using ::testing::StartsWith;

constexpr double kMM = 72 / 25.4;

kern::Context ctx() {
  return kern::Context::Achtergrond();
}

std::unique_ptr<proefprinter::Proefprinter> Start(proefprinter::Staat staat = {}) {
  auto p = proefprinter::Proefprinter::Start({});
  EXPECT_TRUE(p.has_value()) << p.error();
  if (!p) return nullptr;
  EXPECT_FALSE((*p)->ZetStaat(std::move(staat)));
  return std::move(*p);
}

// A staat in which the printer takes connections but answers nothing usable.
proefprinter::Staat Stom() {
  proefprinter::Staat s;
  s.Antwoord = "";
  return s;
}

// A label page: a black block in points from the lower left corner.
std::string LabelPdf(double b, double h, double bx, double by, double bb, double bh, int paginas = 1) {
  std::vector<pdf::Pagina> lijst;
  for (int i = 0; i < paginas; ++i) {
    pdf::Pagina p(b, h);
    EXPECT_FALSE(p.Plaatje(1, 1, std::string(1, '\0'), bx, by, bb, bh));
    lijst.push_back(std::move(p));
  }
  return pdf::Bestand(lijst);
}

Printer Zebra(std::string socket) {
  Printer p;
  p.Sleutel = "net:" + socket;
  p.Taal = "zpl";
  p.Soort = "label";
  p.Socket = std::move(socket);
  return p;
}

printtaal::Gelezen Lees(std::string_view taal, const std::string& data) {
  auto g = printtaal::Lees(taal, data);
  EXPECT_TRUE(g.has_value()) << taal << ": " << g.error();
  return g.value_or(printtaal::Gelezen{});
}

TEST(PrintenMaak, PdfVoorZebraOpTcpZonderMaatOfAntwoord) {
  auto printer = Start(Stom());
  ASSERT_TRUE(printer);
  Stuurder s;
  // A 100 × 150 mm page, black but for a 10 mm border.
  const std::string pdf = LabelPdf(100 * kMM, 150 * kMM, 10 * kMM, 10 * kMM, 80 * kMM, 130 * kMM);
  auto g = s.Maak(ctx(), Zebra(printer->Adres()), {"Label", "pdf", pdf, 2});
  ASSERT_TRUE(g.has_value()) << g.error();
  EXPECT_EQ(g->Route, "tcp");
  EXPECT_EQ(g->Document.Titel, "Label");
  EXPECT_EQ(g->Document.Formaat, "zpl");
  EXPECT_EQ(g->Document.Aantal, 1);  // the copies are in the language now
  auto gelezen = Lees("zpl", g->Document.Inhoud);
  ASSERT_EQ(gelezen.Beelden.size(), 1u);
  EXPECT_EQ(gelezen.Aantallen, std::vector<std::int64_t>{2});
  const raster::Beeld& b = gelezen.Beelden[0];
  EXPECT_EQ(b.Breedte(), 799);
  EXPECT_EQ(b.Hoogte(), 1199);
  // 10 mm is 79.9 dots: the block runs from dot 80 to 719 and 80 to 1119.
  EXPECT_FALSE(b.Zwart(78, 600));
  EXPECT_TRUE(b.Zwart(81, 600));
  EXPECT_TRUE(b.Zwart(717, 600));
  EXPECT_FALSE(b.Zwart(721, 600));
  EXPECT_FALSE(b.Zwart(400, 78));
  EXPECT_TRUE(b.Zwart(400, 1117));
  EXPECT_FALSE(b.Zwart(400, 1121));
  // It was asked what it is; the failed answer is not kept.
  EXPECT_EQ(printer->Vragen(), std::vector<std::string>{"~HI"});
  EXPECT_EQ(s.DPI(ctx(), Zebra(printer->Adres())), 203);
  EXPECT_EQ(printer->Vragen().size(), 2u);
}

TEST(PrintenMaak, DpiVanDeZebraWordtOnthouden) {
  proefprinter::Staat staat;
  staat.Model = "ZT410-300dpi";
  staat.Dichtheid = "12";
  auto printer = Start(staat);
  ASSERT_TRUE(printer);
  Stuurder s;
  const Printer p = Zebra(printer->Adres());
  EXPECT_EQ(s.DPI(ctx(), p), 300);
  ASSERT_FALSE(printer->ZetStaat(Stom()));
  EXPECT_EQ(s.DPI(ctx(), p), 300);  // remembered: not asked again
  EXPECT_EQ(printer->Vragen().size(), 1u);
  // The label at 300 dpi: 100 × 150 mm is 1181 × 1772 dots.
  auto m = s.maatVoor(ctx(), p);
  EXPECT_EQ(m.maat.DPI, 300);
  EXPECT_EQ(m.maat.Breedte, 1181);
  EXPECT_EQ(m.maat.Hoogte, 1772);
  EXPECT_EQ(m.opdracht.DPI, 300);
  EXPECT_EQ(m.opdracht.BreedteMM, 100);
  EXPECT_EQ(m.opdracht.HoogteMM, 150);

  // The printer's own resolution wins; other languages are not asked.
  Printer eigen = p;
  eigen.DPI = 600;
  EXPECT_EQ(s.DPI(ctx(), eigen), 600);
  Printer epl = p;
  epl.Taal = "epl";
  EXPECT_EQ(s.DPI(ctx(), epl), 203);
  Printer bro = p;
  bro.Taal = "brother";
  bro.Socket.clear();
  EXPECT_EQ(s.DPI(ctx(), bro), 300);
  EXPECT_EQ(printer->Vragen().size(), 1u);
}

TEST(PrintenMaak, ProefGrensVraagtNiets) {
  auto printer = Start();
  ASSERT_TRUE(printer);
  Stuurder s;
  s.Grens.AlleenProef = true;
  // 0.0.0.0 reaches this computer on Linux but is no loopback address: the
  // limit refuses it, so nothing may arrive at the printer.
  const Printer p = Zebra("0.0.0.0:" + std::to_string(printer->Poort()));
  EXPECT_EQ(s.DPI(ctx(), p), 203);
  Printer bro = p;
  bro.Taal = "brother";
  EXPECT_FALSE(s.brotherStand(ctx(), true, bro).has_value());
  EXPECT_EQ(printer->Verbindingen(), 0u);
  // Loopback is allowed in test mode.
  EXPECT_EQ(s.DPI(ctx(), Zebra(printer->Adres())), 203);
  EXPECT_EQ(printer->Verbindingen(), 1u);
}

Printer Brother(std::string socket, int breedte = 0, int hoogte = 0, std::string model = "") {
  Printer p;
  p.Taal = "brother";
  p.Soort = "etiket";
  p.Socket = std::move(socket);
  p.BreedteMM = breedte;
  p.HoogteMM = hoogte;
  p.Model = std::move(model);
  return p;
}

TEST(PrintenMaak, BrotherRolUitDeStatus) {
  auto printer = Start();  // a QL-820NWB with a 62 mm continuous roll
  ASSERT_TRUE(printer);
  Stuurder s;
  const Printer p = Brother(printer->Adres(), 29, 90);
  EXPECT_EQ(s.brotherRol(ctx(), p), printtaal::ZoekBrotherRol(62, 0, false, true));
  // Within 15 s the remembered answer serves; a fresh question asks again.
  proefprinter::Staat etiket;
  etiket.RolBreedteMM = 62;
  etiket.RolLengteMM = 29;
  ASSERT_FALSE(printer->ZetStaat(etiket));
  EXPECT_EQ(s.brotherRol(ctx(), p), printtaal::ZoekBrotherRol(62, 0, false, true));
  EXPECT_EQ(printer->Vragen().size(), 1u);
  auto vers = s.brotherStand(ctx(), true, p);
  ASSERT_TRUE(vers.has_value());
  EXPECT_EQ(vers->LengteMM, 29);
  EXPECT_EQ(s.brotherRol(ctx(), p), printtaal::ZoekBrotherRol(62, 29, false, true));

  // The model codes of the status: C, D and E are wide; 8 takes no compression.
  struct {
    char model;
    bool breed, compressie;
  } codes[] = {{'C', true, true}, {'D', true, true}, {'E', true, true}, {'8', false, false}, {'A', false, true}};
  for (const auto& c : codes) {
    proefprinter::Staat st;
    st.BrotherModel = c.model;
    ASSERT_FALSE(printer->ZetStaat(st));
    ASSERT_TRUE(s.brotherStand(ctx(), true, p).has_value());
    EXPECT_EQ(s.brotherRol(ctx(), p), printtaal::ZoekBrotherRol(62, 0, c.breed, c.compressie)) << c.model;
  }
}

TEST(PrintenMaak, BrotherRolZonderStatus) {
  auto printer = Start(Stom());
  ASSERT_TRUE(printer);
  Stuurder s;
  struct {
    Printer p;
    printtaal::BrotherRol rol;
  } gevallen[] = {
      {Brother(printer->Adres(), 29, 90, "Brother QL-820NWB"), printtaal::ZoekBrotherRol(29, 90, false, true)},
      {Brother(printer->Adres(), 103, 0, "brother ql-1100"), printtaal::ZoekBrotherRol(103, 0, true, true)},
      {Brother("", 62, 0, "QL-700"), printtaal::ZoekBrotherRol(62, 0, false, false)},
      {Brother("", 0, 0, "QL-570"), printtaal::ZoekBrotherRol(0, 0, false, false)},
  };
  for (const auto& g : gevallen) EXPECT_EQ(s.brotherRol(ctx(), g.p), g.rol) << g.p.Model;
  // The Brother drawing size: 300 dpi, the roll's dots and rows.
  auto m = s.maatVoor(ctx(), Brother("", 62, 29, "QL-820NWB"));
  const auto rol = printtaal::ZoekBrotherRol(62, 29, false, true);
  EXPECT_EQ(m.maat.DPI, 300);
  EXPECT_EQ(m.maat.Breedte, rol.Punten);
  EXPECT_EQ(m.maat.Hoogte, rol.Rijen);
  EXPECT_EQ(m.opdracht.DPI, 300);
  EXPECT_EQ(m.opdracht.BreedteMM, 62);
  EXPECT_EQ(m.opdracht.HoogteMM, 29);
  EXPECT_EQ(m.opdracht.Brother, rol);
}

TEST(PrintenMaak, BonBreedtes) {
  Stuurder s;
  struct {
    int breedteMM, dpi;
    std::int64_t punten;
    double papier;
  } gevallen[] = {
      {58, 0, 384, 58}, {58, 180, 360, 58}, {1, 0, 384, 58},    {69, 0, 384, 58},
      {0, 0, 576, 80},  {80, 0, 576, 80},   {80, 180, 512, 80}, {70, 203, 576, 80},
  };
  for (const auto& g : gevallen) {
    Printer p;
    p.Taal = "escpos";
    p.BreedteMM = g.breedteMM;
    p.DPI = g.dpi;
    auto m = s.maatVoor(ctx(), p);
    EXPECT_EQ(m.maat.Breedte, g.punten) << g.breedteMM << " mm at " << g.dpi;
    EXPECT_EQ(m.maat.Hoogte, 0);
    EXPECT_EQ(m.maat.DPI, g.dpi ? g.dpi : 203);
    EXPECT_EQ(m.opdracht.BreedteMM, g.papier);
  }
}

TEST(PrintenMaak, ElkeTaal) {
  Stuurder s;
  const std::string pdf = LabelPdf(100 * kMM, 150 * kMM, 20 * kMM, 20 * kMM, 20 * kMM, 20 * kMM);
  struct {
    std::string taal, lezer;
    std::int64_t breedte, hoogte;
  } gevallen[] = {
      // EPL, TSPL and DPL graphics are whole bytes wide.
      {"zpl", "zpl", 799, 1199}, {"epl", "epl", 800, 1199},    {"tspl", "tspl", 800, 1199},
      {"dpl", "dpl", 800, 1199}, {"escpos", "escpos", 576, 0}, {"brother", "brother", 696, 0},
  };
  for (const auto& g : gevallen) {
    Printer p;
    p.Taal = g.taal;
    p.Wachtrij = "Ruw";  // a raw queue: "lp-ruw"
    auto m = s.Maak(ctx(), p, {"t", "pdf", pdf, 1});
    ASSERT_TRUE(m.has_value()) << g.taal << ": " << m.error();
    EXPECT_EQ(m->Route, "lp-ruw") << g.taal;
    EXPECT_EQ(m->Document.Formaat, g.taal);
    auto gelezen = Lees(g.lezer, m->Document.Inhoud);
    ASSERT_FALSE(gelezen.Beelden.empty()) << g.taal;
    const raster::Beeld& b = gelezen.Beelden[0];
    EXPECT_EQ(b.Breedte(), g.breedte) << g.taal;
    if (g.hoogte) {
      EXPECT_EQ(b.Hoogte(), g.hoogte) << g.taal;
    }
    EXPECT_GT(b.AantalZwart(), 130 * 130) << g.taal;  // the 20 mm block, at whatever scale
  }
}

TEST(PrintenMaak, DoorgegevenZonderOmzetten) {
  Stuurder s;
  const std::string pdf = LabelPdf(595, 842, 0, 0, 10, 10);
  Printer driver;
  driver.Wachtrij = "Zebra";
  driver.Taal = "zpl";
  driver.Stuurprogramma = true;
  const Document doc{"A4", "pdf", pdf, 3};
  auto m = s.Maak(ctx(), driver, doc);
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->Route, "lp");
  EXPECT_EQ(m->Document, doc);

  Printer ipp;
  ipp.Taal = "pdf";
  ipp.IPP = "ipp://127.0.0.1:8632/ipp/print";
  ipp.Formaten = {"application/pdf"};
  auto png = s.Maak(ctx(), ipp, {"p", "png", "\x89PNG", 1});
  ASSERT_FALSE(png.has_value());
  EXPECT_EQ(png.error().Tekst(), "Deze printer zegt dat hij geen png kan lezen.");

  Printer epl = Zebra("127.0.0.1:9");
  epl.Taal = "epl";
  auto zpl = s.Maak(ctx(), epl, {"z", "zpl", "^XA^XZ", 1});
  ASSERT_FALSE(zpl.has_value());
  EXPECT_EQ(zpl.error().Tekst(), "Deze printer verstaat geen Zebra-taal. Kies een printer die dat wel doet.");
  ASSERT_NE(zpl.error().Als<Weigering>(), nullptr);

  Printer stuk = Zebra("127.0.0.1:9");
  stuk.DPI = 203;
  stuk.Onbruikbaar = true;
  stuk.Uitleg = "Het adres van deze printer klopt niet.";
  auto weg = s.Maak(ctx(), stuk, {"z", "zpl", "^XA^XZ", 1});
  ASSERT_FALSE(weg.has_value());
  EXPECT_EQ(weg.error().Tekst(), "Het adres van deze printer klopt niet.");
}

// What the layer drew for the printer comes back as the preview of the
// job: the first page, reduced, with the label's size; nothing for a
// document that went as it was.
TEST(PrintenMaak, EenOmgezetDocumentHeeftHetVoorbeeldVanZijnEerstePagina) {
  Stuurder s;
  Printer p = Zebra("");
  p.Wachtrij = "Ruw";
  p.DPI = 203;
  p.BreedteMM = 62;
  p.HoogteMM = 29;
  const std::string twee = LabelPdf(62 * kMM, 29 * kMM, 5 * kMM, 5 * kMM, 20 * kMM, 10 * kMM, 2);
  auto m = s.Maak(ctx(), p, {"Label", "pdf", twee, 1});
  ASSERT_TRUE(m.has_value()) << m.error();
  ASSERT_NE(m->Voorbeeld, nullptr);
  auto gelezen = Lees("zpl", m->Document.Inhoud);
  ASSERT_EQ(gelezen.Beelden.size(), 2u);
  const raster::Beeld& eerste = gelezen.Beelden[0];
  EXPECT_EQ(*m->Voorbeeld, voorbeeld::Verklein(eerste.Breedte(), eerste.Hoogte(), eerste.Punten(), 203));
  EXPECT_EQ(m->Voorbeeld->Breedte, voorbeeld::kMaxBreedte);
  EXPECT_NEAR(m->Voorbeeld->BreedteMM, 62, 0.2);
  EXPECT_NEAR(m->Voorbeeld->HoogteMM, 29, 0.2);

  // ZPL as it came, and a PDF for a printer with a driver: not drawn here.
  auto zpl = s.Maak(ctx(), p, {"Label", "zpl", "^XA^FDx^FS^XZ", 1});
  ASSERT_TRUE(zpl.has_value()) << zpl.error();
  EXPECT_EQ(zpl->Voorbeeld, nullptr);
  Printer laser;
  laser.Sleutel = "cups:Laser";
  laser.Wachtrij = "Laser";
  laser.Taal = "pdf";
  laser.Soort = "a4";
  laser.Stuurprogramma = true;
  auto pdf = s.Maak(ctx(), laser, {"Factuur", "pdf", twee, 1});
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_EQ(pdf->Voorbeeld, nullptr);
}

TEST(PrintenMaak, KapottePdfWordtGeweigerd) {
  Stuurder s;
  Printer p = Zebra("");
  p.Wachtrij = "Ruw";
  auto m = s.Maak(ctx(), p, {"x", "pdf", "%PDF-1.4 kapot", 1});
  ASSERT_FALSE(m.has_value());
  // The sentence for the user; PDFium's account of it in the chain, for the log.
  EXPECT_EQ(m.error().Tekst(), "Het document omzetten naar Zebra-taal lukte niet.");
  EXPECT_THAT(m.error().Oorzaak().Tekst(), StartsWith("de pdf is niet te lezen: pdfium-fout 3"));
  ASSERT_NE(m.error().Als<Weigering>(), nullptr);
  Printer bon = p;
  bon.Taal = "escpos";
  auto leeg = s.Maak(ctx(), bon, {"x", "pdf", pdf::Bestand({}), 1});
  ASSERT_FALSE(leeg.has_value());
  EXPECT_EQ(leeg.error().Tekst(), "Het document omzetten naar bontaal lukte niet.");
  EXPECT_EQ(leeg.error().Oorzaak().Tekst(), "de pdf heeft geen pagina's");
}

TEST(PrintenMaak, ExemplarenBegrensd) {
  // A small PDF with many copies: the stream would be larger than one job
  // may become, so the job is refused before it is built, with a sentence
  // for the user. What fits is made as always.
  const std::string een = LabelPdf(100 * kMM, 150 * kMM, 10 * kMM, 10 * kMM, 80 * kMM, 130 * kMM);
  const std::string twee = LabelPdf(100 * kMM, 150 * kMM, 10 * kMM, 10 * kMM, 80 * kMM, 130 * kMM, 2);
  const std::string tekst =
      "Deze opdracht is te groot om te printen: alle exemplaren samen worden meer dan 256 MiB. Print minder "
      "exemplaren tegelijk of verdeel de pagina's over meer opdrachten.";
  struct Geval {
    std::string taal;
    const std::string* pdf;
    int aantal;
    bool past;
  } gevallen[] = {
      {"epl", &twee, 1200, false},                                  // 2 × 120 KB a set
      {"tspl", &twee, 1200, false}, {"escpos", &een, 4400, false},  // no copy count: the page itself is sent again
      {"epl", &een, 1000000, true},                                 // one page: the printer makes the copies
      {"zpl", &een, 1000000, true}, {"epl", &twee, 100, true},
  };
  Stuurder s;
  for (const Geval& g : gevallen) {
    Printer p;
    p.Taal = g.taal;
    p.Wachtrij = "Ruw";
    p.DPI = 203;
    auto m = s.Maak(ctx(), p, {"veel", "pdf", *g.pdf, g.aantal});
    if (g.past) {
      EXPECT_TRUE(m.has_value()) << g.taal << " × " << g.aantal << ": " << m.error();
      continue;
    }
    if (m.has_value()) {
      ADD_FAILURE() << g.taal << " × " << g.aantal << ": " << m->Document.Inhoud.size() << " bytes made";
      continue;
    }
    EXPECT_EQ(m.error().Tekst(), tekst) << g.taal;
    EXPECT_NE(m.error().Als<Weigering>(), nullptr) << g.taal;
  }
}

TEST(PrintenMaak, BegrensOpElkeRoute) {
  // The same bound for a document that is sent once per copy.
  struct Geval {
    std::uint64_t bytes;
    std::int64_t aantal;
    bool past;
  } gevallen[] = {
      {kMaxOpdracht, 1, true},
      {kMaxOpdracht + 1, 1, false},
      {kMaxOpdracht / 4, 4, true},
      {kMaxOpdracht / 4 + 1, 4, false},
      {kMaxOpdracht, 0, true},
      {kMaxOpdracht, -5, true},
      {std::uint64_t{1} << 40, INT64_MAX, false},
  };
  for (const Geval& g : gevallen) {
    const kern::Fout f = Begrens(g.bytes, g.aantal);
    EXPECT_EQ(!f, g.past) << g.bytes << " × " << g.aantal;
    if (f) {
      EXPECT_EQ(f.Tekst(), TeGroot().Tekst());
    }
  }
  EXPECT_NE(TeGroot().Als<Weigering>(), nullptr);

  // Maak applies it on the routes that send the document as it comes: a
  // 3 MiB PDF for a queue with a driver, an IPP printer, and ZPL over TCP.
  Stuurder s;
  Printer lp;
  lp.Wachtrij = "Kantoor";
  lp.Taal = "pdf";
  Printer ipp;
  ipp.IPP = "ipp://127.0.0.1:1/ipp/print";
  ipp.Taal = "pdf";
  ipp.Formaten = {"application/pdf"};
  Printer tcp;
  tcp.Socket = "127.0.0.1:1";
  tcp.Taal = "zpl";
  const std::string pdf = "%PDF-1.4\n" + std::string(3u << 20, ' ');
  const std::string zpl = "^XA" + std::string(3u << 20, ' ') + "^XZ";
  for (const auto& [p, doc] :
       {std::pair{lp, Document{"x", "pdf", pdf, 100}}, std::pair{ipp, Document{"x", "pdf", pdf, 100}},
        std::pair{tcp, Document{"x", "zpl", zpl, 100}}}) {
    auto m = s.Maak(ctx(), p, doc);
    ASSERT_FALSE(m.has_value()) << doc.Formaat;
    EXPECT_EQ(m.error().Tekst(), TeGroot().Tekst());
    Document weinig = doc;
    weinig.Aantal = 50;
    EXPECT_TRUE(s.Maak(ctx(), p, weinig).has_value()) << "50 × 3 MiB past";
  }
}

// ---- PNG ----

// An RGBA PNG of w × h pixels, optionally interlaced.
std::string RgbaPng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba, bool interlaced = false) {
  spng_ctx* c = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(c, &ihdr);
  int r = spng_encode_image(c, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  EXPECT_EQ(r, 0) << spng_strerror(r);
  std::size_t n = 0;
  int fout = 0;
  void* buf = spng_get_png_buffer(c, &n, &fout);
  std::string png(static_cast<const char*>(buf), n);
  free(buf);
  spng_ctx_free(c);
  return png;
}

// A PNG whose header claims w × h (CRC correct), with no image data.
std::string KopPng(std::uint32_t w, std::uint32_t h) {
  std::string kop("IHDR", 4);
  for (std::uint32_t v : {w, h}) {
    for (int k = 3; k >= 0; --k) kop.push_back(static_cast<char>(v >> (8 * k)));
  }
  kop += std::string("\x08\x06\x00\x00\x00", 5);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(kop.data()), static_cast<uInt>(kop.size()));
  std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
  png += kop;
  for (int k = 3; k >= 0; --k) png.push_back(static_cast<char>(crc >> (8 * k)));
  return png;
}

// One PNG chunk: length, type, data and CRC.
std::string Chunk(std::string_view soort, std::string_view data) {
  std::string c;
  for (int k = 3; k >= 0; --k) c.push_back(static_cast<char>(data.size() >> (8 * k)));
  const std::string inhoud = std::string(soort) + std::string(data);
  c += inhoud;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(inhoud.data()), static_cast<uInt>(inhoud.size()));
  for (int k = 3; k >= 0; --k) c.push_back(static_cast<char>(crc >> (8 * k)));
  return c;
}

// A complete white 8-bit grey PNG of w × h pixels, compressed row by row so
// that even a very wide one is small to make and to hold.
std::string WittePng(std::uint32_t w, std::uint32_t h) {
  std::string kop;
  for (std::uint32_t v : {w, h}) {
    for (int k = 3; k >= 0; --k) kop.push_back(static_cast<char>(v >> (8 * k)));
  }
  kop += std::string("\x08\x00\x00\x00\x00", 5);
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::string data;
  std::vector<std::uint8_t> blok(1 << 16, 0xFF), uit(1 << 16);
  const auto pers = [&](std::size_t n, int spoel) {
    z.next_in = blok.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = uit.data();
      z.avail_out = static_cast<uInt>(uit.size());
      deflate(&z, spoel);
      data.append(reinterpret_cast<const char*>(uit.data()), uit.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    blok[0] = 0;  // filter type of the row
    pers(1, Z_NO_FLUSH);
    blok[0] = 0xFF;
    for (std::uint64_t rest = w; rest > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, blok.size()));
      pers(n, Z_NO_FLUSH);
      rest -= n;
    }
  }
  pers(0, Z_FINISH);
  deflateEnd(&z);
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", kop) + Chunk("IDAT", data) + Chunk("IEND", "");
}

TEST(PrintenMaak, PngWordtBegrensdVoorHetUitpakken) {
  // 100,000,000 × 1 pixels fit in 100 KB; decoding them took a colour row
  // of 400 MB and a grey image of 100 MB before anything was checked.
  const std::string breed = WittePng(100000000, 1);
  EXPECT_LT(breed.size(), 200000u);
  auto p = pngPagina(breed, 203);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Tekst(), "een plaatje van 100000000 \u00d7 1 kan niet");
  // The same kind of file of a label's size is fine.
  auto label = pngPagina(WittePng(812, 1218), 203);
  EXPECT_TRUE(label.has_value()) << label.error();
}

TEST(PrintenMaak, PngWordtEenPuntPerPixel) {
  // 30 × 40 pixels (upright, as the label: not turned): a pattern of
  // black, red, light grey and transparent black.
  const std::uint32_t w = 30, h = 40;
  std::vector<std::uint8_t> rgba;
  auto zwart = [](std::uint32_t x, std::uint32_t y) { return (x / 2 + y) % 3 == 0; };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (zwart(x, y)) {
        rgba.insert(rgba.end(), {0, 0, 0, 255});
      } else if (x % 5 == 0) {
        rgba.insert(rgba.end(), {0, 0, 0, 0});  // transparent: lies on white
      } else if (x % 5 == 1) {
        rgba.insert(rgba.end(), {200, 200, 200, 255});  // light grey: white
      } else {
        rgba.insert(rgba.end(), {255, 0, 0, 255});  // red: grey 76, black
      }
    }
  }
  auto verwacht = [&](std::int64_t x, std::int64_t y) {
    return zwart(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) || x % 5 > 1;
  };
  for (bool interlaced : {false, true}) {
    Stuurder s;
    auto m = s.Maak(ctx(), Zebra("127.0.0.1:9"), {"p", "png", RgbaPng(w, h, rgba, interlaced), 1});
    // The Zebra answers nothing here (port 9): 203 dpi, 799 × 1199.
    ASSERT_TRUE(m.has_value()) << m.error();
    auto gelezen = Lees("zpl", m->Document.Inhoud);
    ASSERT_EQ(gelezen.Beelden.size(), 1u);
    const raster::Beeld& b = gelezen.Beelden[0];
    ASSERT_EQ(b.Breedte(), 799);
    const std::int64_t x0 = (799 - w) / 2, y0 = (1199 - h) / 2;
    // PDFium may place an image a quarter dot off, which can tip a dot
    // whose neighbours differ; a dot that no neighbour explains is wrong.
    std::int64_t fouten = 0, randfouten = 0;
    for (std::int64_t y = 0; y < h; ++y) {
      for (std::int64_t x = 0; x < w; ++x) {
        const bool z = b.Zwart(x0 + x, y0 + y);
        if (z == verwacht(x, y)) continue;
        bool buur = false;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const std::int64_t bx = x + dx, by = y + dy;
            if (bx >= 0 && by >= 0 && bx < w && by < h && verwacht(bx, by) == z) buur = true;
          }
        }
        ++(buur ? randfouten : fouten);
      }
    }
    const std::string soort = interlaced ? "interlaced" : "gewoon";
    EXPECT_EQ(fouten, 0) << soort;
    EXPECT_LE(randfouten, w * h / 50) << soort;
    // Nothing is drawn outside the image.
    EXPECT_EQ(b.ZwartVak(), (raster::Vak{x0, x0 + w - 1, y0, y0 + h - 1})) << soort;
  }
}

TEST(PrintenMaak, PngFouten) {
  Stuurder s;
  Printer p = Zebra("");
  p.Wachtrij = "Ruw";
  p.DPI = 203;
  struct {
    const char* naam;
    std::string png;
    std::string fout;
  } gevallen[] = {
      {"0 × 0", KopPng(0, 0), "een plaatje van 0 × 0 kan niet"},
      {"0 × 5", KopPng(0, 5), "een plaatje van 0 × 5 kan niet"},
      {"te veel pixels", KopPng(20000, 20000), "een plaatje van 20000 × 20000 kan niet"},
      {"te breed", KopPng(200000000, 1), "een plaatje van 200000000 × 1 kan niet"},
      // Few pixels, but each column needs a colour row of its own while decoding.
      {"breed en laag", KopPng(100000000, 1), "een plaatje van 100000000 × 1 kan niet"},
      {"breed", KopPng(12000000, 4), "een plaatje van 12000000 × 4 kan niet"},
      {"groter dan de tekenaar tekent", KopPng(8000, 8000), "een plaatje van 8000 × 8000 kan niet"},
  };
  for (const auto& g : gevallen) {
    auto m = s.Maak(ctx(), p, {"p", "png", g.png, 1});
    ASSERT_FALSE(m.has_value()) << g.naam;
    EXPECT_EQ(m.error().Tekst(), "Het plaatje is niet te lezen.") << g.naam;
    EXPECT_EQ(m.error().Oorzaak().Tekst(), g.fout) << g.naam;
  }
  for (const std::string& onzin : {std::string("geen png"), KopPng(10, 10)}) {
    auto m = s.Maak(ctx(), p, {"p", "png", onzin, 1});
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().Tekst(), "Het plaatje is niet te lezen.");
    EXPECT_FALSE(m.error().Oorzaak().Tekst().empty()) << "the decoder's account, for the log";
  }
}

TEST(PrintenMaak, PngPaginaMaat) {
  auto pdf = pngPagina(RgbaPng(203, 406, std::vector<std::uint8_t>(203 * 406 * 4, 255)), 203);
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_NE(pdf->find("/MediaBox [0 0 72.000 144.000]"), std::string::npos);
  EXPECT_NE(pdf->find("/Width 203 /Height 406"), std::string::npos);
}

// ---- the "lp" route onto a label ----

Printer LabelWachtrij(int breedte, int hoogte) {
  Printer p;
  p.Wachtrij = "Label";
  p.Taal = "zpl";
  p.Soort = "label";
  p.Stuurprogramma = true;
  p.BreedteMM = breedte;
  p.HoogteMM = hoogte;
  p.DPI = 203;
  return p;
}

TEST(PrintenMaak, OpHetLabel) {
  Stuurder s;
  const Printer label = LabelWachtrij(100, 150);
  // Pages already of the label's size go unchanged.
  const Document past{"l", "pdf", LabelPdf(100 * kMM, 150 * kMM, 10, 10, 10, 10, 2), 1};
  auto zelfde = s.opHetLabel(ctx(), label, past);
  ASSERT_TRUE(zelfde.has_value()) << zelfde.error();
  EXPECT_EQ(*zelfde, past);

  // An A4 page with a small mark: redrawn onto a 100 × 150 mm page whose
  // content fills the label inside 2 mm.
  const Document a4{"a4", "pdf", LabelPdf(595, 842, 100, 400, 200, 100), 2};
  auto nieuw = s.opHetLabel(ctx(), label, a4);
  ASSERT_TRUE(nieuw.has_value()) << nieuw.error();
  EXPECT_EQ(nieuw->Titel, "a4");
  EXPECT_EQ(nieuw->Aantal, 2);
  EXPECT_NE(nieuw->Inhoud, a4.Inhoud);
  EXPECT_NE(nieuw->Inhoud.find("/MediaBox [0 0 283.465 425.197]"), std::string::npos);
  auto t = s.tekenaar();
  auto fit = t->Past(ctx(), nieuw->Inhoud, {203, 799, 1199});
  ASSERT_TRUE(fit.has_value());
  EXPECT_TRUE(*fit);
  auto beelden = t->PDF(ctx(), nieuw->Inhoud, {203, 799, 1199});
  ASSERT_TRUE(beelden.has_value()) << beelden.error();
  // The mark (2:1) spans the width inside the 16-dot margins.
  const raster::Beeld& b = (*beelden)[0];
  EXPECT_TRUE(b.Zwart(20, 599));
  EXPECT_TRUE(b.Zwart(778, 599));
  EXPECT_FALSE(b.Zwart(12, 599));
  EXPECT_FALSE(b.Zwart(786, 599));
  EXPECT_FALSE(b.Zwart(400, 300));

  // Not a label, not a PDF, no size, or a PDF that cannot be read: unchanged.
  Printer a4printer = label;
  a4printer.Soort = "a4";
  Printer zonderMaat = label;
  zonderMaat.HoogteMM = 0;
  const Document png{"p", "png", "\x89PNG", 1};
  const Document kapot{"k", "pdf", "kapot", 1};
  EXPECT_EQ(s.opHetLabel(ctx(), a4printer, a4).value(), a4);
  EXPECT_EQ(s.opHetLabel(ctx(), zonderMaat, a4).value(), a4);
  EXPECT_EQ(s.opHetLabel(ctx(), label, png).value(), png);
  EXPECT_EQ(s.opHetLabel(ctx(), label, kapot).value(), kapot);
  Printer etiket = label;
  etiket.Soort = "etiket";
  EXPECT_NE(s.opHetLabel(ctx(), etiket, a4).value().Inhoud, a4.Inhoud);
}

TEST(PrintenMaak, EigenOfGegevenTekenaar) {
  Stuurder eigen;
  auto t = eigen.tekenaar();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(eigen.tekenaar(), t);  // made once
  EXPECT_FALSE(eigen.Voorbereid(ctx()));

  Stuurder gegeven;
  gegeven.Tekenaar = std::make_shared<raster::Tekenaar>();
  gegeven.Tekenaar->Cache = "/bestaat/niet/kavelo";
  gegeven.Tekenaar->Vertaal = [](const kern::Context&) { return kern::Fout::Nieuw("exit status 1: stuk"); };
  EXPECT_EQ(gegeven.tekenaar(), gegeven.Tekenaar);
  EXPECT_EQ(gegeven.Voorbereid(ctx()).Tekst(), "exit status 1: stuk");
}

TEST(PrintenMaak, VeleDradenTegelijk) {
  auto printer = Start();
  ASSERT_TRUE(printer);
  Stuurder s;
  const std::string pdf = LabelPdf(100 * kMM, 150 * kMM, 20 * kMM, 20 * kMM, 20 * kMM, 20 * kMM);
  std::atomic<int> goed{0};
  std::vector<std::thread> draden;
  for (int i = 0; i < 4; ++i) {
    draden.emplace_back([&, i] {
      Printer p = i % 2 ? Zebra(printer->Adres()) : Brother(printer->Adres());
      for (int k = 0; k < 2; ++k) {
        if (s.Maak(ctx(), p, {"t", "pdf", pdf, 1}).has_value()) ++goed;
      }
    });
  }
  for (auto& d : draden) d.join();
  EXPECT_EQ(goed.load(), 8);
}

}  // namespace
}  // namespace kavelo::printen
