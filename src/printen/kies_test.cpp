// Route choice: every rule of Kies, in order, as one table.
#include <gtest/gtest.h>

#include "printen/intern/maak.h"
#include "printen/printen.h"

namespace kavelo::printen {
namespace {

using printers::Printer;

// Checks the pure decisions in kies.cpp without any network: the route or refusal of Kies, the
// names of the printer languages, and when a document must be converted first. Wachtrij and Direct
// build records with just the fields those decisions read, the first reached through a queue and
// the second by socket or IPP address. The tables pair such records with the expected outcome, and
// the addresses in them are never contacted.
Printer Wachtrij(std::string taal, bool stuurprogramma = false) {
  Printer p;
  p.Wachtrij = "Etiket";
  p.Taal = std::move(taal);
  p.Stuurprogramma = stuurprogramma;
  return p;
}

// An empty socket or ipp means the printer has no such way in. Empty formaten stands for a printer
// that has not told its formats, which Kies does not treat as a refusal.
Printer Direct(std::string taal, std::string socket, std::string ipp = "", std::vector<std::string> formaten = {}) {
  Printer p;
  p.Taal = std::move(taal);
  p.Socket = std::move(socket);
  p.IPP = std::move(ipp);
  p.Formaten = std::move(formaten);
  return p;
}

TEST(PrintenKies, ElkeRegel) {
  // This record would get "tcp" for zpl if it were usable, so the refusal shows that Onbruikbaar
  // is tested before everything else. Its Uitleg comes back word for word as the error.
  Printer stuk = Direct("zpl", "10.0.0.5:9100");
  stuk.Onbruikbaar = true;
  stuk.Uitleg = "Deze printer staat uit. Zet hem aan.";
  Printer beide = Direct("zpl", "127.0.0.1:9100");
  beide.Wachtrij = "Zebra";  // a direct printer that replaces a queue
  // Reads PDF only: a pdf matches "application/pdf" and gets "ipp", while a png becomes
  // "image/png", is not in the list and is refused.
  const Printer ipp = Direct("pdf", "", "ipp://127.0.0.1:8632/ipp/print", {"application/pdf"});

  // The number in each name groups the cases by rule and is not the order of the code: Kies
  // compares the language (10) before it looks for a socket or queue (7 to 9). In "7 voor 8" the
  // record has both, and the socket wins.
  struct {
    const char* naam;
    std::string formaat;
    Printer printer;
    std::string route;  // empty: refused with fout
    std::string fout;
  } gevallen[] = {
      {"1 onbruikbaar", "zpl", stuk, "", "Deze printer staat uit. Zet hem aan."},
      {"1 onbruikbaar, pdf", "pdf", stuk, "", "Deze printer staat uit. Zet hem aan."},
      {"2 wachtrij pdf", "pdf", Wachtrij("pdf"), "lp", ""},
      {"2 wachtrij met stuurprogramma", "png", Wachtrij("zpl", true), "lp", ""},
      {"3 ipp leest pdf", "pdf", ipp, "ipp", ""},
      {"4 ipp leest geen png", "png", ipp, "", "Deze printer zegt dat hij geen png kan lezen."},
      // Not asked yet (off, an error answer): the hand-over asks it.
      {"4 ipp, formaten onbekend", "pdf", Direct("pdf", "", "ipp://127.0.0.1:8632/ipp/print"), "ipp", ""},
      {"4 ipp, formaten onbekend, png", "png", Direct("onbekend", "", "ipp://127.0.0.1:8632/ipp/print"), "ipp", ""},
      {"5 taal onbekend", "pdf", Direct("onbekend", "127.0.0.1:9100"), "",
       "De kavelo weet nog niet welke taal deze printer spreekt, dus hij kan er nog geen pdf naar sturen."},
      {"5 taal leeg", "png", Wachtrij(""), "",
       "De kavelo weet nog niet welke taal deze printer spreekt, dus hij kan er nog geen png naar sturen."},
      {"6 eerst omzetten", "pdf", Direct("zpl", "127.0.0.1:9100"), "",
       "Een pdf voor deze printer moet eerst worden omgezet naar Zebra-taal."},
      {"6 ruwe wachtrij", "png", Wachtrij("escpos"), "",
       "Een png voor deze printer moet eerst worden omgezet naar bontaal."},
      {"7 tcp", "zpl", Direct("zpl", "127.0.0.1:9100"), "tcp", ""},
      {"7 voor 8", "zpl", beide, "tcp", ""},
      {"8 ruwe wachtrij", "brother", Wachtrij("brother"), "lp-ruw", ""},
      {"9 onbereikbaar", "tspl", Direct("tspl", ""), "", "De kavelo weet niet hoe hij deze printer bereikt."},
      {"10 andere taal", "zpl", Direct("epl", "127.0.0.1:9100"), "",
       "Deze printer verstaat geen Zebra-taal. Kies een printer die dat wel doet."},
      {"10 andere taal, wachtrij pdf", "dpl", Wachtrij("pdf"), "",
       "Deze printer verstaat geen Datamax-taal. Kies een printer die dat wel doet."},
      {"11 onbekend formaat", "docx", Wachtrij("pdf"), "",
       "Een document in formaat \"docx\" kan de kavelo niet printen."},
      {"11 pdf is geen printertaal", "proef\"x", Direct("zpl", "127.0.0.1:9100"), "",
       "Een document in formaat \"proef\\\"x\" kan de kavelo niet printen."},
  };
  for (const auto& g : gevallen) {
    auto r = Kies(g.formaat, g.printer);
    if (g.route.empty()) {
      // The value of r is read only when the assertion fails, which is when r holds a route.
      ASSERT_FALSE(r.has_value()) << g.naam << " gaf " << *r;
      EXPECT_EQ(r.error().Tekst(), g.fout) << g.naam;
      // The sentence must be in the Weigering itself as well as in the error's text, so both are
      // compared.
      const Weigering* w = r.error().Als<Weigering>();
      ASSERT_NE(w, nullptr) << g.naam;
      EXPECT_EQ(w->Melding, g.fout) << g.naam;
    } else {
      ASSERT_TRUE(r.has_value()) << g.naam << ": " << r.error();
      EXPECT_EQ(*r, g.route) << g.naam;
    }
  }
}

TEST(PrintenKies, TaalNaamEnOmzetbaar) {
  struct {
    std::string taal;
    std::string naam;
    bool omzetbaar;
  } gevallen[] = {
      {"pdf", "pdf", false},
      {"zpl", "Zebra-taal", true},
      {"epl", "Zebra-taal (EPL)", true},
      {"dpl", "Datamax-taal", true},
      {"tspl", "TSC-taal", true},
      {"escpos", "bontaal", true},
      {"brother", "Brother-taal", true},
      {"onbekend", "de taal van deze printer", false},
      {"ZPL", "de taal van deze printer", false},
      {"", "de taal van deze printer", false},
  };
  // Languages are compared exactly, so "ZPL" gets the general name and is not convertible. "pdf"
  // has a name of its own but is no conversion target.
  for (const auto& g : gevallen) {
    EXPECT_EQ(taalNaam(g.taal), g.naam) << g.taal;
    EXPECT_EQ(Omzetbaar(g.taal), g.omzetbaar) << g.taal;
  }
}

TEST(PrintenKies, MoetOmzetten) {
  // All conditions hold here: a page format, a language other than pdf that can be written, no
  // driver and no IPP address. The refusals below each break at least one of them.
  EXPECT_TRUE(moetOmzetten("pdf", Direct("zpl", "127.0.0.1:9100")));
  EXPECT_TRUE(moetOmzetten("png", Wachtrij("escpos")));                // a raw queue
  EXPECT_FALSE(moetOmzetten("zpl", Direct("zpl", "127.0.0.1:9100")));  // already the language
  EXPECT_FALSE(moetOmzetten("pdf", Wachtrij("zpl", true)));            // the driver takes the PDF
  // The IPP address alone decides this: the same zpl printer without it would need conversion.
  EXPECT_FALSE(moetOmzetten("pdf", Direct("zpl", "", "ipp://127.0.0.1:631/")));
  EXPECT_FALSE(moetOmzetten("pdf", Wachtrij("pdf")));
  // Nothing can be written for an unknown language, so the document stays a PDF and Kies refuses
  // it.
  EXPECT_FALSE(moetOmzetten("pdf", Wachtrij("onbekend")));
}

}  // namespace
}  // namespace kavelo::printen
