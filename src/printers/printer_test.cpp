/*
 * Fixes the exact JSON text of a printer, both filled and empty, and the rule that the device
 * address plays no part in it. Because whole strings are compared, a renamed key, another field
 * order or a dropped empty field makes these tests fail. The last test covers the lookup of a
 * format.
 */
#include "printers/printer.h"

#include <gtest/gtest.h>

namespace kavelo::printers {
namespace {

TEST(Printer, JsonVolledig) {
  Printer p;
  p.Sleutel = "cups:Zebra_ZD420";
  p.Naam = "Zebra magazijn";
  p.Wachtrij = "Zebra_ZD420";
  p.Model = "Zebra ZD420";
  p.Soort = "label";
  p.Taal = "zpl";
  p.Papier = "Labels 102 \u00d7 152 mm";
  p.BreedteMM = 102;
  p.HoogteMM = 152;
  p.DPI = 203;
  p.Verbinding = "USB, via de Mac";
  p.Standaard = true;
  p.Stand = "let_op";
  p.StandTekst = "Labels bijna op";
  // Quotes inside a value, which must come out escaped in the expected text.
  p.Uitleg = "Let \"op\".";
  p.Socket = "[fe80::1]:9100";
  p.IPP = "ipp://10.0.0.5/ipp/print";
  p.Stuurprogramma = true;
  p.Onbruikbaar = true;
  p.Formaten = {"application/pdf", "image/urf"};
  // Set here but absent from the expected text, which shows that it is left out even when filled.
  p.Apparaat = "usb://Zebra/ZD420?serial=D4J1";
  p.Vervangt = "Oude_Zebra";
  EXPECT_EQ(kern::SchrijfJson(NaarJson(p)),
            R"({"Sleutel":"cups:Zebra_ZD420","Naam":"Zebra magazijn","Wachtrij":"Zebra_ZD420","Model":"Zebra ZD420",)"
            R"("Soort":"label","Taal":"zpl","Papier":"Labels 102 × 152 mm","BreedteMM":102,"HoogteMM":152,"DPI":203,)"
            R"("Verbinding":"USB, via de Mac","Standaard":true,"Stand":"let_op","StandTekst":"Labels bijna op",)"
            R"("Uitleg":"Let \"op\".","Socket":"[fe80::1]:9100","IPP":"ipp://10.0.0.5/ipp/print",)"
            R"("Stuurprogramma":true,"Onbruikbaar":true,"Formaten":["application/pdf","image/urf"],)"
            R"("Vervangt":"Oude_Zebra"})");
}

// Nothing is left out but the device address: empty fields keep their keys.
TEST(Printer, JsonLeeg) {
  Printer p;
  p.Apparaat = "socket://10.0.0.5";
  EXPECT_EQ(kern::SchrijfJson(NaarJson(p)),
            R"({"Sleutel":"","Naam":"","Wachtrij":"","Model":"","Soort":"","Taal":"","Papier":"","BreedteMM":0,)"
            R"("HoogteMM":0,"DPI":0,"Verbinding":"","Standaard":false,"Stand":"","StandTekst":"","Uitleg":"",)"
            R"("Socket":"","IPP":"","Stuurprogramma":false,"Onbruikbaar":false,"Formaten":null,"Vervangt":""})");
}

// Lists are compared by their JSON; only the device address may differ
// without counting as a change.
TEST(Printer, JsonZietApparaatNiet) {
  Printer a, b;
  a.Apparaat = "usb://a";
  b.Apparaat = "usb://b";
  EXPECT_EQ(NaarJson(a), NaarJson(b));
  // Moves Formaten from null to a list with one entry, so the comparison does see a real change.
  b.Formaten = {"application/pdf"};
  EXPECT_NE(NaarJson(a), NaarJson(b));
}

TEST(Printer, Verstaat) {
  Printer p;
  // A printer that announced no formats understands none, rather than anything.
  EXPECT_FALSE(p.Verstaat("application/pdf"));
  p.Formaten = {"image/urf", "application/pdf"};
  EXPECT_TRUE(p.Verstaat("application/pdf"));
  // The match is exact: neither another case nor the first part of a type counts.
  EXPECT_FALSE(p.Verstaat("application/PDF"));
  EXPECT_FALSE(p.Verstaat("application"));
}

}  // namespace
}  // namespace kavelo::printers
