/*
 * Checks the paper functions with tables of input and expected outcome, most of all at the edges
 * where the answer changes. One test follows a size through the chain: points become a media name,
 * the name is read back into millimetres, and those give the kind and the text for the user. The
 * expected texts are compared literally, so a change of wording has to be made here too.
 */
#include "printers/papier.h"

#include <vector>

#include <gtest/gtest.h>

namespace kavelo::printers {
namespace {

TEST(MediaMaat, Tabel) {
  struct Geval {
    std::string media;
    bool ok;
    double breedte, hoogte;
  };
  // The size must stand at the very end, behind an underscore, in mm or in: "_extra" behind it, cm
  // as the unit or a name that starts with the size all fail. A side of 0 matches the pattern but
  // is still not ok.
  const Geval gevallen[] = {
      {"iso_a4_210x297mm", true, 210, 297},
      {"na_letter_8.5x11in", true, 215.9, 279.4},
      {"na_index-4x6_4x6in", true, 101.6, 152.4},
      {"oe_4x6-label_4x6in", true, 101.6, 152.4},
      {"roll_max_80x3276mm", true, 80, 3276},
      {"iso_a4", false, 0, 0},
      {"custom_0x297mm", false, 0, 0},
      {"custom_10x20cm", false, 0, 0},
      {"iso_a4_210x297mm_extra", false, 0, 0},
      {"210x297mm", false, 0, 0},
      {"", false, 0, 0},
      // A side too large for a double is no size at all.
      {"custom_" + std::string(400, '9') + "x1mm", false, 0, 0},
  };
  for (const Geval& g : gevallen) {
    Mediamaat m = mediaMaat(g.media);
    EXPECT_EQ(m.ok, g.ok) << g.media;
    // Rows that are not ok only promise the flag, so their sides are not compared.
    if (!g.ok) continue;
    // Inches are multiplied by 25.4 in floating point, so 8.5 inch need not be exactly 215.9.
    EXPECT_NEAR(m.breedte, g.breedte, 1e-9) << g.media;
    EXPECT_NEAR(m.hoogte, g.hoogte, 1e-9) << g.media;
  }
}

TEST(PuntenNaarMedia, LeestTerug) {
  std::string media = puntenNaarMedia("288", "432");
  EXPECT_EQ(media, "custom_w288h432_101.6x152.4mm");
  Mediamaat m = mediaMaat(media);
  ASSERT_TRUE(m.ok);
  EXPECT_NEAR(m.breedte, 101.6, 1e-9);
  EXPECT_NEAR(m.hoogte, 152.4, 1e-9);
  EXPECT_EQ(soortVanMaat(m.breedte, m.hoogte), "label");
  // The name keeps one decimal while the text shows whole millimetres: 101.6 becomes 102 and 152.4
  // becomes 152.
  EXPECT_EQ(papierTekst("label", media, {}, m.breedte, m.hoogte), "Labels 102 \u00d7 152 mm");

  EXPECT_EQ(puntenNaarMedia("612", "792"), "custom_w612h792_215.9x279.4mm");
  // 144.5 points are 50.98 mm, written as 51.0. The first part of the name keeps the driver's own
  // digits, and the decimal is written even when it is 0.
  EXPECT_EQ(puntenNaarMedia("144.5", "72"), "custom_w144.5h72_51.0x25.4mm");
}

TEST(SoortVanMaat, Grenzen) {
  struct Geval {
    double breedte, hoogte;
    std::string soort;
  };
  // The limits themselves belong to the larger kind: 95 is "label" and 94.9 "etiket", 54 by 200 is
  // "bon" and 53.9 by 400 is not. Swapped sides give the same kind.
  const Geval gevallen[] = {
      {101.6, 152.4, "label"}, {152.4, 101.6, "label"}, {95, 95, "label"},   {139.9, 300, "label"},
      {62, 100, "etiket"},     {94.9, 94.9, "etiket"},  {80, 150, "etiket"}, {80, 3276, "bon"},
      {54, 200, "bon"},        {53.9, 400, "etiket"},   {148, 210, "a4"},    {297, 210, "a4"},
  };
  for (const Geval& g : gevallen)
    EXPECT_EQ(soortVanMaat(g.breedte, g.hoogte), g.soort) << g.breedte << " x " << g.hoogte;
}

TEST(PapierTekst, PerSoort) {
  struct Geval {
    std::string soort, media;
    std::vector<std::string> ondersteund;
    double breedte, hoogte;
    std::string tekst;
  };
  // The kind is taken as given and not checked against the sides; an unknown one is worded as
  // "Etiketten". The supported list counts only with the full prefix "iso_a3_", so a bare "iso_a3"
  // adds nothing.
  const Geval gevallen[] = {
      {"bon", "roll_max_80x3276mm", {}, 80, 3276.5, "Bonrol 80 mm"},
      {"bon", "", {}, 3000, 57.5, "Bonrol 58 mm"},
      {"label", "", {}, 101.6, 152.4, "Labels 102 \u00d7 152 mm"},
      {"etiket", "", {}, 62, 29, "Etiketten 62 \u00d7 29 mm"},
      {"onbekend", "", {}, 2.5, 1.4, "Etiketten 3 \u00d7 1 mm"},
      {"a4", "iso_a4_210x297mm", {"iso_a4_210x297mm", "iso_a3_297x420mm"}, 210, 297, "A4 en A3"},
      {"a4", "na_letter_8.5x11in", {"na_letter_8.5x11in"}, 215.9, 279.4, "Letter"},
      {"a4", "na_legal_8.5x14in", {}, 215.9, 355.6, "Legal"},
      {"a4", "iso_a5_148x210mm", {}, 148, 210, "A5"},
      // A3 itself gets no " en A3".
      {"a4", "iso_a3_297x420mm", {"iso_a3_297x420mm"}, 297, 420, "A3"},
      // The paper name needs "_" right after the prefix.
      {"a4", "iso_a4-extra_235.5x322.3mm", {}, 235.5, 322.3, "236 \u00d7 322 mm"},
      {"a4", "custom_200x300mm", {"iso_a3"}, 200, 300, "200 \u00d7 300 mm"},
      {"a4", "custom_200x300mm", {"x", "iso_a3_297x420mm"}, 200, 300, "200 \u00d7 300 mm en A3"},
  };
  for (const Geval& g : gevallen)
    EXPECT_EQ(papierTekst(g.soort, g.media, g.ondersteund, g.breedte, g.hoogte), g.tekst) << g.soort << " " << g.media;
}

TEST(PapierTekst, HeleMillimetersAfgerondVanNulAf) {
  EXPECT_EQ(heleMM(101.6), 102);
  EXPECT_EQ(heleMM(152.4), 152);
  EXPECT_EQ(heleMM(2.5), 3);
  // Halves go away from zero on the negative side too; rounding half up would give -2.
  EXPECT_EQ(heleMM(-2.5), -3);
  EXPECT_EQ(heleMM(0.49), 0);
}

TEST(PapierOnbekend, Tabel) {
  EXPECT_EQ(papierOnbekend("a4"), "Papier, maat nog onbekend");
  EXPECT_EQ(papierOnbekend("bon"), "Bonrol, breedte nog onbekend");
  EXPECT_EQ(papierOnbekend("label"), "Labels, maat nog onbekend");
  EXPECT_EQ(papierOnbekend("etiket"), "Etiketten, maat nog onbekend");
  EXPECT_EQ(papierOnbekend("onbekend"), "Nog onbekend");
  EXPECT_EQ(papierOnbekend(""), "Nog onbekend");
}

TEST(MediaVanPagina, Tabel) {
  EXPECT_EQ(mediaVanPagina("A4"), "iso_a4_210x297mm");
  EXPECT_EQ(mediaVanPagina("A3"), "iso_a3_297x420mm");
  EXPECT_EQ(mediaVanPagina("A5"), "iso_a5_148x210mm");
  EXPECT_EQ(mediaVanPagina("Letter"), "na_letter_8.5x11in");
  EXPECT_EQ(mediaVanPagina("Legal"), "na_legal_8.5x14in");
  // Page names are matched exactly, including case.
  EXPECT_EQ(mediaVanPagina("a4"), "");
  EXPECT_EQ(mediaVanPagina("Tabloid"), "");
}

TEST(DpiUit, Tabel) {
  struct Geval {
    std::string tekst;
    int dpi;
  };
  // The text has to match from start to end, in lower case and without a space. The row of nines
  // fits the pattern but is too large for an int, and must give 0 rather than a wrapped number.
  const Geval gevallen[] = {
      {"203dpi", 203}, {"203x203dpi", 203}, {"300x600dpi", 300},   {"dpi", 0}, {"203", 0}, {"203 dpi", 0},
      {"x203dpi", 0},  {"203DPI", 0},       {"99999999999dpi", 0}, {"", 0},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(dpiUit(g.tekst), g.dpi) << g.tekst;
}

}  // namespace
}  // namespace kavelo::printers
