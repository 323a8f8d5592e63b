/*
 * Runs whole queue descriptions through deelSoortIn and compares the fields it sets. Each row
 * pairs an input with its expected outcome, so driver type, recognised text and media size are
 * tested in combination. The real recognition and paper rules take part, so a change in either can
 * fail a row here.
 */
#include "printers/indeling.h"

#include <gtest/gtest.h>

#include "printers/papier.h"

namespace kavelo::printers {
namespace {

// Rows fill this by position. The last three fields are all int, so swapping width, height or DPI
// in a row still compiles.
struct Uitkomst {
  std::string taal;
  bool stuurprogramma;
  std::string soort, papier;
  int breedte, hoogte, dpi;
};

// naam serves only the failure messages. wachtrij is filled by position too, so a new field in the
// middle of Wachtrijbeschrijving would shift the values of the rows.
struct Geval {
  const char* naam;
  Wachtrijbeschrijving wachtrij;
  Uitkomst uit;
};

// Expected sizes are whole millimetres. A 4x6 inch label is 101.6 by 152.4 mm and becomes 102 by
// 152; 288 by 432 points is the same 4 by 6 inches and must end at the same size. Letter, 215.9 by
// 279.4 mm, becomes 216 by 279.
TEST(DeelSoortIn, Wachtrijen) {
  const Geval gevallen[] = {
      {"Zebra met EPL en eigen driver",
       {"Magazijn Zebra_GK420d ZDesigner GK420d (EPL)", "ZDesigner GK420d (EPL)", "na_index-4x6_4x6in", {}, 203},
       {"epl", true, "label", "Labels 102 \u00d7 152 mm", 102, 152, 203}},
      // A generic driver keeps the recognised language and its A4 default
      // says nothing about the label printer.
      {"Zebra achter algemene driver",
       {"Zebra ZD420 Zebra_ZD420 Generic PDF Printer", "Generic PDF Printer", "iso_a4_210x297mm", {}, 300},
       {"zpl", false, "label", "Labels, maat nog onbekend", 0, 0, 0}},
      {"rauwe wachtrij zonder herkenning",
       {"Kassa printer_3 Local Raw Printer", "Local Raw Printer", "", {}, 0},
       {"onbekend", false, "onbekend", "Nog onbekend", 0, 0, 0}},
      {"rauwe wachtrij van een kantoorprinter",
       {"Kantoor HP_LaserJet raw queue", "raw queue", "iso_a4_210x297mm", {}, 600},
       {"onbekend", false, "a4", "Papier, maat nog onbekend", 0, 0, 0}},
      {"Zebra zonder driver",
       {" Zebra_ZD420 ", "", "na_index-4x6_4x6in", {}, 203},
       {"zpl", false, "label", "Labels, maat nog onbekend", 0, 0, 0}},
      {"kantoorprinter met driver",
       {"Brother HL-L2350DW series Brother_HL_L2350DW Brother HL-L2350DW series CUPS",
        "Brother HL-L2350DW series CUPS",
        "iso_a4_210x297mm",
        {"iso_a4_210x297mm", "iso_a5_148x210mm"},
        600},
       {"pdf", true, "a4", "A4", 210, 297, 0}},
      {"Letter en A3 met driver",
       {"Canon iP7200 Canon_iP7200 Canon iP7200 series",
        "Canon iP7200 series",
        "na_letter_8.5x11in",
        {"na_letter_8.5x11in", "iso_a3_297x420mm"},
        600},
       {"pdf", true, "a4", "Letter en A3", 216, 279, 0}},
      // Without a recognised kind even a generic driver's size counts.
      {"kantoorprinter achter algemene driver",
       {"HP_OfficeJet Generic PCL Laser Printer", "Generic PCL Laser Printer", "iso_a4_210x297mm", {}, 300},
       {"pdf", true, "a4", "A4", 210, 297, 0}},
      {"onbekende labelprinter met maat uit de driver",
       {"Etiketten Godex G500", "Godex G500", puntenNaarMedia("288", "432"), {}, 203},
       {"pdf", true, "label", "Labels 102 \u00d7 152 mm", 102, 152, 203}},
      {"DYMO met eigen driver",
       {"DYMO LabelWriter 450 DYMO_LabelWriter_450 DYMO LabelWriter 450",
        "DYMO LabelWriter 450",
        "oe_30252-address_1.1x3.5in",
        {},
        300},
       {"pdf", true, "etiket", "Etiketten 28 \u00d7 89 mm", 28, 89, 300}},
      {"bonprinter",
       {"Kassa Star_TSP143 Star TSP143 (STR_T-001)", "Star TSP143 (STR_T-001)", "roll_max_80x3276mm", {}, 203},
       {"escpos", true, "bon", "Bonrol 80 mm", 80, 3276, 203}},
      {"onbekende printer zonder maat",
       {"Iets Iets Foo Bar 3000", "Foo Bar 3000", "", {}, 300},
       {"pdf", true, "onbekend", "Nog onbekend", 0, 0, 0}},
  };
  for (const Geval& g : gevallen) {
    // A fresh Printer for each row keeps one outcome from leaking into the next.
    Printer p;
    // No row expects 999, so a branch that forgot to set DPI or BreedteMM would fail its row
    // instead of passing on a default 0.
    p.DPI = 999;  // every field the rules own is set, whatever was there
    p.BreedteMM = 999;
    deelSoortIn(p, g.wachtrij);
    EXPECT_EQ(p.Taal, g.uit.taal) << g.naam;
    EXPECT_EQ(p.Stuurprogramma, g.uit.stuurprogramma) << g.naam;
    EXPECT_EQ(p.Soort, g.uit.soort) << g.naam;
    EXPECT_EQ(p.Papier, g.uit.papier) << g.naam;
    EXPECT_EQ(p.BreedteMM, g.uit.breedte) << g.naam;
    EXPECT_EQ(p.HoogteMM, g.uit.hoogte) << g.naam;
    // A DPI of 0 comes about in two ways: the kind is "a4", as with the Brother at 600, or the
    // size does not count, as with the Zebra behind a generic driver at 300.
    EXPECT_EQ(p.DPI, g.uit.dpi) << g.naam;
  }
}

}  // namespace
}  // namespace kavelo::printers
