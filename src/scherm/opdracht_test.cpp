// Commands: where they may come from, their body, the command table, and
// how an error reaches the page.
#include "dienst/toestand.h"
#include "kern/systeem.h"
#include "scherm/binnen.h"
#include "scherm/opstelling_test.h"

namespace kavelo::scherm {
namespace {

using kern::Json;
using OpdrachtTest = Opstelling;

// The caller must first know that an answer came (ASSERT_TRUE on r): without one there is no body
// to read. The newline that schrijf puts behind the JSON does not hinder the parser.
Json JsonVan(const httplib::Result& r) {
  return *kern::LeesJson(r->body);
}

// Drives VanHier through real requests. Origin and Sec-Fetch-Site may be absent, but when present
// they must match exactly, so even a slash behind the right origin is refused. Content-Type is
// required, and only the part before ";" counts, trimmed and in lower case: "Application/JSON ;
// charset=utf-8" becomes "application/json" and passes, while "text/plain; x=application/json"
// becomes "text/plain" and does not.
TEST_F(OpdrachtTest, AlleenVanDezePagina) {
  // Start listens on port 0 and gets a free port, so the good origins can only be put together
  // here, at run time.
  const std::string p = std::to_string(poort);
  const struct {
    const char* naam;
    httplib::Headers koppen;
    std::string soort;
    int status;
  } gevallen[] = {
      {"de pagina zelf",
       {{"Origin", "http://127.0.0.1:" + p}, {"Sec-Fetch-Site", "same-origin"}},
       "application/json",
       200},
      {"localhost", {{"Origin", "http://localhost:" + p}}, "application/json", 200},
      {"met charset", {{"Origin", "http://127.0.0.1:" + p}}, "application/json; charset=utf-8", 200},
      {"hoofdletters", {}, "Application/JSON ; charset=utf-8", 200},
      {"zonder Origin en Sec-Fetch-Site", {}, "application/json", 200},
      {"Sec-Fetch-Site none", {{"Sec-Fetch-Site", "none"}}, "application/json", 200},
      {"platte tekst", {{"Origin", "http://127.0.0.1:" + p}}, "text/plain", 403},
      {"formulier", {}, "application/x-www-form-urlencoded", 403},
      {"multipart", {}, "multipart/form-data; boundary=x", 403},
      {"geen soort", {}, "", 403},
      {"json als parameter", {}, "text/plain; x=application/json", 403},
      {"cross-site", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
      {"same-site", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {"andere site", {{"Origin", "http://kwaad.example"}}, "application/json", 403},
      {"andere poort", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403},
      {"https", {{"Origin", "https://127.0.0.1:" + p}}, "application/json", 403},
      {"null", {{"Origin", "null"}}, "application/json", 403},
      {"slotstreep", {{"Origin", "http://127.0.0.1:" + p + "/"}}, "application/json", 403},
  };
  // Counts the accepted rows, for the comparison with the service's calls after the loop.
  int goed = 0;
  for (const auto& g : gevallen) {
    auto r = Klant()->Post(Basis() + "api/zoek", g.koppen, "{}", g.soort);
    ASSERT_TRUE(r) << g.naam;
    EXPECT_EQ(r->status, g.status) << g.naam;
    if (g.status == 403) {
      EXPECT_EQ(r->body, "niet van deze pagina\n") << g.naam;
    } else {
      EXPECT_EQ(JsonVan(r), Json({{"ok", true}})) << g.naam;
      ++goed;
    }
  }
  // A refusal must also leave the service alone: the 6 rows with 200 give 6 calls, the 12 with 403
  // none.
  EXPECT_EQ(bron.Oproepen().size(), static_cast<std::size_t>(goed));
}

// Uses "pauze" because its recorded call shows the parsed "aan": an empty body, {} and null all
// end as Pauzeer(false), the default, while a body that cannot be read never gets as far as a
// call.
TEST_F(OpdrachtTest, HetLichaam) {
  // The opening takes 9 bytes, so the cut at 65536 falls inside the run of x's. The string is
  // never closed, and the parser refuses what is left.
  const std::string groot = R"({"naam":")" + std::string(kMaxLichaam, 'x') + R"("})";
  // 17 bytes before the x's, 65516 of them and 2 behind make 65535, one below the bound, so
  // nothing is cut. The key "x" is unknown and is skipped.
  const std::string netKlein = R"({"aan":true,"x":")" + std::string(kMaxLichaam - 20, 'x') + R"("})";
  ASSERT_LE(netKlein.size(), kMaxLichaam);
  const struct {
    const char* naam;
    std::string lichaam;
    int status;
    const char* oproep;  // nullptr: none
  } gevallen[] = {
      {"leeg", "", 200, "Pauzeer(false)"},
      {"leeg object", "{}", 200, "Pauzeer(false)"},
      {"null", "null", 200, "Pauzeer(false)"},
      {"aan", R"({"aan":true})", 200, "Pauzeer(true)"},
      {"onbekende sleutel", R"({"aan":true,"wat":1})", 200, "Pauzeer(true)"},
      {"net onder de grens", netKlein, 200, "Pauzeer(true)"},
      {"geen json", "aan=true", 400, nullptr},
      {"half", R"({"aan":tr)", 400, nullptr},
      {"lijst", "[]", 400, nullptr},
      {"getal", "5", 400, nullptr},
      {"verkeerd type", R"({"aan":"ja"})", 400, nullptr},
      {"rommel erachter", R"({"aan":true} x)", 400, nullptr},
      {"boven 64 KiB afgekapt", groot, 400, nullptr},
  };
  for (const auto& g : gevallen) {
    // The fake keeps its calls over all rows, so each row compares with the count just before it.
    const std::size_t voor = bron.Oproepen().size();
    auto r = Post("pauze", g.lichaam);
    ASSERT_TRUE(r) << g.naam;
    EXPECT_EQ(r->status, g.status) << g.naam;
    auto oproepen = bron.Oproepen();
    if (g.oproep) {
      ASSERT_EQ(oproepen.size(), voor + 1) << g.naam;
      EXPECT_EQ(oproepen.back(), g.oproep) << g.naam;
    } else {
      EXPECT_EQ(JsonVan(r), Json({{"fout", "Het verzoek klopt niet."}})) << g.naam;
      EXPECT_EQ(oproepen.size(), voor) << g.naam;
    }
  }
  // A huge body ends without the command run (an answer 400, or the
  // connection closed while sending).
  const std::size_t voor = bron.Oproepen().size();
  // 3 MiB is past the 1 MiB at which the server's payload limit and kMaxWeg both stop the reading.
  // The part kept by then ends inside the string, so it could not be parsed either.
  auto r = Post("pauze", R"({"aan":true,"x":")" + std::string(3 << 20, 'x') + R"("})");
  if (r) {
    EXPECT_EQ(r->status, 400);
  }
  EXPECT_EQ(bron.Oproepen().size(), voor);
  // The connection is still usable after a cut body.
  EXPECT_EQ(Post("zoek")->status, 200);
}

// Thirteen of the fourteen commands run on the service and stand in the table; "logboek" calls the
// function given to the Server and is tested after the loop. In the "naam" row the answer is what
// Toestand holds after ZetNaam, not the "Kassa 2" that was sent.
TEST_F(OpdrachtTest, DeTabel) {
  dienst::Toestand t;
  t.Computer = "Kassa";
  bron.ZetToestand(t);
  const struct {
    const char* naam;
    const char* lichaam;
    const char* oproep;
    Json antwoord;
  } gevallen[] = {
      {"naam", R"({"naam":"Kassa 2"})", "ZetNaam(Kassa 2)", {{"ok", true}, {"naam", "Kassa uit de winkel"}}},
      {"zoek", "{}", "ZoekOpnieuw()", {{"ok", true}}},
      {"pauze", R"({"aan":true})", "Pauzeer(true)", {{"ok", true}}},
      {"proef", R"({"sleutel":"cups:Zebra"})", "Proefafdruk(cups:Zebra)", {{"ok", true}}},
      {"koppel",
       R"({"adres":"https://w.example","code":"ABC123","naam":"Kassa"})",
       "Koppel(https://w.example,ABC123,Kassa)",
       {{"ok", true}, {"winkel", "Zebra <ZD421>"}}},
      {"opnieuw", R"({"sleutel":"k#12"})", "Opnieuw(k#12)", {{"ok", true}}},
      {"opnieuw_mislukt", "{}", "OpnieuwMislukt()", {{"ok", true}, {"aantal", 3}}},
      {"opstart", R"({"aan":true})", "ZetOpstart(true)", {{"ok", true}}},
      {"herstel", R"({"sleutel":"cups:Z"})", "Herstel(cups:Z)", {{"ok", true}, {"naam", "Zebra <ZD421>"}}},
      {"weghalen", R"({"sleutel":"net:h:9100"})", "Weghalen(net:h:9100)", {{"ok", true}, {"naam", "Zebra <ZD421>"}}},
      {"toevoegen", R"({"sleutel":"mdns:z"})", "Toevoegen(mdns:z)", {{"ok", true}, {"naam", "Zebra <ZD421>"}}},
      {"bijwerken", R"({"aan":false})", "ZetBijwerken(false)", {{"ok", true}}},
      {"loskoppelen", R"({"nummer":2})", "Loskoppelen(2)", {{"ok", true}}},
  };
  for (const auto& g : gevallen) {
    auto r = Post(g.naam, g.lichaam);
    ASSERT_TRUE(r) << g.naam;
    EXPECT_EQ(r->status, 200) << g.naam;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << g.naam;
    // The whole object is compared, so a key too many in the answer fails as well as a missing
    // one.
    EXPECT_EQ(JsonVan(r), g.antwoord) << g.naam;
    // "naam" reads Toestand after ZetNaam, so this holds only as long as the fake does not record
    // that read.
    EXPECT_EQ(bron.Oproepen().back(), g.oproep) << g.naam;
  }
  auto r = Post("logboek");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // With openLogboek empty the fixture's function only counts and reports success. It runs on a
  // thread of the server, hence the atomic.
  EXPECT_EQ(logboekGeopend.load(), 1);
}

// "stand" and "live" exist for GET only; a POST looks them up in the command table and finds
// nothing. Names are compared byte for byte and the path is not cleaned first, so "../zoek" stays
// an unknown name. The body is read before the lookup: the valid "{}" is needed to get 404 and not
// 400.
TEST_F(OpdrachtTest, OnbekendeOpdracht) {
  for (const char* naam : {"stand", "live", "Zoek", "zoek/", "", "../zoek"}) {
    auto r = Post(naam);
    ASSERT_TRUE(r) << naam;
    EXPECT_EQ(r->status, 404) << naam;
    EXPECT_EQ(r->body, "404 page not found\n") << naam;
  }
  EXPECT_TRUE(bron.Oproepen().empty());
}

TEST_F(OpdrachtTest, FoutWordtEenZin) {
  const std::pair<const char*, const char*> gevallen[] = {
      {"de printer is weg", "De printer is weg."},
      {"Deze printer staat niet op deze computer.", "Deze printer staat niet op deze computer."},
      {"klopt het adres?", "Klopt het adres?"},
      {"  één label lukte niet  ", "Één label lukte niet."},
      {"", "Dat lukte niet."},
  };
  // Inside this loop zin is the expected sentence and hides the function of that name.
  for (const auto& [fout, zin] : gevallen) {
    // An error with an empty text must still count as an error: that row expects 400 and the stock
    // sentence.
    bron.ZetFout(kern::Fout::Nieuw(fout));
    auto r = Post("proef", R"({"sleutel":"cups:Zebra"})");
    ASSERT_TRUE(r) << fout;
    EXPECT_EQ(r->status, 400) << fout;
    EXPECT_EQ(JsonVan(r), Json({{"fout", zin}})) << fout;
  }
  // Opdracht logs before it fills in the answer, so once the client has the answer the line is
  // there and no waiting is needed. The log keeps the error's own words, without the capital and
  // the full stop.
  const std::string log = regels->Tekst();
  EXPECT_NE(
      log.find("level=WARN msg=\"opdracht uit het venster lukte niet\" opdracht=proef fout=\"de printer is weg\""),
      std::string::npos)
      << log;
}

// A sentence of the service reaches the page as it is; the system's words
// behind it go to the log only.
TEST_F(OpdrachtTest, EenMeldingMetOorzaakGaatOngewijzigdNaarDePagina) {
  // The page gets the text of the Melding alone. The cause is logged as "oorzaak" only when the
  // error's own text does not already contain it.
  bron.ZetFout(
      kern::Fout::Van(dienst::Melding("De instellingen bewaren lukte niet; er is niets veranderd."),
                      kern::Fout::Nieuw("rename /x/.instellingen.json.1 /x/instellingen.json: is a directory")));
  auto r = Post("pauze", R"({"aan":true})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(JsonVan(r), Json({{"fout", "De instellingen bewaren lukte niet; er is niets veranderd."}}));
  const std::string log = regels->Tekst();
  EXPECT_NE(log.find("opdracht=pauze"), std::string::npos) << log;
  EXPECT_NE(log.find("is a directory"), std::string::npos) << log;
}

// xdg-open as it ends where there is no desktop to open a file on.
class GeenBureaublad final : public kern::SysteemDoor {
 public:
  // Only xdg-open is replaced, by a real shell that ends with status 3; the copy keeps the other
  // settings of the call. The check for an empty argv must come first, since argv[0] is read right
  // after it.
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    if (a.argv.empty() || a.argv[0] != "xdg-open") return SysteemDoor::Voer(ctx, a);
    kern::Aanroep zonder = a;
    zonder.argv = {"sh", "-c", "exit 3"};
    return SysteemDoor::Voer(ctx, zonder);
  }
};

TEST_F(OpdrachtTest, HetLogboekZonderBureaubladIsEenZin) {
  // openLogboek holds a reference to this object, so no "logboek" command may run after the test
  // body ends.
  GeenBureaublad systeem;
  // SetUp has already started a server whose threads may read openLogboek without a lock, so it is
  // stopped before the function is replaced.
  Stop();
  // As the background process opens its log.
  openLogboek = [&] {
    kern::Aanroep op{.argv = {"xdg-open", "/home/a/.local/state/Morvan Kavelo/kavelo.log"}};
    op.samen = true;
    return systeem.Voer(kern::Context::Achtergrond(), op).fout;
  };
  // Makes a new server with an empty log, so the lines read below come from this run only.
  Start();
  auto r = Post("logboek");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(JsonVan(r), Json({{"fout", "Het logboek openen lukt hier niet."}}));
  const std::string log = regels->Tekst();
  EXPECT_NE(log.find("msg=\"opdracht uit het venster lukte niet\" opdracht=logboek"), std::string::npos) << log;
  // The exit status travels as the cause behind the Melding: the log has it, the page's sentence
  // does not.
  EXPECT_NE(log.find("exit status 3"), std::string::npos) << log;
}

// Only "." and "?" count as an ending, so "kapot!" becomes "Kapot!.". Text of nothing but white
// space is treated as empty, and a first letter of more than one byte gets its capital too.
TEST(Zin, Tabel) {
  const std::pair<std::string, std::string> gevallen[] = {
      {"", "Dat lukte niet."},   {" \n\t", "Dat lukte niet."},
      {"kapot", "Kapot."},       {"Kapot.", "Kapot."},
      {"kapot?", "Kapot?"},      {"kapot!", "Kapot!."},
      {"ïs kapot", "Ïs kapot."}, {"winkel: time-out ", "Winkel: time-out."},
  };
  for (const auto& [in, uit] : gevallen) EXPECT_EQ(zin(in), uit) << in;
}

TEST(LeesVerzoek, VeldenEnTypes) {
  auto v = LeesVerzoek(R"({"adres":"a","code":"c","naam":"n","aan":true,"sleutel":"s","nummer":7})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->adres, "a");
  EXPECT_EQ(v->code, "c");
  EXPECT_EQ(v->naam, "n");
  EXPECT_TRUE(v->aan);
  EXPECT_EQ(v->sleutel, "s");
  EXPECT_EQ(v->nummer, 7);
  // Types are not converted: a fraction is not rounded to a whole number, and a number in quotes
  // is not read as one.
  EXPECT_FALSE(LeesVerzoek(R"({"nummer":1.5})"));
  EXPECT_FALSE(LeesVerzoek(R"({"nummer":"1"})"));
  EXPECT_FALSE(LeesVerzoek(R"({"naam":5})"));
  // Unlike a wrong type, null for a field is accepted.
  EXPECT_TRUE(LeesVerzoek(R"({"naam":null})"));
}

}  // namespace
}  // namespace kavelo::scherm
