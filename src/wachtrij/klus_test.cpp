/*
 * Pins the journal format of a Klus from both sides: the exact bytes Regel writes, and what
 * LeesRegel accepts or refuses. Written lines are read back and compared with the record they came
 * from, so a field handled on one side only shows up. The remaining cases cover the key, the
 * values derived from Stand, Melding and Stap, and hand-overs that can be followed by socket
 * address. The cases work on values in memory, without a journal, shop or printer.
 */
#include "wachtrij/klus.h"

#include <gtest/gtest.h>

#include "wachtrij/volledigeklus_test.h"

namespace kavelo::wachtrij {
namespace {

using kern::Tijd;

// Offset in seconds east of UTC: +01:00 is 60 * 60 = 3600.
constexpr std::int32_t kPlusEen = 3600;

TEST(KlusRegel, ByteVoorByte) {
  // The smallest base record: fields left at their defaults show which keys are written regardless
  // and which disappear.
  Klus leeg;
  leeg.ID = 7;

  Klus alleenRoute = leeg;
  alleenRoute.Verzonden.Route = "lp";

  Klus alleenJob = leeg;  // a Verzonden with any field set is written whole, its route included
  alleenJob.Verzonden.Job = 3;

  Klus tekens = leeg;
  // Sixteen digits and a minus sign: a narrower integer type or float notation would change the
  // line.
  tekens.ID = -1796570700000000;
  // The space after \x01 ends the hex escape. The quote, backslash and control characters must
  // come out escaped, while <, &, > and é stay as they are.
  tekens.Document = "a\"b\\c\n\t\x01 <&> é";

  Klus open = leeg;  // the keys written even when empty: aantal 0, Gesloten false absent
  open.Aantal = 0;
  open.Stap = "ontvangen";
  open.Stand = "bezig";

  // The expected lines are raw strings, in which \n would be a backslash and a letter; the closing
  // line feed therefore comes from an ordinary literal joined on at the end.
  const struct {
    const char* naam;
    Klus k;
    std::string regel;
  } gevallen[] = {
      {"volledig", proef::VolledigeKlus(),
       R"({"id":42,"koppeling":"https://winkel.nl#7#2026-01-02T03:04:05.000000006Z","printer":"cups:Zebra_ZD420",)"
       R"("document":"Pakbon 1001","soort":"pakbon","formaat":"pdf","papier":"102x150","grootte":12345,"aantal":2,)"
       R"("door":"Anna","gemaakt_op":"2026-12-06T15:25:00Z","ontvangen":"2026-12-06T16:25:00.5+01:00",)"
       R"("stap":"verstuurd","stand":"wacht","melding":"Papier op","verzonden":{"route":"ipp","job":17,)"
       R"("wachtrij":"Zebra_ZD420","ipp":"ipp://p.local/ipp/print","soort":"label"},"gemeld":"bezig|",)"
       R"("gemeld_op":"2026-12-06T10:25:01.123456789-05:00","gesloten":true,)"
       R"("bijgewerkt":"2026-12-06T16:25:02.12+01:00"})"
       "\n"},
      {"leeg", leeg,
       R"({"id":7,"printer":"","document":"","formaat":"","aantal":0,"ontvangen":"0001-01-01T00:00:00Z",)"
       R"("stap":"","stand":"","bijgewerkt":"0001-01-01T00:00:00Z"})"
       "\n"},
      {"alleen route", alleenRoute,
       R"({"id":7,"printer":"","document":"","formaat":"","aantal":0,"ontvangen":"0001-01-01T00:00:00Z",)"
       R"("stap":"","stand":"","verzonden":{"route":"lp"},"bijgewerkt":"0001-01-01T00:00:00Z"})"
       "\n"},
      {"alleen job", alleenJob,
       R"({"id":7,"printer":"","document":"","formaat":"","aantal":0,"ontvangen":"0001-01-01T00:00:00Z",)"
       R"("stap":"","stand":"","verzonden":{"route":"","job":3},"bijgewerkt":"0001-01-01T00:00:00Z"})"
       "\n"},
      {"tekens", tekens,
       R"({"id":-1796570700000000,"printer":"","document":"a\"b\\c\n\t\u0001 <&> é","formaat":"","aantal":0,)"
       R"("ontvangen":"0001-01-01T00:00:00Z","stap":"","stand":"","bijgewerkt":"0001-01-01T00:00:00Z"})"
       "\n"},
      {"open", open,
       R"({"id":7,"printer":"","document":"","formaat":"","aantal":0,"ontvangen":"0001-01-01T00:00:00Z",)"
       R"("stap":"ontvangen","stand":"bezig","bijgewerkt":"0001-01-01T00:00:00Z"})"
       "\n"},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    auto regel = Regel(g.k);
    // ASSERT rather than EXPECT, because the value is dereferenced next; a failure here also skips
    // the cases that follow.
    ASSERT_TRUE(regel) << regel.error().Tekst();
    EXPECT_EQ(*regel, g.regel);

    // Reading the line back gives the same record, each time in its own zone.
    std::string zonderLF = *regel;
    // LeesRegel takes a line without its line feed.
    zonderLF.pop_back();
    auto terug = LeesRegel(zonderLF);
    ASSERT_TRUE(terug) << terug.error().Tekst();
    EXPECT_EQ(*terug, g.k);
    // The comparison of records above takes times by instant, so 16:25+01:00 and 15:25Z would pass
    // as equal. Comparing the text catches a lost zone.
    EXPECT_EQ(terug->Ontvangen.RFC3339(), g.k.Ontvangen.RFC3339());
    EXPECT_EQ(terug->GemeldOp.RFC3339(), g.k.GemeldOp.RFC3339());
    // Writing the record once more covers the zones of the other times too, and shows that a line
    // is stable after a round trip.
    EXPECT_EQ(*Regel(*terug), g.regel);
  }
}

TEST(KlusRegel, LeestElkeRfc3339EnNegeertOnbekendeSleutels) {
  // RFC 3339 allows the lower-case t and a fraction of zeros. The unknown key holds a nested
  // object and array, which must be skipped whole.
  auto k = LeesRegel(
      R"({"onbekend":{"a":[1,2]},"id":5,"printer":"net:10.0.0.9:9100","ontvangen":"2026-12-06t16:25:00.1+01:00",)"
      R"("gemaakt_op":"2026-12-06T15:25:00.000Z","melding":null,"verzonden":null,"gesloten":false})");
  ASSERT_TRUE(k) << k.error().Tekst();
  EXPECT_EQ(k->ID, 5);
  EXPECT_EQ(k->Printer, "net:10.0.0.9:9100");
  // 16:25:00.1 at +01:00 is 15:25:00.1 UTC, the same second as gemaakt_op below; the .1 is
  // 100000000 nanoseconds.
  EXPECT_EQ(k->Ontvangen, Tijd::VanUnix(1796570700, 100000000));
  // Checked apart, since equality of times says nothing about the zone.
  EXPECT_EQ(k->Ontvangen.Offset(), kPlusEen);
  EXPECT_EQ(k->GemaaktOp, Tijd::VanUnix(1796570700));
  // A null "verzonden" counts as absent, whereas the [] in the next test is an error.
  EXPECT_TRUE(k->Verzonden.IsLeeg());
  EXPECT_TRUE(k->Bijgewerkt.IsNul());
}

TEST(KlusRegel, WeigertWatGeenRecordIs) {
  // Some of these are not JSON, some are JSON but no object, and the rest have one bad field. The
  // large id is 2^64 - 1: wrapped into a signed number it would be -1, which Eigen() takes for a
  // job made on this computer.
  const char* regels[] = {
      "",
      "   ",
      "kapot",
      "[1]",
      "5",
      R"({"id":5)",                      // torn
      R"({"id":1.5})",                   // not a whole number
      R"({"id":1e3})",                   // number in float syntax
      R"({"id":"5"})",                   // number as text
      R"({"id":18446744073709551615})",  // beyond 64 bits
      R"({"id":5,"printer":7})",         // text as number
      R"({"id":5,"gesloten":1})",        // flag as number
      R"({"id":5,"aantal":true})",
      R"({"id":5,"ontvangen":"gisteren"})",
      R"({"id":5,"bijgewerkt":"2026-13-01T00:00:00Z"})",
      R"({"id":5,"gemeld_op":1796570700})",
      R"({"id":5,"verzonden":[]})",
      R"({"id":5,"verzonden":{"job":"3"}})",
  };
  for (const char* r : regels) {
    EXPECT_FALSE(LeesRegel(r)) << r;
  }
}

TEST(Klus, SleutelEnAfgeleideWaarden) {
  // The first two cases share number 812 and differ only in shop, so their keys must differ.
  // Koppeling itself contains '#'; the number is what follows the last one. An empty Koppeling
  // still leaves the '#' in front.
  const struct {
    std::string koppeling;
    std::int64_t id;
    std::string sleutel;
    bool eigen;
  } gevallen[] = {
      {"https://a.nl#3#2026-01-02T03:04:05Z", 812, "https://a.nl#3#2026-01-02T03:04:05Z#812", false},
      {"https://b.nl#3#2026-01-02T03:04:05Z", 812, "https://b.nl#3#2026-01-02T03:04:05Z#812", false},
      {"https://a.nl#3#2026-01-02T03:04:05Z", -1796570700000001,
       "https://a.nl#3#2026-01-02T03:04:05Z#-1796570700000001", true},
      {"", -4, "#-4", true},
  };
  for (const auto& g : gevallen) {
    Klus k;
    k.Koppeling = g.koppeling;
    k.ID = g.id;
    EXPECT_EQ(k.Sleutel(), g.sleutel);
    EXPECT_EQ(k.Eigen(), g.eigen) << g.sleutel;
  }

  Klus k;
  k.Stand = "wacht";
  k.Melding = "Gepauzeerd op deze computer";
  EXPECT_EQ(k.teMelden(), "wacht|Gepauzeerd op deze computer");
  // The bar stays when there is no message, so an accepted state without text is stored as
  // "wacht|" and not as an empty Gemeld.
  k.Melding.clear();
  EXPECT_EQ(k.teMelden(), "wacht|");
  EXPECT_FALSE(k.Klaar());
  // Klaar looks at Stap alone: Stand is still "wacht" here.
  k.Stap = "klaar";
  EXPECT_TRUE(k.Klaar());
}

// A job followed by asking its label printer keeps the printer's address
// and language, so that a restart can go on asking; a record written before
// those keys existed reads as a hand-over without them.
TEST(KlusRegel, PrinterOmTeVragenInVerzonden) {
  Klus k;
  k.ID = 9;
  k.Stap = "verstuurd";
  // Job stays 0 and Wachtrij, IPP and Soort stay empty, so the expected object below goes straight
  // from route to socket.
  k.Verzonden = {.Route = "tcp", .Socket = "127.0.0.1:9100", .Taal = "zpl"};
  auto regel = Regel(k);
  ASSERT_TRUE(regel) << regel.error().Tekst();
  EXPECT_NE(regel->find(R"("verzonden":{"route":"tcp","socket":"127.0.0.1:9100","taal":"zpl"})"), std::string::npos)
      << *regel;
  regel->pop_back();
  auto terug = LeesRegel(*regel);
  ASSERT_TRUE(terug) << terug.error().Tekst();
  EXPECT_EQ(terug->Verzonden, k.Verzonden);
  // True although Job is 0: the socket address is enough to ask the printer again.
  EXPECT_TRUE(terug->Verzonden.TeVolgen());

  // With neither a job number nor an address, the hand-over reads without error but gives nothing
  // to follow.
  auto oud = LeesRegel(R"({"id":9,"stap":"verstuurd","verzonden":{"route":"tcp"}})");
  ASSERT_TRUE(oud) << oud.error().Tekst();
  EXPECT_EQ(oud->Verzonden, Verzonden{.Route = "tcp"});
  EXPECT_FALSE(oud->Verzonden.TeVolgen());

  // Only the address is enough to be written, and to follow.
  Verzonden alleenAdres{.Socket = "[::1]:9100"};
  EXPECT_FALSE(alleenAdres.IsLeeg());
  EXPECT_TRUE(alleenAdres.TeVolgen());
  // A wrong type inside "verzonden" refuses the whole job instead of dropping just the hand-over.
  EXPECT_FALSE(LeesRegel(R"({"id":5,"verzonden":{"socket":9100}})"));
}

}  // namespace
}  // namespace kavelo::wachtrij
