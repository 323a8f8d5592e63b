// Readers on hand-made and broken input: the graphic field forms, and the
// error text of every way a stream can be wrong.
#include "printtaal/lees.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "printtaal/intern/gf.h"
#include "printtaal/rol.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {
namespace {

using raster::Beeld;
using Bytes = std::vector<std::uint8_t>;

// Feeds the readers hand-made streams and writer output, some of it damaged on purpose, and
// compares the images or the error text. The first group calls leesGF directly with a cap on its
// output; the later ones go through a reader or through Lees. The helpers split the work: een
// makes a sound stream with a writer, bytes builds strings that may hold zeros, and fout reduces a
// result to its error text. The last two tests hold the memory bound against all six languages.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The comma fills the row with zeros, "!" fills it with ones, ":" repeats the row before, and
// letters from G on are repeat counts for the next digit. "J0" is thus four zero digits, or two
// bytes. In "A1B2C3:" with rows of two bytes, C3 starts a row that is dropped when ":" repeats
// A1B2.
TEST(LeesGF, HexadecimaleVorm) {
  struct Geval {
    std::string tekst;
    std::int64_t rij;
    Bytes verwacht;
  };
  const Geval gevallen[] = {
      {"FF,", 2, {0xFF, 0x00}},
      {"J0", 2, {0x00, 0x00}},
      {"FF!", 3, {0xFF, 0xFF, 0xFF}},
      {",", 3, {0, 0, 0}},
      {"A1:", 1, {0xA1, 0xA1}},
      {"A1B2:C", 2, {0xA1, 0xB2, 0xA1, 0xB2}},  // ":" drops the half-made row
      {"A1B2C3:", 2, {0xA1, 0xB2, 0xA1, 0xB2}},
      {"0123456789abcdef", 8, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"hF", 30, Bytes(20, 0xFF)},  // h = 40 digits
      {"GH0", 4, {0x00}},           // G + H = 1 + 2 = 3 digits, the last half byte stays out
      {"A,", 2, {0xA0, 0x00}},      // a half byte is completed by the fill
      {"A!", 1, {0xAF}},
      {"ABC", 4, {0xAB}},  // an unfinished row is kept as it is
  };
  for (const Geval& g : gevallen) {
    // The cap of 1000 is far above the longest expected result, so it plays no part here.
    auto r = leesGF(g.tekst, g.rij, 1000);
    ASSERT_TRUE(r) << g.tekst << ": " << r.error().Tekst();
    EXPECT_EQ(*r, g.verwacht) << g.tekst;
  }
}

// A repeat needs a finished row before it. Lower-case z is a repeat count, as the next test uses
// it, but capital Z is not, and the message names only the offending character.
TEST(LeesGF, HexadecimaleFouten) {
  auto r = leesGF(":FF", 1, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(), "^GFA: een : zonder rij ervoor");
  r = leesGF("FZ", 1, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(), "^GFA: \"Z\" is geen hexadecimaal cijfer");
}

// leesGF stops one byte past the cap. That one extra byte tells a caller that the data is too
// long, without the rest being unpacked.
TEST(LeesGF, NooitVerderDanHetPlafond) {
  // 8000 zeros from a few letters, and fills of a huge announced row.
  auto r = leesGF(std::string(40, 'z') + "0", 4, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 11u);
  // The fill asks for a row of 2^60 bytes, so it must be cut off while filling and not afterwards.
  r = leesGF(",", std::int64_t{1} << 60, 100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 101u);
  // One row and seven repeats would make eight bytes; the cap of 4 leaves five.
  r = leesGF("FF:::::::", 1, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 5u);
}

TEST(LeesGF, Z64) {
  const Bytes data{0xFF};
  // This compares the compressed bytes as well, so another compression level can change the
  // expected text.
  EXPECT_EQ(z64(data), ":Z64:eNr7DwABAAEA:68E6");
  for (const char* tekst : {":Z64:eNr7DwABAAEA:68E6", ":Z64:eNr7DwABAAEA:68e6"}) {
    auto r = leesGF(tekst, 1, 10);
    ASSERT_TRUE(r) << tekst;
    EXPECT_EQ(*r, data);
  }
  // A wrong last digit, a missing CRC and an empty one give the same message.
  for (const char* tekst : {":Z64:eNr7DwABAAEA:68E7", ":Z64:eNr7DwABAAEA", ":Z64:eNr7DwABAAEA:"}) {
    auto r = leesGF(tekst, 1, 10);
    ASSERT_FALSE(r) << tekst;
    EXPECT_EQ(r.error().Tekst(), "Z64: de CRC klopt niet");
  }
}

// Gives any text a correct CRC, computed over the base64 characters and not over the decoded
// bytes. Without it the damaged streams below would already fail on the CRC and not reach the
// later steps.
std::string metCrc(const std::string& b64) {
  return fmt::format(":Z64:{}:{:04X}", b64, crc16(b64));
}

// Goes one step deeper at a time: a character outside base64, a length that is no multiple of
// four, good base64 that holds no zlib stream, and a zlib stream that stops early.
TEST(LeesGF, Z64Fouten) {
  auto r = leesGF(metCrc("eNr7DwAB*AEA"), 1, 10);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Tekst().starts_with("base64: ")) << r.error().Tekst();
  r = leesGF(metCrc("eNr7DwABAAE"), 1, 10);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Tekst().starts_with("base64: ")) << r.error().Tekst();
  r = leesGF(metCrc("AAAAAAAA"), 1, 10);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Tekst().starts_with("zlib: ")) << r.error().Tekst();
  r = leesGF(metCrc(base64(Bytes{0x78, 0xDA, 0xFB})), 1, 10);  // stream cut short
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(), "zlib: de stroom is afgebroken");
}

// A mebibyte of zeros fits in under 2000 characters, yet only 4097 bytes may come out with a cap
// of 4096.
TEST(LeesGF, Z64BomWordtNietUitgepakt) {
  Bytes nullen(1 << 20, 0);
  const std::string tekst = z64(nullen);
  EXPECT_LT(tekst.size(), 2000u);
  auto r = leesGF(tekst, 1, 4096);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 4097u);
}

// Success gives "geen fout", so a stream that is wrongly accepted shows up as a plain text
// difference.
std::string fout(std::string_view taal, const std::string& data, std::size_t max = kMaxBeeldBytes) {
  auto r = Lees(taal, data, max);
  if (r) return "geen fout";
  return r.error().Tekst();
}

// HoogteMM is zero, so the TSPL writer derives the label height from the image: 20 rows at 203 DPI
// give 2.5 mm.
std::string een(std::string (*schrijf)(const Opdracht&), Beeld b, std::int64_t aantal = 1) {
  const std::vector<Beeld> p{std::move(b)};
  return schrijf({.Beelden = p, .Aantal = aantal, .DPI = 203, .BreedteMM = 62, .HoogteMM = 0});
}

// One black dot in the middle, rounded down: 16 by 2 puts it at (8, 1). The size must be at least
// 1 by 1 for the dot to lie inside.
Beeld stip(std::int64_t w, std::int64_t h) {
  Beeld b(w, h);
  b.Zet(w / 2, h / 2);
  return b;
}

// Names are compared exactly, so capitals make a known language unknown.
TEST(Lees, OnbekendeTaal) {
  EXPECT_EQ(fout("pdf", ""), "de taal \"pdf\" kan de kavelo niet lezen");
  EXPECT_EQ(fout("ZPL", ""), "de taal \"ZPL\" kan de kavelo niet lezen");
}

TEST(LeesZPL, Fouten) {
  const std::string goed = een(&ZPL, stip(16, 2));
  std::string breed = goed;
  // 17 dots need three bytes per row while the field still has two, so the announced width and the
  // data disagree.
  breed.replace(breed.find("^PW16"), 5, "^PW17");
  std::string crc = goed;
  const std::size_t plek = crc.find("^FS") - 4;
  // The four characters before ^FS are the CRC. The replacement is 0000 unless that is the real
  // value, so it differs in either case.
  crc.replace(plek, 4, crc.substr(plek, 4) == "0000" ? "0001" : "0000");
  // Announces 10 bytes but holds 100000. The message says "meer dan 10 bytes" because unpacking
  // ends before the real size is known.
  const std::string bom = "^XA^PW8^LL10^GFA,10,10,1," + z64(Bytes(100000, 0)) + "^FS^PQ1^XZ";
  struct Geval {
    std::string data, tekst;
  } gevallen[] = {
      {"", "geen ^GFA gevonden"},
      {"^XA^PW8^LL1^GFA,1,1,1,FF^XZ", "geen ^GFA gevonden"},
      {breed, "^GFA klopt niet: 4 bytes, 2 per rij, 17×2 punten"},
      {"^XA^PW8^LL2^GFA,2,2,1,FF^FS^PQ1^XZ", "^GFA klopt niet: 1 bytes, 1 per rij, 8×2 punten"},
      {"^XA^PW8^LL1^GFA,2,2,1,FFFF^FS^PQ1^XZ", "^GFA klopt niet: 2 bytes, 1 per rij, 8×1 punten"},
      {crc, "Z64: de CRC klopt niet"},
      {bom, "^GFA klopt niet: meer dan 10 bytes, 1 per rij, 8×10 punten"},
      {"^PW8^LL1^GFA,1,1,1,:FF^FS^PQ1", "^GFA: een : zonder rij ervoor"},
      {"^PW8^LL1^GFA,1,1,1,FF^FS^PQ99999999999999999999", "het getal 99999999999999999999 is te groot"},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(fout("zpl", g.data), g.tekst) << g.data;
}

// Three rows of two bytes: "FF," gives FF 00, "!" a row of ones, and ":" repeats that row. The
// line break after ^PW16 must not disturb the reading.
TEST(LeesZPL, HexadecimaalMetLetters) {
  auto r = LeesZPL("^XA^PW16\n^LL3^FO0,0^GFA,6,6,2,FF,!:^FS^PQ2^XZ");
  ASSERT_TRUE(r) << r.error().Tekst();
  ASSERT_EQ(r->Beelden.size(), 1u);
  EXPECT_EQ(r->Aantallen, std::vector<std::int64_t>{2});
  const auto p = r->Beelden[0].Punten();
  EXPECT_EQ(Bytes(p.begin(), p.end()), (Bytes{0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A 2 by 2 bitmap needs four bytes and gets three. A number too large for 64 bits gives the same
// message as missing data, because both are caught in one check. One extra line break before P1 is
// enough to fail, since the print command must follow the dots directly.
TEST(LeesBitmaps, Fouten) {
  struct Geval {
    std::string taal, data, tekst;
  } gevallen[] = {
      {"epl", "", "geen beeld gevonden"},
      {"epl", "\nN\nGW0,0,2,2," + std::string(3, '\0'), "het beeld is afgebroken"},
      {"epl", "GW0,0,99999999999999999999,1,", "het beeld is afgebroken"},
      {"epl", "GW0,0,1,1,\xff\nP", "na het beeld komt geen printopdracht"},
      {"epl", "GW0,0,1,1,\xff\n\nP1\n", "na het beeld komt geen printopdracht"},
      {"tspl", "", "geen beeld gevonden"},
      {"tspl", "BITMAP 0,0,4,1,0,\xff", "het beeld is afgebroken"},
      {"tspl", "BITMAP 0,0,1,1,0,\xff\r\nPRINT 2,1\r\n", "na het beeld komt geen printopdracht"},
      {"tspl", een(&EPL, stip(8, 8)), "geen beeld gevonden"},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(fout(g.taal, g.data), g.tekst) << g.taal << ": " << g.data;
}

// A band header cut short is passed over like other unknown bytes, so that stream ends with
// nothing found. Once the header is whole, missing dots are an error: 2 by 2 wants four bytes and
// three are there.
TEST(LeesESCPOS, Fouten) {
  struct Geval {
    std::string data, tekst;
  } gevallen[] = {
      {"", "geen GS v 0 gevonden"},
      {"\x1b\x40\x1d\x76\x30", "geen GS v 0 gevonden"},
      {bytes({0x1D, 0x76, 0x30, 0, 2, 0, 2, 0, 1, 2, 3}), "GS v 0 is afgebroken"},
      {bytes({0x1D, 0x76, 0x30, 0, 1, 0, 1, 0, 9, 0x1D, 0x76, 0x30, 0, 2, 0, 1, 0, 1, 2}),
       "de banden van GS v 0 zijn niet even breed"},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(fout("escpos", g.data), g.tekst);
}

// The two bands join into one image of 1 + 2 rows, as no ESC @ stands between them. The first ESC
// @ adds no empty image, and the last image is closed by the end of the stream.
TEST(LeesESCPOS, EscApensBeginNieuwBeeld) {
  const std::string band1 = bytes({0x1D, 0x76, 0x30, 0, 1, 0, 1, 0, 0xF0});
  const std::string band2 = bytes({0x1D, 0x76, 0x30, 0, 1, 0, 2, 0, 0x0F, 0x01});
  auto r = LeesESCPOS("\x1b\x40" + band1 + band2 + "\x1b\x40" + band1);
  ASSERT_TRUE(r) << r.error().Tekst();
  ASSERT_EQ(r->Beelden.size(), 2u);
  EXPECT_EQ(r->Beelden[0].Hoogte(), 3);
  EXPECT_EQ(r->Beelden[0].Breedte(), 8);
  // The last row is 0x01, whose lowest bit is the rightmost dot, x = 7.
  EXPECT_TRUE(r->Beelden[0].Zwart(7, 2));
  EXPECT_EQ(r->Beelden[1].Hoogte(), 1);
  EXPECT_EQ(r->Aantallen, (std::vector<std::int64_t>{1, 1}));
}

// Built with a count because a literal of zeros would end at its first zero when turned into a
// string.
const std::string kBegin = std::string(400, '\0') + "\x1b\x40";

// One page of a 62 mm continuous roll, uncompressed, with the given lines.
std::string brotherPagina(std::uint8_t regels, const std::string& lijnen, char einde = '\x1a') {
  // 62 and 0 are the roll's width and length, and regels is the lowest of four count bytes, so a
  // page made here announces at most 255 lines.
  return "\x1bia\x01" + bytes({0x1B, 0x69, 0x7A, 0x86, 0x0A, 62, 0, regels, 0, 0, 0, 0, 0}) + lijnen + einde;
}

TEST(LeesBrother, Fouten) {
  const std::string goed = een(&Brother, stip(696, 3));
  // Checked first, so that the variants cut from goed fail through their damage and not through
  // the original.
  ASSERT_TRUE(LeesBrother(goed, false));
  // 90 bytes are 720 pins. The two strings below blacken the outermost ones, and both lie outside
  // the printable width of a 62 mm roll.
  const std::string leeg(90, '\0');
  std::string pin0 = leeg;
  pin0[0] = static_cast<char>(0x80);
  std::string pin719 = leeg;
  pin719[89] = 0x01;
  struct Geval {
    std::string data, tekst;
  } gevallen[] = {
      {std::string(399, '\0') + "\x1b\x40" + goed.substr(402), "het begint niet met 400 nullen en ESC @"},
      {"", "het begint niet met 400 nullen en ESC @"},
      {std::string(401, '\0') + "\x1b\x40", "het begint niet met 400 nullen en ESC @"},
      {kBegin, "geen afgesloten pagina"},
      {goed + std::string(1, '\0'), "er staat nog iets na Control-Z"},
      {goed.substr(0, goed.size() - 1) + "\x0c", "geen afgesloten pagina"},
      {kBegin + "\x01", "onbekend teken 0x1 op 402"},
      {kBegin + "\x1bi", "onbekend teken 0x1b op 402"},
      {kBegin + "Z", "de opdracht Z mag alleen met TIFF-compressie"},
      {kBegin + bytes({'M', 2, 'g', 0, 5, 1}), "een regel is afgebroken"},
      {kBegin + bytes({'M', 2, 'g', 0, 1, 5}), "PackBits is afgebroken"},
      {kBegin + brotherPagina(1, "g" + bytes({0, 3, 1, 2, 3})), "een regel heeft 3 bytes, geen 90"},
      {kBegin + brotherPagina(2, "g" + bytes({0, 90}) + leeg), "de pagina heeft 1 regels; ESC i z zei 2"},
      {kBegin + "g" + bytes({0, 0}) + "\x1a", "de pagina heeft 1 regels; ESC i z zei 0"},
      {kBegin + "\x1a", "de pagina heeft 0 regels; ESC i z zei 0"},
      {kBegin + brotherPagina(1, "g" + bytes({0, 90}) + pin0), "pin 0 buiten de drukbreedte is zwart"},
      {kBegin + brotherPagina(1, "g" + bytes({0, 90}) + pin719), "pin 719 buiten de drukbreedte is zwart"},
      {kBegin + "\x1bia\x01" + bytes({0x1B, 0x69, 0x7A, 0x86, 0x0A, 63, 0, 1, 0, 0, 0, 0, 0}),
       "ESC i z noemt een onbekende rol van 63 × 0 mm"},
      {kBegin + "\x1bia\x01" + bytes({0x1B, 0x69, 0x7A, 0x86, 0x0A, 103, 0, 1, 0, 0, 0, 0, 0}),
       "ESC i z noemt een onbekende rol van 103 × 0 mm"},
  };
  // Prints the size because the streams open with 400 zero bytes, which would make the data itself
  // useless in a failure message.
  for (const Geval& g : gevallen) EXPECT_EQ(fout("brother", g.data), g.tekst) << g.data.size();
}

TEST(LeesBrother, BreedAlleenOpBredePrinter) {
  // 54 × 29 mm labels have no margin on standard printers, but the roll is
  // still known there; a 1296-pin line is wrong on a standard printer.
  const std::vector<Beeld> p{stip(602, 271)};
  const std::string s = Brother({.Beelden = p, .Brother = ZoekBrotherRol(54, 29, true, true)});
  EXPECT_TRUE(LeesBrother(s, true));
  // The roll passes here; the first line is what fails, with 1296 / 8 = 162 bytes.
  EXPECT_EQ(fout("brother", s), "een regel heeft 162 bytes, geen 90");
}

// graf is a complete graphic of one row, so the cases built on it reach the label format. The last
// case has a sound first label, but an error in the second still fails the whole stream. A column
// other than 0000 needs the unit line "n" before it.
TEST(LeesDPL, Fouten) {
  const std::string kop = "\x02ICAFX\r";
  const std::string graf = kop + "8001FF\rFFFF\r";
  struct Geval {
    std::string data, tekst;
  } gevallen[] = {
      {"", "geen <STX>I gevonden"},
      {"\x02L\rD11\rQ0001\rE\r", "geen <STX>I gevonden"},
      {kop + "8002FF\r", "de bytes van een rij kloppen niet"},
      {kop + "0000FF02\r", "een herhaling zonder rij ervoor"},
      {kop + "zz\r", "een rij van het beeld klopt niet"},
      {kop + "8001FF\r", "een rij van het beeld klopt niet"},
      {kop + "8001FF\r8002FFFF\rFFFF\r", "een rij van het beeld klopt niet"},
      {graf, "geen labelformaat na het beeld"},
      {graf + "\x02L\rD11\r1Y1100000000100X\rQ0001\rE\r", "een kolom zonder eenheid"},
      {graf + "\x02L\rD11\r1Y1100000000000Y\rQ0001\rE\r", "het beeld Y is niet geladen"},
      {graf + "\x02L\rD11\rQ0001\rE\r", "het labelformaat klopt niet"},
      {graf + "\x02L\rD11\r1Y1100000000000X\rQ0001\r", "het labelformaat klopt niet"},
      {graf + "\x02L\rD11\r1Y1100000000000X\rQ0001\rE\r" + graf + "\x02L\rD11\r1Y1100000000000Z\rQ0001\rE\r",
       "het beeld Z is niet geladen"},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(fout("dpl", g.data), g.tekst) << g.data;
}

// Stored bits are inverted, so 7F becomes 80 and FE becomes 01. A has one row and B two, which
// leaves the second row white under both copies of A: 00 01 00. The trailing "rest" is ignored,
// because reading stops where no further graphic starts.
TEST(LeesDPL, GrafiekenNaastElkaar) {
  // Two graphics of different heights, placed twice: widths add, tops align.
  const std::string data =
      "\x02ICAFA\r80017F\rFFFF\r\x02ICAFB\r8001FE\r0000FF01\rFFFF\r\x02L\rD11\rn\r"
      "1Y1100000000000A\r1Y1100000000100B\r1Y1100000000200A\rQ0003\rE\rrest";
  auto r = LeesDPL(data);
  ASSERT_TRUE(r) << r.error().Tekst();
  ASSERT_EQ(r->Beelden.size(), 1u);
  const Beeld& b = r->Beelden[0];
  EXPECT_EQ(b.Breedte(), 24);
  EXPECT_EQ(b.Hoogte(), 2);
  EXPECT_EQ(r->Aantallen, std::vector<std::int64_t>{3});
  const auto p = b.Punten();
  EXPECT_EQ(Bytes(p.begin(), p.end()), (Bytes{0x80, 0x01, 0x80, 0x00, 0x01, 0x00}));
}

TEST(Lezers, GrensOpAlleBeelden) {
  const std::string tekst = "de beelden zijn samen groter dan 100 bytes";
  EXPECT_EQ(fout("zpl", een(&ZPL, stip(80, 20)), 100), tekst);
  EXPECT_EQ(fout("epl", een(&EPL, stip(80, 20)), 100), tekst);
  EXPECT_EQ(fout("tspl", een(&TSPL, stip(80, 20)), 100), tekst);
  EXPECT_EQ(fout("dpl", een(&DPL, stip(80, 20)), 100), tekst);
  EXPECT_EQ(fout("escpos", een(&ESCPOS, stip(80, 20)), 100), tekst);
  EXPECT_EQ(fout("brother", een(&Brother, stip(696, 2)), 100), tekst);
  // Rows without dots still count: a graphic of no width cannot claim endless rows.
  std::string hoog = "\x1b\x40";
  // Each band claims 65535 rows of no width. At one byte per row, twenty of them come to 1310700,
  // above the bound of 1048576.
  for (int i = 0; i < 20; ++i) hoog += bytes({0x1D, 0x76, 0x30, 0, 0, 0, 0xFF, 0xFF});
  EXPECT_EQ(fout("escpos", hoog, 1 << 20), "de beelden zijn samen groter dan 1048576 bytes");
  EXPECT_EQ(fout("zpl", "^PW0^LL99999999999^GFA,0,0,0,,^FS^PQ1", 1 << 20),
            "de beelden zijn samen groter dan 1048576 bytes");
  // With no width the height needs no data, so the length check lets it through and only the
  // budget stops it.
  EXPECT_EQ(fout("epl", "GW0,0,0,99999999999,\nP1\n", 1 << 20), "de beelden zijn samen groter dan 1048576 bytes");
}

TEST(Lezers, ElkBeeldKostWatHetInneemt) {
  // An image without dots still takes its place in the result: a stream of
  // thousands of them must count that against the bound, not one byte each.
  constexpr int kAantal = 1000;
  // This leaves 100 bytes per image, so the test relies on an empty image costing more than that.
  // At one byte each, the thousand would take only 1000 and pass.
  constexpr std::size_t kMax = kAantal * 100;
  std::string brother(400, '\0');
  brother += "\x1b\x40";
  for (int i = 0; i < kAantal; ++i) {
    brother += bytes({0x1B, 0x69, 0x7A, 0x86, 0x0A, 62, 0, 0, 0, 0, 0, 0, 0});
    // Pages end in 0x0C and only the last in 0x1A, since the reader refuses anything that follows
    // a 0x1A.
    brother.push_back(i + 1 == kAantal ? '\x1a' : '\x0c');
  }
  const auto maal = [](const std::string& s) {
    std::string uit;
    for (int i = 0; i < kAantal; ++i) uit += s;
    return uit;
  };
  struct Geval {
    std::string taal, data;
  } gevallen[] = {
      {"escpos", maal(bytes({0x1B, 0x40, 0x1D, 0x76, 0x30, 0, 0, 0, 0, 0}))},
      {"epl", maal("GW0,0,0,0,\nP1\n")},
      {"tspl", maal("BITMAP 0,0,0,0,0,\r\nPRINT 1,1\r\n")},
      {"zpl", maal("^PW0^LL0^GFA,0,0,0,,^FS^PQ1")},
      {"dpl", maal("\x02ICAFA\rFFFF\r\x02L\rD11\r1Y1100000000000A\rQ0001\rE\r")},
      {"brother", brother},
  };
  for (const Geval& g : gevallen) {
    // Well within the bound one by one: each stream is sound.
    auto r = Lees(g.taal, g.data);
    // The default bound applies here, which shows that the failure below comes from the smaller
    // bound and not from the stream.
    ASSERT_TRUE(r) << g.taal << ": " << r.error();
    EXPECT_EQ(r->Beelden.size(), static_cast<std::size_t>(kAantal)) << g.taal;
    EXPECT_EQ(fout(g.taal, g.data, kMax), "de beelden zijn samen groter dan 100000 bytes") << g.taal;
  }
}

}  // namespace
}  // namespace kavelo::printtaal
