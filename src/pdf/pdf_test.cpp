/*
 * Checks the PDF writer's output against hand-worked expectations, without an outside reader. The
 * whole-file cases draw on a Pagina, hand it to Bestand and take the result apart again:
 * controleerXref follows the offsets in the cross-reference table and object cuts out one numbered
 * body. The expected numbers rest on a fixed order: catalog 1, page tree 2, fonts 3 and 4, then
 * per page its images, its content and the page itself. The page cases stop at inhoud() and
 * plaatjes(); the rest call Tekstcode, Code128 and Afbreken directly. The cases share no state.
 */
#include "pdf/pdf.h"

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kavelo::pdf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The offsets in the cross-reference table, checked against where each
// "N 0 obj" really starts; returns the number of entries it announces.
int controleerXref(const std::string& pdf) {
  // The newline in the pattern keeps "startxref" from matching; the + 1 steps over it, to the "x"
  // that the startxref offset has to point at.
  const std::size_t xref = pdf.rfind("\nxref\n") + 1;
  EXPECT_NE(xref, std::string::npos);
  const std::size_t sx = pdf.rfind("startxref\n");
  EXPECT_EQ(std::stoul(pdf.substr(sx + 10)), xref);
  int aantal = 0;
  EXPECT_EQ(std::sscanf(pdf.c_str() + xref, "xref\n0 %d\n", &aantal), 1);
  std::size_t regel = pdf.find("0000000000 65535 f \n", xref);
  EXPECT_NE(regel, std::string::npos);
  // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a space
  // and the newline. That fixed size lets the loop step from entry to entry without searching.
  regel += 20;
  for (int n = 1; n < aantal; ++n, regel += 20) {
    const std::size_t plek = std::stoul(pdf.substr(regel, 10));
    EXPECT_EQ(pdf.substr(regel + 10, 10), " 00000 n \n");
    // No newline in front here: the offset must hit the first digit of the object number itself,
    // not the line end before it.
    const std::string kop = fmt::format("{} 0 obj\n", n);
    EXPECT_EQ(pdf.substr(plek, kop.size()), kop) << "object " << n;
  }
  EXPECT_THAT(pdf, HasSubstr(fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\n", aantal)));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  return aantal;
}

// The body of object n.
std::string object(const std::string& pdf, int n) {
  // The leading newline keeps object 1 from being found inside "11 0 obj".
  const std::string kop = fmt::format("\n{} 0 obj\n", n);
  const std::size_t b = pdf.find(kop);
  // An absent object gives an empty body, so the caller's comparison fails with a readable message
  // instead of substr throwing.
  if (b == std::string::npos) return "";
  const std::size_t e = pdf.find("\nendobj\n", b + kop.size());
  return pdf.substr(b + kop.size(), e - b - kop.size());
}

TEST(PdfBestand, EenPaginaZonderPlaatjeIsPrecies) {
  Pagina p(100, 50.5);
  p.Tekst(false, "Hi", 10, 20, 12);
  // The final newline belongs to the stream and is counted in /Length (44 here), which is why
  // "endstream" follows the content directly in the expected object.
  const std::string inhoud = "BT /F1 12.00 Tf 10.000 20.000 Td (Hi) Tj ET\n";
  std::string verwacht = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  const std::vector<std::string> objecten = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
      fmt::format("<< /Length {} >>\nstream\n{}endstream", inhoud.size(), inhoud),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100.000 50.500] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
      "/Contents 5 0 R >>",
  };
  std::vector<std::size_t> plekken;
  for (std::size_t i = 0; i < objecten.size(); ++i) {
    // The offset is taken before the object is appended, so it is the position of its number.
    // Appending first would shift the whole table by one object.
    plekken.push_back(verwacht.size());
    verwacht += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objecten[i]);
  }
  const std::size_t xref = verwacht.size();
  // Seven entries: the six objects and the free entry 0 that heads the table.
  verwacht += "xref\n0 7\n0000000000 65535 f \n";
  for (std::size_t plek : plekken) verwacht += fmt::format("{:010d} 00000 n \n", plek);
  verwacht += fmt::format("trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);

  const std::string pdf = Bestand({p});
  EXPECT_EQ(pdf, verwacht);
  EXPECT_EQ(controleerXref(pdf), 7);
}

TEST(PdfBestand, PlaatjesKrijgenHunObjectVoorDeInhoud) {
  Pagina een(200, 100);
  // The explicit length is needed because the first sample is a zero byte; as a plain literal the
  // string would end there and hold no samples.
  ASSERT_FALSE(een.Plaatje(2, 1, std::string("\x00\xFF", 2), 1, 2, 30, 40));
  Pagina twee(10, 10);
  ASSERT_FALSE(twee.Plaatje(1, 1, "\x80", 0, 0, 10, 10));
  ASSERT_FALSE(twee.Plaatje(1, 2, "ab", 0, 0, 5, 5));
  const std::string pdf = Bestand({een, twee});

  // Four shared objects, three for the first page (image, content, page), four for the second (two
  // images, content, page) and the free entry: 12.
  EXPECT_EQ(controleerXref(pdf), 4 + 3 + 4 + 1);
  EXPECT_THAT(object(pdf, 5), HasSubstr("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8 /Filter /FlateDecode /Length "));
  EXPECT_THAT(object(pdf, 6), HasSubstr("q 30.0000 0 0 40.0000 1.0000 2.0000 cm /Im1 Do Q\n"));
  EXPECT_THAT(object(pdf, 7), HasSubstr("/Resources << /Font << /F1 3 0 R /F2 4 0 R >> /XObject << /Im1 5 0 R >> >> "
                                        "/Contents 6 0 R >>"));
  // The second page: two images, then content 10, page 11.
  EXPECT_THAT(object(pdf, 10), HasSubstr("/Im2 Do Q\n"));
  // Image names count per page, object numbers run through the file: /Im1 is object 5 on the first
  // page and object 8 here.
  EXPECT_THAT(object(pdf, 11), HasSubstr("/XObject << /Im1 8 0 R /Im2 9 0 R >>"));
  EXPECT_EQ(object(pdf, 2), "<< /Type /Pages /Kids [7 0 R 11 0 R] /Count 2 >>");

  // The image stream: the declared length is the length of the data.
  const std::string beeld = object(pdf, 5);
  // The samples are compressed, so their length is not written out here. The test reads the
  // announced length, skips that many bytes and expects nothing but the stream's end to remain.
  // The 8 and 10 are the lengths of the two search strings.
  const std::size_t l = beeld.find("/Length ") + 8;
  const std::size_t lengte = std::stoul(beeld.substr(l));
  const std::size_t data = beeld.find(">>\nstream\n") + 10;
  EXPECT_EQ(beeld.substr(data + lengte), "\nendstream");
}

TEST(PdfBestand, ZonderPaginas) {
  const std::string pdf = Bestand({});
  EXPECT_EQ(controleerXref(pdf), 5);
  EXPECT_EQ(object(pdf, 2), "<< /Type /Pages /Kids [] /Count 0 >>");
}

TEST(PdfPagina, PlaatjeMetVerkeerdAantalMonstersWordtGeweigerd) {
  Pagina p(10, 10);
  struct Geval {
    std::int64_t b, h;
    std::string grijs;
  };
  // Each case trips a different part of the check. 0 × 3 matches the empty string and -1 × -1
  // matches one byte, so the sign test has to refuse them. 2^62 × 4 would wrap to 0 in 64 bits;
  // the division catches it first, since 2^62 > 4 / 4.
  const Geval gevallen[] = {{2, 2, "abc"}, {0, 3, ""}, {-1, -1, "a"}, {1LL << 62, 4, "abcd"}};
  for (const Geval& g : gevallen) {
    EXPECT_TRUE(p.Plaatje(g.b, g.h, g.grijs, 0, 0, 1, 1)) << g.b << "x" << g.h;
  }
  // The check comes before the first append, so a refused image leaves neither a drawing command
  // nor stored samples behind.
  EXPECT_EQ(p.inhoud(), "");
  EXPECT_TRUE(p.plaatjes().empty());
}

TEST(PdfPagina, TekstVetEnOntsnapt) {
  Pagina p;
  p.Tekst(true, "a(b)", 1.5, -2.25, 9.5);
  EXPECT_EQ(p.inhoud(), "BT /F2 9.50 Tf 1.500 -2.250 Td (a\\(b\\)) Tj ET\n");
}

TEST(PdfPagina, RechthoekEnLijnMetEigenLijndikte) {
  Pagina p(100, 100);
  p.Rechthoek(8.504, 8.504, 83, 83.5, 1.4);
  p.Lijn(22.677, 70.25, 77.323, 70.25, 0.6);
  EXPECT_EQ(p.inhoud(),
            "q 1.400 w 8.504 8.504 83.000 83.500 re S Q\n"
            "q 0.600 w 22.677 70.250 m 77.323 70.250 l S Q\n");
}

// Bad input advances one byte at a time, which explains the counts below: E0 80 AF decodes to
// 0x2F, under the minimum for three bytes, so E0 gives "?" and the two leftover continuation bytes
// give one more each. After a stray C3 the "(" is read afresh and still gets its backslash.
TEST(Tekstcode, Tekens) {
  struct Geval {
    std::string in, uit;
  };
  const Geval gevallen[] = {
      {"gewoon ~", "gewoon ~"},
      {"\u20ac", "\x80"},
      {"\u00df", "\xDF"},
      {"\t", "?"},
      {"(x)", "\\(x\\)"},
      {"a\\b", "a\\\\b"},
      {"\x7F", "\x7F"},
      {"\u0080\u009F", "??"},  // C1 controls are not the 1252 extras
      {"\u00a0\u00ff", "\xA0\xFF"},
      {"\u2122\u0178\u201a", "\x99\x9F\x82"},
      {"\u0100\u4e2d\U0001F600", "???"},
      {"\xC3", "?"},            // cut-off sequence
      {"\xC3\x28", "?\\("},     // bad continuation: two characters
      {"\xE0\x80\xAF", "???"},  // overlong form
      {"\xED\xA0\x80", "???"},  // surrogate
  };
  for (const Geval& g : gevallen) EXPECT_EQ(Tekstcode(g.in), g.uit) << ::testing::PrintToString(g.in);
}

TEST(Code128, TabelIsEenGeldigeCode128Tabel) {
  // Every symbol of set B: eleven modules, an even number of bar modules,
  // elements of 1 to 4, and no two symbols alike. A typing error in the
  // table breaks at least one of these.
  std::set<std::vector<int>> gezien;
  std::string alles;
  for (char c = 0x20; c <= 0x7E; ++c) alles += c;
  for (char c : alles) {
    auto b = Code128(std::string(1, c));
    ASSERT_TRUE(b) << c;
    // Start, character and check symbol have six elements each, the stop has seven: 25. The
    // character's own pattern therefore sits at 6 to 11.
    ASSERT_EQ(b->size(), 6u * 3 + 7);
    std::vector<int> teken(b->begin() + 6, b->begin() + 12);
    int som = 0, balken = 0;
    for (std::size_t i = 0; i < teken.size(); ++i) {
      EXPECT_GE(teken[i], 1);
      EXPECT_LE(teken[i], 4);
      som += teken[i];
      if (i % 2 == 0) balken += teken[i];
    }
    EXPECT_EQ(som, 11) << c;
    EXPECT_EQ(balken % 2, 0) << c;
    EXPECT_TRUE(gezien.insert(teken).second) << c;
  }
  // Check symbols take the values 95 to 102 that no character has: "~"
  // (94) and a second character of value v give (104 + 94 + 2v) mod 103.
  for (int doel = 95; doel <= 102; ++doel) {
    // The search ends because 2 has an inverse modulo 103. For 95 it stops at v = 0, the space;
    // for 96 at v = 52, which is "T" (52 + 32 = 84).
    int v = 0;
    while ((104 + 94 + 2 * v) % 103 != doel) ++v;
    auto b = Code128(std::string("~") + static_cast<char>(v + 32));
    ASSERT_TRUE(b);
    // With two characters the check symbol is the fourth group of six: 18 to 23.
    std::vector<int> teken(b->begin() + 18, b->begin() + 24);
    EXPECT_EQ(std::accumulate(teken.begin(), teken.end(), 0), 11) << doel;
    EXPECT_TRUE(gezien.insert(teken).second) << doel;
  }
  auto leeg = Code128("");
  ASSERT_TRUE(leeg);
  EXPECT_TRUE(gezien.insert(std::vector<int>(leeg->begin(), leeg->begin() + 6)).second) << "Start B";
}

TEST(Code128, VanA) {
  auto b = Code128("A");
  ASSERT_TRUE(b);
  // Start B (104), "A" (33), check (104 + 33) mod 103 = 34, stop.
  EXPECT_THAT(*b, ElementsAreArray({2, 1, 1, 2, 1, 4,  //
                                    1, 1, 1, 3, 2, 3,  //
                                    1, 3, 1, 1, 2, 3,  //
                                    2, 3, 3, 1, 1, 1, 2}));
  // Three symbols of 11 modules and a stop of 13. The empty text still has start, check and stop:
  // 11 + 11 + 13 = 35. Nine characters make twelve symbols, of which the stop is 2 modules wider.
  EXPECT_EQ(Code128Modules("A"), 46);
  EXPECT_EQ(Code128Modules(""), 35);
  EXPECT_EQ(Code128Modules("KAVELO-12"), 11 * 12 + 2);
}

TEST(Code128, GeenGewoneTekens) {
  // The zero byte needs its explicit length, or the string would be empty, and an empty text can
  // be encoded.
  for (std::string t : {std::string("\u00e9"), std::string("a\tb"), std::string("\0", 1), std::string("\x7F")}) {
    auto b = Code128(t);
    ASSERT_FALSE(b) << ::testing::PrintToString(t);
    EXPECT_EQ(b.error().Tekst(), "code 128B kan alleen gewone tekens");
    EXPECT_EQ(Code128Modules(t), 0);
  }
}

TEST(PdfPagina, StreepjescodeTekentDeBalken) {
  Pagina p;
  auto breedte = p.Streepjescode("A", 10, 20, 0.5, 30);
  ASSERT_TRUE(breedte);
  EXPECT_DOUBLE_EQ(*breedte, 23);
  std::vector<std::string> regels;
  std::string rest = p.inhoud();
  // Splits off one line per round and erases it from the front; a remainder without a newline
  // would be dropped.
  for (std::size_t e; (e = rest.find('\n')) != std::string::npos; rest.erase(0, e + 1)) {
    regels.push_back(rest.substr(0, e));
  }
  ASSERT_EQ(regels.size(), 3u * 3 + 4);                             // three bars a symbol, four in the stop
  // The next bar starts after 2 + 1 modules of half a point, at 11.5. The last one is 2 modules
  // wide and ends at 10 + 23, so it starts at 32.
  EXPECT_EQ(regels[0], "10.0000 20.0000 1.0000 30.0000 re f");      // bar 2 of Start B
  EXPECT_EQ(regels[1], "11.5000 20.0000 0.5000 30.0000 re f");      // after space 1
  EXPECT_EQ(regels.back(), "32.0000 20.0000 1.0000 30.0000 re f");  // last bar of the stop

  Pagina q;
  // Encoding happens before the first rectangle is written, so a refused text leaves the page
  // empty.
  EXPECT_FALSE(q.Streepjescode("\u20ac", 0, 0, 1, 1));
  EXPECT_EQ(q.inhoud(), "");
}

TEST(Afbreken, Regels) {
  const std::string lang = "Dit is een lange tekst om af te breken over meerdere regels heen";
  EXPECT_THAT(Afbreken(lang, 100, 10),  // 100 / 5.5 = 18.18: 18 characters
              ElementsAre("Dit is een lange", "tekst om af te", "breken over", "meerdere regels", "heen"));
  // 10 / 5.5 is under 2, so the minimum takes over. "tekst om" is exactly 8 and stays together;
  // "Dit is een" would be 10.
  EXPECT_THAT(
      Afbreken(lang, 10, 10),  // never fewer than 8
      ElementsAre("Dit is", "een", "lange", "tekst om", "af te", "breken", "over", "meerdere", "regels", "heen"));
  // Exactly 18 fits; 19 does not.
  EXPECT_THAT(Afbreken("aaaaaaaaa bbbbbbbb c", 100, 10), ElementsAre("aaaaaaaaa bbbbbbbb", "c"));
  EXPECT_THAT(Afbreken("aaaaaaaaa bbbbbbbbb", 100, 10), ElementsAre("aaaaaaaaa", "bbbbbbbbb"));
  // Characters, not bytes: 9 two-byte letters and 8 more make 18.
  EXPECT_THAT(
      Afbreken(
          "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
          100, 10),
      ElementsAre(
          "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
  // Runs of white space count as one break, and those at the start or end add no empty line. The
  // no-break space separates words here too.
  EXPECT_THAT(Afbreken("  een\t\ntwee\u00a0drie\u3000 ", 1000, 10), ElementsAre("een twee drie"));
  EXPECT_THAT(Afbreken("eenwoordlangerdandelijn", 10, 10), ElementsAre("eenwoordlangerdandelijn"));
  EXPECT_THAT(Afbreken("", 100, 10), ElementsAre());
  EXPECT_THAT(Afbreken(" \t ", 100, 10), ElementsAre());
  // Sizes that make no sense still give lines of at least 8.
  EXPECT_THAT(Afbreken("een twee drie", 100, 0), ElementsAre("een twee drie"));
  EXPECT_THAT(Afbreken("een twee drie", -5, 10), ElementsAre("een twee", "drie"));
}

}  // namespace
}  // namespace kavelo::pdf
