// Modes "omzetten" and "vertaal": usage errors in process, and the real
// program converting files that "kavelo bekijk" then reads back.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/kavelo/standen.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "pdf/pdf.h"
#include "printtaal/lees.h"
#include "proefhulp/tijdelijkemap.h"
#include "raster/beeld.h"
#include "raster/tekenaar.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// PDF points in a millimetre: 72 to the inch, so 100 mm is about 283.5 points.
constexpr double kMM = 72 / 25.4;

using proefhulp::TijdelijkeMap;

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns. Binary mode keeps PDF and PNG bytes as they are.
void Schrijf(const std::string& pad, const std::string& inhoud) {
  std::ofstream(pad, std::ios::binary) << inhoud;
}

// A 100 × 150 mm label: a frame and a bar code.
std::string LabelPdf() {
  pdf::Pagina p(100 * kMM, 150 * kMM);
  // The string is built with an explicit length because a plain "\0" literal would convert to an
  // empty string. These checks are EXPECT and not ASSERT since ASSERT returns without a value,
  // which a function returning a string cannot do.
  EXPECT_FALSE(p.Plaatje(1, 1, std::string(1, '\0'), 5 * kMM, 5 * kMM, 90 * kMM, 2 * kMM));
  EXPECT_TRUE(p.Streepjescode("KAVELO-1", 10 * kMM, 60 * kMM, 1.5, 30 * kMM).has_value());
  return pdf::Bestand({p});
}

// A 40 × 60 pixel PNG, black right half.
std::string LabelPng() {
  // Columns 20 to 39 over 60 rows make 1200 black pixels, enough to pass the test for more than
  // 1000 below even when the picture is not enlarged.
  raster::Beeld b(40, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 20; x < 40; ++x) b.Zet(x, y);
  }
  return b.PNG().value();
}

// Runs the mode inside the test process. The constructor does the whole run, so the streams and
// the result can be read as soon as the object exists. An empty Map will do, as omzetten does not
// use that argument.
struct Omzetten {
  std::ostringstream uit, fout;
  kern::Fout resultaat;
  explicit Omzetten(const std::vector<std::string>& woorden) {
    Uitvoer io{uit, fout};
    resultaat = omzetten(instelling::Map{}, woorden, io);
  }
};

// The cases follow the order of the checks in omzetten: flags, number of files, reading the file,
// the language, the conversion. The language cases therefore name a readable file; with a missing
// one the open error would come first.
TEST(AppOmzetten, Fouten) {
  TijdelijkeMap map("omzetten");
  const std::string pdf = map / "label.pdf";
  Schrijf(pdf, LabelPdf());
  Schrijf(map / "kapot.pdf", "geen pdf");
  const std::string gebruik =
      "gebruik: kavelo omzetten [--taal zpl] [--dpi 203] [--breedte 100 --hoogte 150] <bestand.pdf|png>";
  struct {
    std::vector<std::string> woorden;
    std::string fout;  // the start of the error
  } gevallen[] = {
      {{}, gebruik},
      {{pdf, pdf}, gebruik},
      {{"--taal", "pdf", pdf}, "naar \"pdf\" kan de kavelo niet omzetten"},
      {{"--taal=ZPL", pdf}, "naar \"ZPL\" kan de kavelo niet omzetten"},
      {{"--taal", "", pdf}, "naar \"\" kan de kavelo niet omzetten"},
      {{"--dpi", "veel", pdf}, "invalid value \"veel\" for flag -dpi"},
      {{"--onzin", pdf}, "flag provided but not defined: -onzin"},
      {{map / "weg.pdf"}, "open " + (map / "weg.pdf") + ": no such file or directory"},
      {{map / "kapot.pdf"}, "Het document omzetten naar Zebra-taal lukte niet: de pdf is niet te lezen: "},
      {{"--breedte", "2000", "--hoogte", "100", pdf},
       "Het document omzetten naar Zebra-taal lukte niet: deze maat kan niet: "},
  };
  for (const auto& g : gevallen) {
    Omzetten o(g.woorden);
    // Only the start is compared, which leaves the underlying cause at the end of a conversion
    // error free to vary.
    EXPECT_THAT(o.resultaat.Tekst(), StartsWith(g.fout));
    EXPECT_EQ(o.uit.str(), "") << g.fout;  // nothing on standard output when it fails
  }
}

TEST(AppOmzetten, PngOpNaamInElkeSchrijfwijze) {
  TijdelijkeMap map("omzetten");
  // The same PNG under several names: only a .png ending, in any case, is a PNG.
  for (const char* naam : {"a.png", "b.PNG", "c.Png", "d.pNg"}) {
    Schrijf(map / naam, LabelPng());
    Omzetten o({map / naam});
    EXPECT_FALSE(o.resultaat) << naam << ": " << o.resultaat;
    EXPECT_THAT(o.uit.str(), StartsWith("^XA")) << naam;
  }
  // The name alone decides, not the content: these PNG bytes are handed on as a PDF and refused.
  // The name "f" is part of a path longer than four characters, so it is the ending that fails to
  // match.
  for (const char* naam : {"e.png.pdf", "f", "g.pn"}) {
    Schrijf(map / naam, LabelPng());
    Omzetten o({map / naam});
    EXPECT_THAT(o.resultaat.Tekst(), HasSubstr("de pdf is niet te lezen")) << naam;
    EXPECT_EQ(o.uit.str(), "") << naam;
  }
}

TEST(AppOmzetten, GrootteEnResolutie) {
  TijdelijkeMap map("omzetten");
  Schrijf(map / "label.pdf", LabelPdf());
  Omzetten o({"--dpi", "300", "--breedte", "50", "--hoogte", "30", map / "label.pdf"});
  ASSERT_FALSE(o.resultaat) << o.resultaat;
  auto g = printtaal::Lees("zpl", o.uit.str());
  ASSERT_TRUE(g.has_value()) << g.error();
  ASSERT_EQ(g->Beelden.size(), 1u);
  // 50 × 30 mm at 300 dpi; the portrait page is turned onto the landscape label.
  EXPECT_EQ(g->Beelden[0].Breedte(), 591);
  // 50 / 25.4 × 300 is 590.6 and 30 / 25.4 × 300 is 354.3; both are expected at the nearest whole
  // dot.
  EXPECT_EQ(g->Beelden[0].Hoogte(), 354);
}

TEST(AppVertaal, VultDeMap) {
  TijdelijkeMap map("omzetten");
  std::ostringstream uit, fout;
  Uitvoer io{uit, fout};
  EXPECT_EQ(vertaal({}, {}, io).Tekst(), "gebruik: kavelo vertaal <map>");
  EXPECT_EQ(vertaal({}, {map / "a", map / "b"}, io).Tekst(), "gebruik: kavelo vertaal <map>");
  // The parent folder pdfium does not exist yet either, so vertaal has to make the whole path
  // before it leaves its marker there.
  EXPECT_FALSE(vertaal({}, {map / "pdfium/1.6.0-linux-amd64"}, io));
  EXPECT_TRUE(fs::exists(map / "pdfium/1.6.0-linux-amd64/klaar"));
  EXPECT_EQ(uit.str(), "");
}

// ---- the real program ----

kern::Afloop Kavelo(const std::vector<std::string>& woorden) {
  kern::Aanroep op;
  op.argv = {KAVELO_PROGRAMMA};
  op.argv.insert(op.argv.end(), woorden.begin(), woorden.end());
  op.limiet = std::chrono::seconds(60);
  return kern::Voer(kern::Context::Achtergrond(), op);
}

// A round trip for each language: convert, save the output, let bekijk read it back, and read the
// same bytes in this process to compare the counts.
TEST(AppOmzetten, ProgrammaEnBekijkInElkeTaal) {
  TijdelijkeMap map("omzetten");
  Schrijf(map / "label.pdf", LabelPdf());
  Schrijf(map / "label.png", LabelPng());
  struct {
    std::string invoer, taal, lezer;
    // At 203 dpi a label of 100 × 150 mm is 799.2 × 1198.8 dots, hence 799 × 1199; 800 is the next
    // multiple of eight. An entry that ends after the "×" leaves the height open, because only the
    // start of the report is compared.
    std::string maat;  // "breedte × hoogte" as bekijk reports it
  } gevallen[] = {
      {"label.pdf", "zpl", "zpl", "799 × 1199"},     {"label.pdf", "epl", "epl", "800 × 1199"},
      {"label.pdf", "tspl", "tspl", "800 × 1199"},   {"label.pdf", "dpl", "dpl", "800 × 1199"},
      {"label.pdf", "escpos", "escpos", "576 × "},   {"label.pdf", "brother", "brother", "696 × "},
      {"label.png", "zpl", "zpl", "799 × 1199"},     {"label.png", "escpos", "escpos", "576 × 60"},
      {"label.png", "brother", "brother", "696 × "},
  };
  for (const auto& g : gevallen) {
    const std::string naam = g.invoer + "." + g.taal;
    auto om = Kavelo({"omzetten", "--taal", g.taal, map / g.invoer});
    ASSERT_FALSE(om.fout) << naam << ": " << om.fout << " " << om.fout_tekst;
    EXPECT_EQ(om.fout_tekst, "") << naam;
    Schrijf(map / naam, om.uit);

    // The report is expected on standard error, since standard output carries the PNG itself.
    auto bekijk = Kavelo({"bekijk", "--taal", g.lezer, map / naam});
    ASSERT_FALSE(bekijk.fout) << naam << ": " << bekijk.fout << " " << bekijk.fout_tekst;
    EXPECT_THAT(bekijk.fout_tekst, StartsWith("1 beelden; beeld 1 is " + g.maat)) << naam;
    EXPECT_THAT(bekijk.uit, StartsWith(std::string("\x89PNG\r\n\x1a\n", 8))) << naam;

    // What bekijk shows is what the rasteriser drew.
    auto gelezen = printtaal::Lees(g.lezer, om.uit);
    ASSERT_TRUE(gelezen.has_value()) << naam << ": " << gelezen.error();
    ASSERT_EQ(gelezen->Beelden.size(), 1u) << naam;
    // The lower bound catches a blank or nearly blank picture, which would otherwise pass: both
    // counts would agree on zero.
    const auto zwart = gelezen->Beelden[0].AantalZwart();
    EXPECT_GT(zwart, 1000) << naam;
    EXPECT_THAT(bekijk.fout_tekst, HasSubstr(fmt::format(" punten, {} zwart, 1 exemplaren\n", zwart))) << naam;
  }
}

// Here the error has to come out as exit status 1 and one line on standard error, with the
// program's name in front, which the runs inside the test process cannot show.
TEST(AppOmzetten, ProgrammaFaaltZonderUitvoer) {
  TijdelijkeMap map("omzetten");
  Schrijf(map / "label.pdf", LabelPdf());
  auto a = Kavelo({"omzetten", "--taal", "pdf", map / "label.pdf"});
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.uit, "");
  EXPECT_EQ(a.fout_tekst, "kavelo: naar \"pdf\" kan de kavelo niet omzetten\n");
  auto v = Kavelo({"vertaal"});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.fout_tekst, "kavelo: gebruik: kavelo vertaal <map>\n");
}

TEST(AppVertaal, AlsKindprocesVanDeTekenaar) {
  // The way the service prepares the rasteriser: the program itself in a
  // child process, then the marker is there and drawing works.
  TijdelijkeMap map("omzetten");
  raster::Tekenaar t;
  t.Cache = map / "pdfium/1.6.0-linux-amd64";
  // Cache has to be set before this line, because its value is passed on to the child's command
  // here.
  t.Vertaal = raster::VertaalProces(KAVELO_PROGRAMMA, t.Cache);
  EXPECT_FALSE(t.Voorbereid(kern::Context::Achtergrond()));
  EXPECT_TRUE(fs::exists(t.Cache + "/klaar"));
  auto b = t.PDF(kern::Context::Achtergrond(), LabelPdf(), {203, 812, 1218});
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_FALSE(t.Tolk());

  // A folder the child cannot make: its error and output come back.
  Schrijf(map / "bestand", "x");
  // The parent of this cache is a regular file, so making the folder fails whatever rights the
  // user has.
  raster::Tekenaar mis;
  mis.Cache = map / "bestand/cache";
  mis.Vertaal = raster::VertaalProces(KAVELO_PROGRAMMA, mis.Cache);
  // The text joins the child's exit status to its own error line; the system's reason after the
  // last colon is left open.
  EXPECT_THAT(mis.Voorbereid(kern::Context::Achtergrond()).Tekst(),
              StartsWith("exit status 1: kavelo: mkdir " + (map / "bestand") + ": "));
}

}  // namespace
}  // namespace kavelo::app
