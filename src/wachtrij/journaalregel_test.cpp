// The journal's quick line reader against the general one: whatever it
// reads must be what LeesRegel reads, and the lines Regel writes it must
// read itself (or opening a large journal is slow again).
#include "wachtrij/intern/journaalregel.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "wachtrij/journaal.h"
#include "wachtrij/volledigeklus_test.h"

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
  return proef::VolledigeKlus();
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
  Klus kaal;  // only the keys that are always written
  kaal.ID = 7;
  Klus opPrinter = kaal;  // followed on its label printer: read first, so the next lines must drop it
  opPrinter.Verzonden = {.Route = "tcp", .Socket = "127.0.0.1:9100", .Taal = "zpl"};
  gevallen.push_back(opPrinter);
  gevallen.push_back(volledig());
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
  // Opening reads every line into a record it keeps using: the full one
  // first, so a field a later line leaves out must not keep its value.
  Klus hergebruikt;
  for (const Klus& k : gevallen) {
    const std::string regel = zonderRegeleinde(k);
    SCOPED_TRACE(regel);
    auto snel = LeesJournaalRegel(regel);
    ASSERT_TRUE(snel);
    verwachtGelijk(regel, *snel);
    ASSERT_TRUE(LeesJournaalRegel(regel, hergebruikt));
    EXPECT_EQ(hergebruikt, *snel);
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
      {"onbekende sleutel in verzonden", kop + R"("verzonden":{"route":"lp","nieuw":1}})", true},
      {"socket zonder taal", kop + R"("verzonden":{"route":"tcp","socket":"127.0.0.1:9100"}})", true},
      {"taal voor socket", kop + R"("verzonden":{"taal":"zpl","socket":"127.0.0.1:9100"}})", true},
      {"socket twee keer", kop + R"("verzonden":{"socket":"a:1","socket":"b:2"}})", true},
      {"taal twee keer", kop + R"("verzonden":{"taal":"zpl","taal":"brother"}})", true},
      {"min nul", R"({"id":-0})", true},
      {"grootste 64 bits", R"({"id":9223372036854775807})", true},
      {"witruimte ervoor", " " + goed, true},
      {"CR aan het eind", goed + "\r", true},
      {"BOM ervoor", "\xef\xbb\xbf" + goed, true},
      {"u-escape van NUL", kop + R"("document":"a\u0000b"})", true},
      {"lege sleutel", R"({"":1,"id":7})", true},
      {"diep genest onder een onbekende sleutel",
       kop + "\"nieuw\":" + std::string(50000, '[') + std::string(50000, ']') + "}", true},
      {"andere tijdzone", kop + R"("ontvangen":"2026-01-02T03:04:05.5+05:30"})", true},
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
      {"net boven 64 bits", R"({"id":9223372036854775808})", false},
      {"plusteken", R"({"id":+7})", false},
      {"null als regel", "null", false},
      {"getal als regel", "7", false},
      {"tekst als regel", R"("id")", false},
      {"enkele aanhalingstekens", "{'id':7}", false},
      {"sleutel zonder aanhalingstekens", "{id:7}", false},
      {"halve waarheid", kop + R"("gesloten":tru})", false},
      {"waarheid met staart", kop + R"("gesloten":truex})", false},
      {"job als tekst", kop + R"("verzonden":{"route":"lp","job":"3"}})", false},
      {"socket als getal", kop + R"("verzonden":{"route":"tcp","socket":9100}})", false},
      {"taal als waarheid", kop + R"("verzonden":{"route":"tcp","taal":true}})", false},
      {"rauwe tab in tekst", kop + "\"document\":\"a\tb\"}", false},
      {"rauwe NUL in tekst", kop + std::string("\"document\":\"a\0b\"}", 17), false},
      {"diep genest zonder einde", kop + "\"nieuw\":" + std::string(50000, '['), false},
      {"ongeldige u-escape", kop + R"("document":"\u12g4"})", false},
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

// A record whose lines are long and full of what needs care: escapes,
// UTF-8 of every length, up to the longest line opening reads.
TEST(JournaalRegel, LangeWaarden) {
  const std::size_t ruimte = Journaal::kLangsteRegel - zonderRegeleinde(volledig()).size() - 100;
  auto herhaal = [&](std::string_view stuk, std::size_t bytes) {
    std::string uit;
    while (uit.size() + stuk.size() <= bytes) uit.append(stuk);
    return uit;
  };
  const struct {
    const char* naam;
    std::string document;
  } gevallen[] = {
      {"gewone tekens", std::string(ruimte, 'a')},
      {"escapes", herhaal("\"\\\n\t", ruimte / 2)},  // each written as two bytes
      {"UTF-8", herhaal("é€𝄞", ruimte)},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    Klus k = volledig();
    k.Document = g.document;
    const std::string regel = zonderRegeleinde(k);
    ASSERT_LE(regel.size(), Journaal::kLangsteRegel);
    ASSERT_GT(regel.size(), Journaal::kLangsteRegel - 1000);
    auto snel = LeesJournaalRegel(regel);
    ASSERT_TRUE(snel);
    EXPECT_EQ(snel->Document, g.document);
    verwachtGelijk(regel, *snel);
  }
}

// The records the tests above write in full, for the tests below that cut
// and damage their lines.
std::vector<std::string> volledigeRegels() {
  Klus tekens = volledig();
  tekens.Document = "a\"b\\c/d\n\t é € 𝄞";
  tekens.Verzonden.Job = -17;
  // A label printer's address and language, as a job followed on it has.
  tekens.Verzonden.Socket = "[::1]:9100";
  tekens.Verzonden.Taal = "zpl";
  return {zonderRegeleinde(volledig()), zonderRegeleinde(tekens)};
}

// A line cut anywhere, as a crash in the middle of a write leaves it, is
// no record for either reader.
TEST(JournaalRegel, AfgebrokenRegelIsNooitEenRecord) {
  for (const std::string& regel : volledigeRegels()) {
    for (std::size_t n = 0; n < regel.size(); ++n) {
      const std::string_view stuk(regel.data(), n);
      EXPECT_FALSE(LeesRegel(stuk)) << stuk;
      EXPECT_FALSE(LeesJournaalRegel(stuk)) << stuk;
    }
  }
}

// A line with one byte damaged or lost anywhere: what the general reader
// refuses the quick one refuses too, and what the quick one reads is what
// the general one reads.
TEST(JournaalRegel, BeschadigdeRegelZoalsDeAlgemeneLezer) {
  std::vector<std::string> beschadigd;
  {
    const std::string regel = volledigeRegels().back();  // every field, and text that needs escapes
    for (std::size_t i = 0; i < regel.size(); ++i) {
      std::string zonder = regel;
      zonder.erase(i, 1);
      beschadigd.push_back(std::move(zonder));
      for (char c : {'x', '"', '\\', '}', ',', ':', '0', '-', ' ', '\0', '\n', '\x7f', '\x80', '\xff'}) {
        if (regel[i] == c) continue;
        std::string r = regel;
        r[i] = c;
        beschadigd.push_back(std::move(r));
      }
    }
  }
  std::size_t snel = 0;
  std::size_t geweigerd = 0;
  for (const std::string& r : beschadigd) {
    const auto algemeen = LeesRegel(r);
    const auto k = LeesJournaalRegel(r);
    if (!algemeen) {
      ++geweigerd;
      EXPECT_FALSE(k) << r;
    }
    if (k) {
      ++snel;
      verwachtGelijk(r, *k);
    }
  }
  // The damage is of both kinds: some lines still are records (a changed
  // letter in a text), many are not.
  EXPECT_GT(snel, 0u);
  EXPECT_GT(geweigerd, 0u);
}

}  // namespace
}  // namespace kavelo::wachtrij
