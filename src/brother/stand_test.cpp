/*
 * Checks the status parser and the readings of a parsed status, without a printer. The parser
 * tests start from a 32-byte answer that is valid by default and set only the bytes they are
 * about, which covers both the place of each field and the refusal of a wrong length or header.
 * The readings are tested on Stand values filled in directly, mostly from tables, so they do not
 * lean on the parser and can take values it never yields, such as a negative width.
 */
#include <string>

#include <gtest/gtest.h>

#include "brother/brother.h"

namespace kavelo::brother {
namespace {

// A 32-byte answer with the Brother header, series '4' and the bytes given.
std::string antwoord(std::initializer_list<std::pair<int, int>> bytes) {
  // Bytes that a test does not set stay zero, the media type among them.
  std::string a(32, '\0');
  a[0] = '\x80';
  a[1] = '\x20';
  a[2] = '\x42';
  a[3] = '4';
  // Written after the header, so a test can also spoil a header byte.
  for (auto [plek, waarde] : bytes) a[static_cast<std::size_t>(plek)] = static_cast<char>(waarde);
  return a;
}

// The fields set in this first answer all have different values, so two swapped positions would
// show.
TEST(BrotherLees, VeldenUitHunBytes) {
  auto s = Lees(antwoord({{4, 'A'}, {8, 0x02}, {9, 0x40}, {10, 62}, {11, 0x4B}, {17, 29}}));
  ASSERT_TRUE(s) << s.error().Tekst();
  EXPECT_EQ(s->Serie, '4');
  EXPECT_EQ(s->Model, 'A');
  EXPECT_EQ(s->Fout1, 0x02);
  EXPECT_EQ(s->Fout2, 0x40);
  EXPECT_EQ(s->BreedteMM, 62);
  EXPECT_EQ(s->Soort, 0x4B);
  EXPECT_EQ(s->LengteMM, 29);
  EXPECT_EQ(s->StatusSoort, 0x00);
  EXPECT_EQ(s->Fase, 0x00);

  // What the status is and the phase: bytes 18 and 19.
  s = Lees(antwoord({{18, kFaseWissel}, {19, kFasePrint}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->StatusSoort, kFaseWissel);
  EXPECT_EQ(s->Fase, kFasePrint);
  // In both answers bytes 18 and 19 differ (6 and 1, then 1 and 0), so mixing them up would fail.
  s = Lees(antwoord({{18, kPrintenKlaar}, {19, kFaseWacht}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->StatusSoort, kPrintenKlaar);
  EXPECT_EQ(s->Fase, kFaseWacht);

  // Continuous tape: no length, whatever byte 17 holds.
  s = Lees(antwoord({{10, 62}, {11, 0x4A}, {17, 29}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->LengteMM, 0);
  // Byte values above 127 stay positive.
  s = Lees(antwoord({{10, 200}, {11, 0x4B}, {17, 250}}));
  ASSERT_TRUE(s);
  // Read through a signed char, 200 would become -56 and 250 would become -6.
  EXPECT_EQ(s->BreedteMM, 200);
  EXPECT_EQ(s->LengteMM, 250);
}

TEST(BrotherLees, GeenBrotherAntwoord) {
  std::string kort = antwoord({});
  kort.pop_back();
  // Nothing, 31 bytes and 33 bytes, then each header byte wrong while the other two are right.
  const std::string fout[] = {
      "", kort, antwoord({}) + "x", antwoord({{0, 0x81}}), antwoord({{1, 0x21}}), antwoord({{2, 'b'}})};
  for (const std::string& f : fout) {
    auto s = Lees(f);
    ASSERT_FALSE(s) << ::testing::PrintToString(f);
    EXPECT_EQ(s.error().Tekst(), "dit is geen antwoord van een Brother QL");
  }
}

TEST(BrotherStand, AlleenBezig) {
  struct Geval {
    std::uint8_t fout1, fout2;
    bool verwacht;
  };
  // The same bit means different things in the two bytes: 0x10 is busy in Fout1 but an open cover
  // in Fout2, so that pair is false. In 0x42 the busy bit 0x02 comes with 0x40, labels used up.
  const Geval gevallen[] = {
      {0, 0, false},      {0x10, 0, true},  {0, 0x02, true},     {0, 0x04, true},
      {0x10, 0x06, true}, {0x11, 0, false}, {0x10, 0x10, false}, {0, 0x42, false},
  };
  for (const Geval& g : gevallen) {
    Stand s{.Fout1 = g.fout1, .Fout2 = g.fout2};
    // Cast to int because a uint8_t would print as a character.
    EXPECT_EQ(s.AlleenBezig(), g.verwacht) << int(g.fout1) << "/" << int(g.fout2);
  }
}

TEST(BrotherStand, Probleem) {
  struct Geval {
    std::uint8_t fout1, fout2, soort;
    std::string verwacht;
  };
  // Rows with more than one known bit fix the priority: 0x04 with 0x01 reports the stuck cutter
  // before the wrong labels. Media type 0x4A keeps the final check for missing media out of the
  // way.
  const Geval gevallen[] = {
      {0x01, 0x10, 0x4A, "Klep open"},  // the open cover goes first
      {0x01, 0x00, 0x4A, "Geen labels in de printer"},
      {0x02, 0x00, 0x4A, "Labels op"},
      {0x00, 0x40, 0x4A, "Labels op"},
      {0x04, 0x01, 0x4A, "Mes zit vast"},
      {0x00, 0x01, 0x4A, "Andere labels nodig"},
      {0x20, 0x80, 0x4A, "Storing in de printer"},
      {0x20, 0x00, 0x4A, "Printer staat uit"},
      {0x10, 0x00, 0x4A, "Printer is nog bezig"},
      {0x00, 0x02, 0x4A, "Printer is nog bezig"},
      {0x00, 0x04, 0x4A, "Printer is nog bezig"},
      {0x00, 0x00, 0x00, "Geen labels in de printer"},
      {0x00, 0x00, 0x4A, ""},
      {0x08 | 0x40 | 0x80, 0x08 | 0x20, 0x4B, ""},  // bits without a meaning here
  };
  for (const Geval& g : gevallen) {
    const Stand s{.Fout1 = g.fout1, .Fout2 = g.fout2, .Soort = g.soort};
    EXPECT_EQ(s.Probleem(), g.verwacht) << int(g.fout1) << " " << int(g.fout2) << " " << int(g.soort);
  }
}

TEST(BrotherStand, ModelEnWatHijKan) {
  struct Geval {
    char serie, model;
    std::string naam;
    bool breed, compressie;
  };
  // The last three rows are models not known here: model codes count only within series '4', so
  // '3' with '8' is no QL-800. Such a printer has no name and no wide head, but does count as
  // taking compression.
  const Geval gevallen[] = {
      {'4', '8', "QL-800", false, false}, {'4', '9', "QL-810W", false, true},   {'4', 'A', "QL-820NWB", false, true},
      {'4', 'C', "QL-1100", true, true},  {'4', 'D', "QL-1110NWB", true, true}, {'4', 'E', "QL-1115NWB", true, true},
      {'4', 'B', "", false, true},        {'3', '8', "", false, true},          {'3', 'C', "", false, true},
  };
  for (const Geval& g : gevallen) {
    const Stand s{.Serie = static_cast<std::uint8_t>(g.serie), .Model = static_cast<std::uint8_t>(g.model)};
    EXPECT_EQ(s.ModelNaam(), g.naam) << g.serie << g.model;
    EXPECT_EQ(s.Breed(), g.breed) << g.serie << g.model;
    EXPECT_EQ(s.Compressie(), g.compressie) << g.serie << g.model;
  }
}

TEST(BrotherStand, Rol) {
  EXPECT_EQ((Stand{.BreedteMM = 62, .LengteMM = 29}).Rol(), "Etiketten 62 \u00d7 29 mm");
  EXPECT_EQ((Stand{.BreedteMM = 62}).Rol(), "Doorlopende rol 62 mm");
  // Without a width the length is not looked at.
  EXPECT_EQ((Stand{.BreedteMM = 0, .LengteMM = 29}).Rol(), "");
  EXPECT_EQ((Stand{.BreedteMM = -1}).Rol(), "");
}

}  // namespace
}  // namespace kavelo::brother
