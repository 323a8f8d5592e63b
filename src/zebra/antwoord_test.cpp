#include <string>

#include <gtest/gtest.h>

#include "zebra/zebra.h"

namespace kavelo::zebra {
namespace {

// A host status answer from its two meaningful strings; every string is
// followed by CR LF, as printers send it.
std::string antwoord(const std::string& een, const std::string& twee, const std::string& drie = "1234,0") {
  return "\x02" + een + "\x03\r\n\x02" + twee + "\x03\r\n\x02" + drie + "\x03\r\n";
}

const std::string kRustig1 = "030,0,0,1245,000,0,0,0,000,0,0,0";
const std::string kRustig2 = "000,0,0,0,0,2,6,0,00000000,1,000";

TEST(ZebraLees, ElkeVlagOpZijnPlek) {
  struct Geval {
    std::string een, twee;
    ZebraStand verwacht;
  };
  const Geval gevallen[] = {
      {kRustig1, kRustig2, {.LabelsOver = 0}},
      {"030,1,0,1245,000,0,0,0,000,0,0,0", kRustig2, {.PapierOp = true, .LabelsOver = 0}},
      {"030,0,1,1245,000,0,0,0,000,0,0,0", kRustig2, {.Pauze = true, .LabelsOver = 0}},
      {"030,0,0,1245,007,0,0,0,000,0,0,0", kRustig2, {.FormatenInBuffer = 7, .LabelsOver = 0}},
      {"030,0,0,1245,000,1,0,0,000,0,0,0", kRustig2, {.BufferVol = true, .LabelsOver = 0}},
      {"030,0,0,1245,001,0,0,1,000,0,0,0", kRustig2, {.FormatenInBuffer = 1, .HalfFormaat = true, .LabelsOver = 0}},
      {"030,0,0,1245,000,0,0,0,000,1,0,0", kRustig2, {.GeheugenStuk = true, .LabelsOver = 0}},
      {"030,0,0,1245,000,0,0,0,000,0,1,0", kRustig2, {.TeKoud = true, .LabelsOver = 0}},
      {"030,0,0,1245,000,0,0,0,000,0,0,1", kRustig2, {.TeWarm = true, .LabelsOver = 0}},
      {kRustig1, "000,0,1,0,0,2,6,0,00000000,1,000", {.KopOpen = true, .LabelsOver = 0}},
      {kRustig1, "000,0,0,1,0,2,6,0,00000000,1,000", {.LintOp = true, .LabelsOver = 0}},
      {kRustig1, "000,0,0,0,0,2,6,1,00000000,1,000", {.LabelWacht = true, .LabelsOver = 0}},
      // Surrounding white space does not count; a leading zero does.
      {"030, 1,1 ,1245, 12 ,01,0,0,000,0,0,0",
       "000,0,\t1\r,0,0,2,6,0",
       {.PapierOp = true, .Pauze = true, .KopOpen = true, .FormatenInBuffer = 12}},
      // Not a number: 0.
      {"030,0,0,1245,abc,0,0,0,000,0,0,0", kRustig2, {.LabelsOver = 0}},
      {"030,0,0,1245,,0,0,0,000,0,0,0", kRustig2, {.LabelsOver = 0}},
      {"030,0,0,1245,99999999999999999999,0,0,0,000,0,0,0", kRustig2, {.LabelsOver = 0}},
      // Labels still to print in the batch: field 9 of the second string;
      // with 8 fields or no number there it is not known.
      {"030,0,0,1245,002,0,0,0,000,0,0,0",
       "000,0,0,0,0,2,6,0,00000003,1,000",
       {.FormatenInBuffer = 2, .LabelsOver = 3}},
      {kRustig1, "000,0,0,0,0,2,6,0, 17 ", {.LabelsOver = 17}},
      {kRustig1, "000,0,0,0,0,2,6,0", {}},
      {kRustig1, "000,0,0,0,0,2,6,0,veel,1,000", {}},
      // More fields than needed are fine.
      {kRustig1 + ",1,1", kRustig2 + ",1", {.LabelsOver = 0}},
  };
  for (const Geval& g : gevallen) {
    auto s = Lees(antwoord(g.een, g.twee));
    ASSERT_TRUE(s) << g.een << " / " << g.twee << ": " << s.error().Tekst();
    EXPECT_EQ(*s, g.verwacht) << g.een << " / " << g.twee;
  }
}

TEST(ZebraLees, OnvolledigAntwoord) {
  const std::string elf = "030,0,0,1245,000,0,0,0,000,0,0";
  const std::string a = antwoord(elf, kRustig2);
  auto s = Lees(a);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst(),
            "het antwoord van de printer klopt niet: \"\\x02030,0,0,1245,000,0,0,0,000,0,0\\x03\\r\\n"
            "\\x02000,0,0,0,0,2,6,0,00000000,1,000\\x03\\r\\n\\x021234,0\\x03\\r\\n\"");

  const std::string fout[] = {
      "",
      antwoord(kRustig1, "000,0,0,0,0,2,6"),          // second string with 7 fields
      "\x02" + kRustig1 + "\x03\r\n",                 // one string only
      "\x02" + kRustig1 + "\x03\r\n\x02" + kRustig2,  // second string never ends
      kRustig1 + "\x03\x02" + kRustig2 + "\x03",      // first string without STX
      "\x03\x02\x03",
  };
  for (const std::string& f : fout) {
    auto r = Lees(f);
    ASSERT_FALSE(r) << ::testing::PrintToString(f);
    EXPECT_EQ(r.error().Tekst().rfind("het antwoord van de printer klopt niet: \"", 0), 0u) << r.error().Tekst();
  }
  // A stray ETX before the first STX is skipped.
  EXPECT_TRUE(Lees("\x03" + antwoord(kRustig1, kRustig2)));
}

TEST(ZebraLeesID, DichtheidWordtResolutie) {
  struct Geval {
    std::string antwoord;
    std::string model;
    std::int64_t dpi;
  };
  const Geval gevallen[] = {
      {"\x02ZD421-203dpi,V84.20.18Z,8,8176KB\x03\r\n", "ZD421-203dpi", 203},
      {"\x02 ZT410 ,V75,12,\x03", "ZT410", 300},
      {"rommel\x02GK420d,V61, 6 \x03", "GK420d", 152},
      {"\x02ZT610,V1,24\x03", "ZT610", 600},
  };
  for (const Geval& g : gevallen) {
    auto id = LeesID(g.antwoord);
    ASSERT_TRUE(id) << g.antwoord << ": " << id.error().Tekst();
    EXPECT_EQ(id->Model, g.model);
    EXPECT_EQ(id->DPI, g.dpi);
  }
  const std::string fout[] = {
      "\x02ZD421,V84,16,8176KB\x03",  // 16 dots a mm is no known head
      "\x02ZD421,V84,08\x03",
      "\x02ZD421,V84\x03",        // too few fields
      "\x02ZD421,V84,8",          // no ETX
      "ZD421,V84,8\x03",          // no STX
      "\x03\x02ZD421,V84,8\x03",  // the first ETX comes before the STX
      "",
  };
  for (const std::string& f : fout) {
    auto id = LeesID(f);
    ASSERT_FALSE(id) << ::testing::PrintToString(f);
    EXPECT_TRUE(id.error().Is(FoutNietWie()));
    EXPECT_EQ(id.error().Tekst(), "de printer zei niet wie hij is");
  }
}

TEST(ZebraFouten, GedeeldeWaardenWordenOpIdentiteitHerkend) {
  EXPECT_TRUE(FoutGeenStatus().Is(FoutGeenStatus()));
  EXPECT_FALSE(kern::Fout::Nieuw("de printer gaf geen status terug").Is(FoutGeenStatus()));
  EXPECT_FALSE(FoutNietWie().Is(FoutGeenStatus()));
}

}  // namespace
}  // namespace kavelo::zebra
