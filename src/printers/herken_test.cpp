/*
 * Pins the recognition rules down with tables of example texts, plus a few direct calls for
 * airPrint. Each table test declares its own row type, loops over the rows and uses EXPECT, so one
 * failing row does not hide the next ones, and the input is streamed into the message to show
 * which row failed. The tests share no state and may run in any order.
 */
#include "printers/herken.h"

#include <gtest/gtest.h>

namespace kavelo::printers {
namespace {

// All three result fields are compared for every row, so a row also states what must stay empty: a
// DYMO LabelWriter has the kind "etiket" but no language, and an unknown make such as Godex is not
// taken for an office printer either.
TEST(Herken, Tabel) {
  struct Geval {
    std::string tekst, soort, taal;
    bool kantoor;
  };
  const Geval gevallen[] = {
      // A Zebra that speaks EPL, in either order, before the general Zebra row.
      {"ZDesigner GK420d EPL", "label", "epl", false},
      {"EPL2 labels ZEBRA LP2844", "label", "epl", false},
      {"Zebra ZD420", "label", "zpl", false},
      {"Magazijn ZDesigner_ZD420-203dpi ZPL", "label", "zpl", false},
      {"TSC TE200", "label", "tspl", false},
      {"Verzendlabels TSPL2", "label", "tspl", false},
      {"Datamax-O'Neil E-4205A", "label", "dpl", false},
      {"Epson TM-T20III Receipt", "bon", "escpos", false},
      {"Bixolon SRP-350", "bon", "escpos", false},
      {"Citizen CT-S310II", "bon", "escpos", false},
      {"Kassa ESC/POS", "bon", "escpos", false},
      // "_" counts as a space, so the queue name alone is enough.
      {"Star_TSP143", "bon", "escpos", false},
      {"Brother QL-820NWB", "etiket", "brother", false},
      {"Brother PT-P750W", "etiket", "brother", false},
      {"DYMO LabelWriter 450", "etiket", "", false},
      // Paper printers match no row; the office pattern marks them.
      {"Brother HL-L2350DW series", "", "", true},
      {"HP LaserJet Pro M404", "", "", true},
      {"Canon PIXMA TS5150", "", "", true},
      {"Kyocera ECOSYS P2040dn", "", "", true},
      // Word boundaries: these only look like known names.
      {"Zebrafish lab printer", "", "", false},
      {"PTScanner", "", "", false},
      {"Godex G500", "", "", false},
      {"", "", "", false},
  };
  for (const Geval& g : gevallen) {
    Herkenning h = herken(g.tekst);
    EXPECT_EQ(h.soort, g.soort) << g.tekst;
    EXPECT_EQ(h.taal, g.taal) << g.tekst;
    EXPECT_EQ(h.kantoor, g.kantoor) << g.tekst;
  }
}

// Both functions run on every row, so a text meant for one is also checked against the other. "
// Unknown " is raw and "Unknown model X" is not, so a text that merely begins with the word does
// not count, while "generic" does count as a beginning once the blanks are trimmed.
TEST(Herken, Stuurprogramma) {
  struct Geval {
    std::string model;
    bool rauw, algemeen;
  };
  const Geval gevallen[] = {
      {"", true, false},
      {"  \t", true, false},
      {" Unknown ", true, false},
      {"Local Raw Printer", true, false},
      {"RAW QUEUE", true, false},
      {"Generic PostScript Printer", false, true},
      {"  generic PDF", false, true},
      {"Zebra ZPL Label Printer", false, false},
      {"Unknown model X", false, false},
  };
  for (const Geval& g : gevallen) {
    // The quotes make an empty or blank model visible in the failure message.
    EXPECT_EQ(rauwStuurprogramma(g.model), g.rauw) << '"' << g.model << '"';
    EXPECT_EQ(algemeenStuurprogramma(g.model), g.algemeen) << '"' << g.model << '"';
  }
}

// Cutting an ending also takes the blank before it: "Foo -AirPrint" becomes "Foo". After
// "driverless" the version goes too, so ", driverless, 2.3" disappears as a whole.
TEST(Herken, ModelNaam) {
  struct Geval {
    std::string in, uit;
  };
  const Geval gevallen[] = {
      {"Zebra ZD420-AirPrint", "Zebra ZD420"},
      {"  Brother HL-L2350DW series AirPrint  ", "Brother HL-L2350DW series"},
      {"HP LaserJet M404, driverless, 2.3", "HP LaserJet M404"},
      {"Foo -AirPrint", "Foo"},
      // An ending that is the whole text is kept; the search is case-sensitive.
      {" AirPrint printer", "AirPrint printer"},
      {"-AirPrint", "-AirPrint"},
      {"Zebra-airprint", "Zebra-airprint"},
      {"", ""},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(modelNaam(g.in), g.uit) << '"' << g.in << '"';
}

// Case is ignored here, unlike in modelNaam, which leaves "Zebra-airprint" uncut.
TEST(Herken, AirPrint) {
  EXPECT_TRUE(airPrint("HP LaserJet AIRPRINT"));
  EXPECT_TRUE(airPrint("Zebra ZD420-AirPrint"));
  EXPECT_FALSE(airPrint("Zebra ZD420"));
}

// A list that names several languages still gives one: "CMD:ZPL,EPL;" yields zpl. Page languages
// such as PCL leave both fields empty.
TEST(Herken, TaalVanOpdrachten) {
  struct Geval {
    std::string opdrachten, taal, soort;
  };
  const Geval gevallen[] = {
      {"CMD:ZPL,EPL;", "zpl", "label"},
      {"epl2", "epl", "label"},
      {"TSPL", "tspl", "label"},
      {"CMD:ESC/POS;", "escpos", "bon"},
      {"escpos", "escpos", "bon"},
      {"PCL,PJL,POSTSCRIPT", "", ""},
      {"", "", ""},
  };
  for (const Geval& g : gevallen) {
    OpdrachtTaal t = taalVanOpdrachten(g.opdrachten);
    EXPECT_EQ(t.taal, g.taal) << g.opdrachten;
    EXPECT_EQ(t.soort, g.soort) << g.opdrachten;
  }
}

}  // namespace
}  // namespace kavelo::printers
