// The writers' exact bytes on small, hand-checked pages.
#include "printtaal/schrijf.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printtaal/rol.h"

namespace kavelo::printtaal {
namespace {

using raster::Beeld;

Beeld vol(std::int64_t w, std::int64_t h) {
  Beeld b(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) b.Zet(x, y);
  }
  return b;
}

std::size_t tel(const std::string& s, std::string_view deel) {
  std::size_t n = 0;
  for (std::size_t i = s.find(deel); i != std::string::npos; i = s.find(deel, i + 1)) ++n;
  return n;
}

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ZPL, EenZwartePagina8x1) {
  const std::vector<Beeld> p{vol(8, 1)};
  EXPECT_EQ(ZPL({.Beelden = p}), "^XA\n^PW8\n^LL1\n^LH0,0\n^FO0,0^GFA,1,1,1,:Z64:eNr7DwABAAEA:68E6^FS\n^PQ1\n^XZ\n");
}

// A single page leaves the copies to the printer, so one format ends in ^PQ3. For two pages that
// would give 1 1 1 2 2 2, so the set is written three times with ^PQ1, 2 x 3 = 6 formats.
TEST(ZPL, KopieenEnPaginas) {
  Beeld een(8, 2), twee(16, 2);
  een.Zet(0, 0);
  const std::vector<Beeld> enkel{een};
  const std::string drie = ZPL({.Beelden = enkel, .Aantal = 3});
  EXPECT_EQ(tel(drie, "^XA"), 1u);
  EXPECT_TRUE(drie.ends_with("^PQ3\n^XZ\n"));

  const std::vector<Beeld> paar{een, twee};
  const std::string zes = ZPL({.Beelden = paar, .Aantal = 3});
  EXPECT_EQ(tel(zes, "^XA"), 6u);
  EXPECT_EQ(tel(zes, "^PQ1\n"), 6u);
  std::string volgorde;
  // The widths 8 and 16 tell the pages apart; each is cut from just after ^PW to the line's end.
  for (std::size_t i = zes.find("^PW"); i != std::string::npos; i = zes.find("^PW", i + 1)) {
    volgorde += zes.substr(i + 3, zes.find('\n', i) - i - 3) + " ";
  }
  EXPECT_EQ(volgorde, "8 16 8 16 8 16 ");
}

TEST(Opdracht, AantalOnderEenIsEen) {
  const std::vector<Beeld> p{Beeld(8, 1)};
  for (std::int64_t aantal : {0, -4}) {
    EXPECT_TRUE(ZPL({.Beelden = p, .Aantal = aantal}).ends_with("^PQ1\n^XZ\n")) << aantal;
    EXPECT_TRUE(EPL({.Beelden = p, .Aantal = aantal}).ends_with("\nP1\n")) << aantal;
  }
}

TEST(Schrijvers, ZonderPaginasNiets) {
  const Opdracht leeg{.Aantal = 2, .DPI = 203, .BreedteMM = 62};
  for (auto* schrijf : {&ZPL, &EPL, &TSPL, &DPL, &ESCPOS, &Brother}) EXPECT_EQ(schrijf(leeg), "");
}

// EPL has 1 for white, the reverse of a Beeld. GW carries the bytes per row and the rows, so 16 x
// 2 white dots are 2,2 and four FF bytes.
TEST(EPL, OmgekeerdeBits) {
  const std::vector<Beeld> wit{Beeld(16, 2)};
  EXPECT_EQ(EPL({.Beelden = wit, .Aantal = 2}), "\nN\nq16\nQ2,24\nGW0,0,2,2," + std::string(4, '\xff') + "\nP2\n");
  const std::vector<Beeld> zwart{vol(16, 1)};
  EXPECT_EQ(EPL({.Beelden = zwart}), "\nN\nq16\nQ1,24\nGW0,0,2,1," + std::string(2, '\0') + "\nP1\n");
  // Spare bits at the end of a row are white, so 1 in the inverted data.
  const std::vector<Beeld> negen{vol(9, 1)};
  // Nine black dots are FF 80 in the image and 00 7F once inverted.
  EXPECT_NE(EPL({.Beelden = negen}).find("GW0,0,2,1," + bytes({0x00, 0x7F}) + "\nP1\n"), std::string::npos);
}

TEST(TSPL, MatenEnBitmap) {
  const std::vector<Beeld> lang{Beeld(16, 812)};
  // A height of 0 mm is worked out from the rows: 812 / 203 dpi = 4 inches = 101.6 mm.
  const std::string t = TSPL({.Beelden = lang, .DPI = 203, .BreedteMM = 50.8, .HoogteMM = 0});
  EXPECT_TRUE(t.starts_with("SIZE 50.8 mm,101.6 mm\r\nGAP 3 mm,0 mm\r\nCLS\r\nBITMAP 0,0,2,812,0,")) << t.substr(0, 60);
  EXPECT_TRUE(t.ends_with(std::string(2 * 812, '\xff') + "\r\nPRINT 1,1\r\n"));

  const std::vector<Beeld> klein{vol(9, 1)};
  EXPECT_EQ(TSPL({.Beelden = klein, .Aantal = 4, .DPI = 300, .BreedteMM = 100, .HoogteMM = 150.04}),
            "SIZE 100.0 mm,150.0 mm\r\nGAP 3 mm,0 mm\r\nCLS\r\nBITMAP 0,0,2,1,0," + bytes({0x00, 0x7F}) +
                "\r\nPRINT 1,4\r\n");
}

// 2040 dots are 255 bytes, the most that the two hex digits after 80 can state. Dot 0 is black, so
// the inverted row starts with 7F.
TEST(DPL, EenStrookVan2040) {
  Beeld b(2040, 1);
  b.Zet(0, 0);
  const std::vector<Beeld> p{b};
  const std::string d = DPL({.Beelden = p, .Aantal = 2, .DPI = 203});
  const std::string rij = "80FF7F" + std::string(254 * 2, 'F') + "\r";
  EXPECT_EQ(d, "\x02ICAFMORVANKV\r" + rij + "FFFF\r\x02L\rD11\r1Y1100000000000MORVANKV\rQ0002\rE\r");
}

// One dot more needs 256 bytes, so the row is split after 255. The second strip starts at dot
// 2040, and its column is 2040 x 100 / 203 = 1004.9, cut off to the 1004 that ends its placing
// line.
TEST(DPL, TweeStrokenVan2041) {
  Beeld b(2041, 1);
  b.Zet(2040, 0);
  const std::vector<Beeld> p{b};
  const std::string d = DPL({.Beelden = p, .DPI = 203});
  const std::string eerste = "80FF" + std::string(255 * 2, 'F') + "\r";
  // The second strip is one dot wide: one byte, black dot 0, spare bits 1.
  EXPECT_EQ(d, "\x02ICAFMORVANKV1\r" + eerste + "FFFF\r\x02ICAFMORVANKV2\r80017F\rFFFF\r\x02L\rD11\rn\r" +
                   "1Y1100000000000MORVANKV1\r1Y1100000001004MORVANKV2\rQ0001\rE\r");
}

// Equal rows are written once, followed by 0000FF and a repeat count in two hex digits, at most
// 255. The 300 rows come out as 1 + 255 + 1 + 43, with 43 as 2B. Black dot 1 is BF inverted.
TEST(DPL, HerhaaldeRijen) {
  Beeld b(8, 300);
  for (int y = 0; y < 300; ++y) b.Zet(1, y);
  const std::vector<Beeld> p{b};
  const std::string d = DPL({.Beelden = p, .DPI = 203});
  EXPECT_EQ(
      d, "\x02ICAFMORVANKV\r8001BF\r0000FFFF\r8001BF\r0000FF2B\rFFFF\r\x02L\rD11\r1Y1100000000000MORVANKV\rQ0001\rE\r");
}

// Rows go out from the bottom up: the two white ones first, as one row and one repeat, then the
// top row.
TEST(DPL, OnderKolomEerst) {
  Beeld b(8, 3);
  b.Zet(0, 0);  // top row
  const std::vector<Beeld> p{b};
  const std::string d = DPL({.Beelden = p, .DPI = 0});
  EXPECT_NE(d.find("8001FF\r0000FF01\r80017F\rFFFF\r"), std::string::npos) << d;
}

// 300 rows are cut into bands of 128, 128 and 44 (2C). A row of 576 dots is 72 bytes (48), and
// each band's 8-byte header holds those two numbers, low byte first.
TEST(ESCPOS, BandenVan128) {
  const std::vector<Beeld> p{Beeld(576, 300)};
  const std::string e = ESCPOS({.Beelden = p});
  const std::size_t band = 8;
  ASSERT_EQ(e.size(), 2 + 3 * band + 300 * 72 + 4);
  EXPECT_EQ(e.substr(0, 2), "\x1b\x40");
  const std::size_t plek[] = {2, 2 + band + 128 * 72, 2 + 2 * band + 256 * 72};
  const int rijen[] = {0x80, 0x80, 0x2C};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.substr(plek[i], band), bytes({0x1D, 0x76, 0x30, 0x00, 0x48, 0x00, rijen[i], 0x00})) << i;
  }
  EXPECT_TRUE(e.ends_with("\x1d\x56\x42" + std::string(1, '\0')));
}

// The dots are not inverted here: dot 3 of row 1 is 10. Each copy repeats the opening and the cut.
TEST(ESCPOS, KopieenHeleStroomTweemaal) {
  Beeld b(8, 2);
  b.Zet(3, 1);
  const std::vector<Beeld> p{b};
  const std::string een = ESCPOS({.Beelden = p});
  EXPECT_EQ(een,
            bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x10, 0x1D, 0x56, 0x42, 0x00}));
  EXPECT_EQ(ESCPOS({.Beelden = p, .Aantal = 2}), een + een);
}

// The parts of one Brother page: from ESC i a to its end byte.
std::vector<std::string> brotherPaginas(const std::string& s) {
  std::vector<std::string> uit;
  std::size_t i = s.find(
      "\x1bi"
      "a\x01");
  while (i != std::string::npos) {
    const std::size_t j = s.find(
        "\x1bi"
        "a\x01",
        i + 1);
    // The last page has no next mark and runs to the end. Dots that held the four mark bytes would
    // split a page too.
    uit.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    i = j;
  }
  return uit;
}

TEST(Brother, TweePaginasDoorlopend62) {
  const std::vector<Beeld> p{Beeld(696, 3), Beeld(696, 2)};
  const std::string s = Brother({.Beelden = p, .DPI = 300, .BreedteMM = 62});
  EXPECT_EQ(s.substr(0, 402), std::string(400, '\0') + "\x1b\x40");
  const auto paginas = brotherPaginas(s);
  ASSERT_EQ(paginas.size(), 2u);
  // After the width 62 and the length 0 come the rows in four bytes, low byte first, then 0 for
  // the first page or 1 for a later one.
  const std::string info1 = bytes({0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x7A, 0x86, 0x0A, 62, 0, 3, 0, 0, 0, 0, 0});
  const std::string info2 = bytes({0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x7A, 0x86, 0x0A, 62, 0, 2, 0, 0, 0, 1, 0});
  const std::string vast =
      bytes({0x1B, 0x69, 0x4D, 0x40, 0x1B, 0x69, 0x41, 0x01, 0x1B, 0x69, 0x4B, 0x08, 0x1B, 0x69, 0x64, 35, 0, 'M', 2});
  EXPECT_EQ(paginas[0], info1 + vast + "ZZZ\x0c");
  EXPECT_EQ(paginas[1], info2 + vast + "ZZ\x1a");
}

// Sizes in mm are cut off, not rounded: 62.9 gives 62 and 29.5 gives 29. The 271 rows are 0x010F,
// so 0F 01. The second copy is a page of its own.
TEST(Brother, GestanstLabelEnKopieen) {
  const std::vector<Beeld> p{Beeld(696, 271)};
  const std::string s = Brother({.Beelden = p, .Aantal = 2, .BreedteMM = 62.9, .HoogteMM = 29.5});
  const auto paginas = brotherPaginas(s);
  ASSERT_EQ(paginas.size(), 2u);
  EXPECT_EQ(paginas[0].substr(0, 17),
            bytes({0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x7A, 0x8E, 0x0B, 62, 29, 0x0F, 0x01, 0, 0, 0, 0}));
  EXPECT_EQ(paginas[1][15], 1);
  // The margin command starts at 17 + 3 x 4 = 29, after the page info and three commands of four
  // bytes; a continuous roll has 35 here.
  EXPECT_EQ(paginas[0].substr(29, 5), bytes({0x1B, 0x69, 0x64, 0, 0}));
  EXPECT_EQ(paginas[0].back(), '\x0c');
  EXPECT_EQ(paginas[1].back(), '\x1a');
}

TEST(Brother, WitteRijMetEnZonderCompressie) {
  const std::vector<Beeld> p{Beeld(696, 1)};
  BrotherRol rol = ZoekBrotherRol(62, 0, false, false);
  const std::string zonder = Brother({.Beelden = p, .Brother = rol});
  // 720 pins make 90 bytes, so without compression a white row is g, 0, 90 and 90 zero bytes.
  EXPECT_TRUE(zonder.ends_with(bytes({0x1B, 0x69, 0x64, 35, 0, 'g', 0, 90}) + std::string(90, '\0') + "\x1a"));
  rol.Compressie = true;
  EXPECT_TRUE(Brother({.Beelden = p, .Brother = rol}).ends_with(bytes({0x1B, 0x69, 0x64, 35, 0, 'M', 2, 'Z', 0x1A})));
}

// Column x goes to pin Rechts + Punten - 1 - x. Column 0 lands on 12 + 695 = 707, bit 10 of byte
// 88; column 695 on pin 12, bit 08 of byte 1.
TEST(Brother, GespiegeldePinnen) {
  BrotherRol rol = ZoekBrotherRol(62, 0, false, false);
  ASSERT_EQ(rol.Rechts, 12);
  ASSERT_EQ(rol.Punten, 696);
  ASSERT_EQ(rol.Pinnen, 720);
  Beeld b(800, 2);
  b.Zet(0, 0);
  b.Zet(695, 1);
  b.Zet(700, 1);  // beyond the printable width: dropped
  const std::vector<Beeld> p{b};
  const std::string s = Brother({.Beelden = p, .Brother = rol});
  std::string lijn0(90, '\0'), lijn1(90, '\0');
  lijn0[88] = 0x10;  // pin 707
  lijn1[1] = 0x08;   // pin 12
  // The Z here is the count byte 90, not the code for a white row.
  EXPECT_TRUE(
      s.ends_with("g" + std::string(1, '\0') + "Z" + lijn0 + "g" + std::string(1, '\0') + "Z" + lijn1 + "\x1a"));
}

TEST(Brother, GebrokenRolGeeftNiets) {
  const std::vector<Beeld> p{Beeld(8, 1)};
  const BrotherRol kapot{.BreedteMM = 62, .Punten = 700, .Rechts = 30, .Pinnen = 720};
  EXPECT_FALSE(kapot.Klopt());
  EXPECT_EQ(Brother({.Beelden = p, .Brother = kapot}), "");
  // The dots fit here, but 2048 pins are 256 bytes a row, more than the one count byte after g can
  // state.
  const BrotherRol breed{.BreedteMM = 62, .Punten = 700, .Rechts = 30, .Pinnen = 2048};
  EXPECT_FALSE(breed.Klopt());
}

TEST(Schrijf, BegrensdMetAlleExemplaren) {
  // Schrijf gives each writer's own bytes while they fit, and refuses as
  // soon as the set of pages times its copies would pass the bound.
  const std::vector<Beeld> twee{vol(696, 40), vol(696, 30)}, een{vol(696, 40)};
  struct Taal {
    const char* naam;
    std::string (*schrijf)(const Opdracht&);
    bool printerTelt;  // one page: the printer makes the copies
  } talen[] = {{"zpl", &ZPL, true}, {"epl", &EPL, true},        {"tspl", &TSPL, true},
               {"dpl", &DPL, true}, {"escpos", &ESCPOS, false}, {"brother", &Brother, false}};
  for (const Taal& t : talen) {
    const Opdracht set{.Beelden = twee, .DPI = 300, .BreedteMM = 62};
    const std::size_t lengte = t.schrijf(set).size();
    Opdracht tien = set;
    tien.Aantal = 10;
    const std::string alles = t.schrijf(tien);
    ASSERT_GT(alles.size(), 5 * lengte) << t.naam;  // the copies are there

    // The bound itself is still allowed, one byte less is refused.
    auto past = Schrijf(t.naam, tien, alles.size());
    ASSERT_TRUE(past) << t.naam << ": " << past.error();
    EXPECT_EQ(*past, alles) << t.naam;
    auto teVeel = Schrijf(t.naam, tien, alles.size() - 1);
    ASSERT_FALSE(teVeel) << t.naam;
    EXPECT_EQ(teVeel.error().Tekst(), fmt::format("de uitvoer wordt groter dan {} bytes", alles.size() - 1));
    ASSERT_NE(teVeel.error().Als<TeLang>(), nullptr) << t.naam;
    // Not even one set fits.
    EXPECT_FALSE(Schrijf(t.naam, set, lengte / 2)) << t.naam;

    // One page a million times stays under 1 MiB only where the count is a number in the stream;
    // ESCPOS and Brother write the page again for each copy.
    const Opdracht veel{.Beelden = een, .Aantal = 1000000, .DPI = 300, .BreedteMM = 62};
    EXPECT_EQ(Schrijf(t.naam, veel, 1 << 20).has_value(), t.printerTelt) << t.naam;
  }
  auto onbekend = Schrijf("pdf", {.Beelden = een});
  ASSERT_FALSE(onbekend);
  EXPECT_EQ(onbekend.error().Tekst(), "de taal \"pdf\" kan de kavelo niet schrijven");
}

}  // namespace
}  // namespace kavelo::printtaal
