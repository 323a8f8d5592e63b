// The journal's quick line reader against the general one: whatever it
// reads must be what LeesRegel reads, and the lines Regel writes it must
// read itself (or opening a large journal is slow again).
#include "wachtrij/intern/journaalregel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo::wachtrij {
namespace {

using detail::LeesJournaalRegel;
using kern::Tijd;

std::string zonderRegeleinde(const Klus& k) {
  std::string r = *Regel(k);
  r.pop_back();
  return r;
}

Klus volledig() {
  Klus k;
  k.ID = 42;
  k.Koppeling = "https://winkel.nl#7#2026-01-02T03:04:05.000000006Z";
  k.Printer = "cups:Zebra_ZD420";
  k.Document = "Pakbon 1001";
  k.Soort = "pakbon";
  k.Formaat = "pdf";
  k.Papier = "102x150";
  k.Grootte = 12345;
  k.Aantal = 2;
  k.Door = "Anna";
  k.GemaaktOp = Tijd::VanUnix(1796570700, 0, 0);
  k.Ontvangen = Tijd::VanUnix(1796570700, 500000000, 3600);
  k.Stap = "verstuurd";
  k.Stand = "wacht";
  k.Melding = "Papier op";
  k.Verzonden = {.Route = "ipp", .Job = 17, .Wachtrij = "Zebra_ZD420", .IPP = "ipp://p.local/ipp/print", .Soort = "x"};
  k.Gemeld = "bezig|";
  k.GemeldOp = Tijd::VanUnix(1796570701, 123456789, -5 * 3600);
  k.Gesloten = true;
  k.Bijgewerkt = Tijd::VanUnix(1796570702, 120000000, 3600);
  return k;
}

// Same record, and the same line when written again (which also compares
// the zones of the times).
void verwachtGelijk(std::string_view regel, const Klus& snel) {
  auto algemeen = LeesRegel(regel);
  ASSERT_TRUE(algemeen) << "read quickly, refused by LeesRegel: " << regel;
  EXPECT_EQ(snel, *algemeen) << regel;
  EXPECT_EQ(*Regel(snel), *Regel(*algemeen)) << regel;
}

TEST(JournaalRegel, LeestWatRegelSchrijft) {
  std::vector<Klus> gevallen;
  gevallen.push_back(volledig());
  Klus kaal;  // only the keys that are always written
  kaal.ID = 7;
  gevallen.push_back(kaal);
  Klus eigen = kaal;  // a local job, a negative number
  eigen.ID = -1796570700000000;
  eigen.Aantal = -3;
  gevallen.push_back(eigen);
  Klus tekens = volledig();  // every escape Regel writes but \u, and UTF-8 of 2, 3 and 4 bytes
  tekens.Document = "a\"b\\c/d\n\t\r\b\f é € 𝄞 \x7f";
  tekens.Melding = "\"";
  tekens.Verzonden = {.Route = "lp"};
  tekens.Gesloten = false;
  gevallen.push_back(tekens);
  Klus groot = kaal;  // the largest numbers of 18 digits
  groot.ID = 999999999999999999;
  groot.Grootte = -999999999999999999;
  gevallen.push_back(groot);
  for (const Klus& k : gevallen) {
    const std::string regel = zonderRegeleinde(k);
    SCOPED_TRACE(regel);
    auto snel = LeesJournaalRegel(regel);
    ASSERT_TRUE(snel);
    verwachtGelijk(regel, *snel);
  }
}

TEST(JournaalRegel, LaatElkeAndereRegelAanDeAlgemeneLezer) {
  const std::string goed = zonderRegeleinde(volledig());
  const std::string kop = R"({"id":7,)";
  const struct {
    const char* naam;
    std::string regel;
    bool record;  // what LeesRegel makes of it
  } gevallen[] = {
      // Records in another form: read as LeesRegel reads them, or left to it.
      {"witruimte", R"({ "id":7})", true},
      {"witruimte aan het eind", goed + " ", true},
      {"onbekende sleutel", kop + R"("nieuw":[1,{"a":2}],"stap":"klaar"})", true},
      {"sleutel twee keer", R"({"id":7,"id":8})", true},
      {"tweede verzonden", kop + R"("verzonden":{"route":"lp","job":3},"verzonden":{"route":"ipp"}})", true},
      {"route twee keer", kop + R"("verzonden":{"route":"lp","route":"ipp"}})", true},
      {"u-escape", kop + R"("document":"\u00e9\ud834\udd1e"})", true},
      {"escape in een sleutel", R"({"\u0069d":7})", true},
      {"null", kop + R"("melding":null})", true},
      {"19 cijfers", R"({"id":1000000000000000000})", true},
      {"lege verzonden", kop + R"("verzonden":{}})", true},
      // Lines that are not records: never read.
      {"leeg", "", false},
      {"geen object", "[7]", false},
      {"afgebroken", goed.substr(0, goed.size() / 2), false},
      {"rommel erna", goed + "x", false},
      {"tweede object", goed + "{}", false},
      {"id als tekst", R"({"id":"7"})", false},
      {"breuk", R"({"id":1.5})", false},
      {"exponent", R"({"id":1e3})", false},
      {"voorloopnul", R"({"id":07})", false},
      {"alleen een min", R"({"id":-})", false},
      {"te groot", R"({"id":99999999999999999999})", false},
      {"tekst als getal", kop + R"("printer":5})", false},
      {"waarheid als tekst", kop + R"("gesloten":"ja"})", false},
      {"tijd die geen tijd is", kop + R"("ontvangen":"gisteren"})", false},
      {"lege tijd", kop + R"("bijgewerkt":""})", false},
      {"verzonden geen object", kop + R"("verzonden":"lp"})", false},
      {"regeleinde in tekst", kop + "\"document\":\"a\nb\"}", false},
      {"onbekende escape", kop + R"("document":"a\qb"})", false},
      {"escape aan het eind", kop + R"("document":"a\)", false},
      {"ongeldige UTF-8", kop + "\"document\":\"\xff\"}", false},
      {"overlange UTF-8", kop + "\"document\":\"\xc0\xaf\"}", false},
      {"surrogaat in UTF-8", kop + "\"document\":\"\xed\xa0\x80\"}", false},
      {"boven U+10FFFF", kop + "\"document\":\"\xf4\x90\x80\x80\"}", false},
      {"halve UTF-8", kop + "\"document\":\"\xe2\x82\"}", false},
      {"geen sluithaak", R"({"id":7)", false},
      {"komma te veel", R"({"id":7,})", false},
      {"dubbele punt ontbreekt", R"({"id" 7})", false},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    ASSERT_EQ(LeesRegel(g.regel).has_value(), g.record) << g.regel;
    auto snel = LeesJournaalRegel(g.regel);
    if (snel) {
      verwachtGelijk(g.regel, *snel);
    }
  }
}

}  // namespace
}  // namespace kavelo::wachtrij
