/*
 * Checks the snapshot in its three forms: the struct, its JSON tree and the text written straight
 * from its rows, which must agree with each other. The fixture Rijk feeds those tests and the ones
 * on the snapshot's own questions; the small text helpers are run against tables of input and
 * expected output. The last group deals with clock times and today's date, so it runs under a
 * fixed time zone that is put back after each test. It ends at a real journal in a temporary
 * folder, where the number of records copied is checked as well as the records found.
 */
#include "dienst/toestand.h"

#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "dienst/dienst.h"
#include "dienst/intern/tekst.h"
#include "proefhulp/tijdelijkemap.h"
#include "wachtrij/journaal.h"

namespace kavelo::dienst {
namespace {

using kern::Json;

// The raw strings are joined into one text, so a new field, a renamed key or a moved one has to be
// put in at its exact place here.
TEST(ToestandJson, LeegHeeftNullVoorPrintersEnOpdrachtenEnLegeLijstenVoorDeRest) {
  // The whole text: key order and the two kinds of empty list are what the
  // page relies on.
  EXPECT_EQ(kern::SchrijfJson(NaarJson(Toestand{})),
            R"({"versie":"","systeem":"","proef":false,"gekoppeld":false,"koppeling_weg":false,"weg_tekst":"",)"
            R"("nog_in_morvan":"","adres":"","winkel":"","computer":"","computer_voorstel":"","verbinding":"",)"
            R"("verbinding_tekst":"","gepauzeerd":false,"printers_geladen":false,"printers_fout":"",)"
            R"("printers":null,"opdrachten":null,"opstart":false,"opstart_kan":false,"ingebouwd":false,)"
            R"("logboek":"","bijwerken":{"aan":false,"stand":"","nieuw":"","tekst":""},"gevonden":[],"winkels":[]})");
}

// A filled snapshot that several tests share. They pick rows by index and expect particular keys,
// so changing the order or the stand of a row here changes what those tests see.
Toestand Rijk() {
  Toestand t;
  t.Versie = "1.6.0";
  t.Systeem = "Debian GNU/Linux 12 (bookworm) (amd64)";
  t.Gekoppeld = true;
  t.Adres = "https://winkel.example";
  t.Winkel = "Bakkerij en Slagerij";
  t.Computer = "Kassa";
  t.ComputerVoorstel = "Kassa";
  // The summary is filled in by hand, not worked out from the shop rows: samengevat would make
  // "Slagerij: x" of the two rows below.
  t.Verbinding = "geen";
  t.VerbindingTekst = "Slagerij: geen verbinding";
  t.PrintersGeladen = true;
  // One printer for each case that counts for Aandacht: let_op and fout are to be picked, klaar is
  // not. The second has no Wachtrij, as a printer that is reached directly.
  t.Printers = {
      PrinterRegel{.Sleutel = "cups:Zebra",
                   .Naam = "Zebra",
                   .NaamInMorvan = "Etiketten <b>",
                   .Wachtrij = "Zebra",
                   .Soort = "label",
                   .Taal = "Zebra-taal (ZPL)",
                   .Papier = "100 × 150 mm",
                   .Verbinding = "Via USB",
                   .Standaard = true,
                   .Stand = "let_op",
                   .StandTekst = "Papier op",
                   .Proef = true},
      PrinterRegel{.Sleutel = "net:10.0.0.5:9100",
                   .Naam = "Bon",
                   .Soort = "bon",
                   .Stand = "fout",
                   .Rechtstreeks = true,
                   .Hersteld = true},
      PrinterRegel{.Sleutel = "cups:A4", .Naam = "A4", .Soort = "a4", .Stand = "klaar"},
  };
  // Newest first, as the service fills it. The newest job is still bezig and two older ones are
  // geprint, so LaatsteOpdracht has to skip the first and stop at k#2.
  t.Opdrachten = {
      OpdrachtRegel{.Sleutel = "k#3", .Tijd = "14:05", .Document = "Pakbon", .Stand = "bezig"},
      OpdrachtRegel{.Sleutel = "k#2",
                    .Tijd = "14:01",
                    .Document = "Label",
                    .Stand = "geprint",
                    .Opnieuw = true,
                    .OpnieuwGevraagd = true,
                    .Voorbeeld = true,
                    .Maat = "62 × 29 mm"},
      OpdrachtRegel{.Sleutel = "k#-1", .Tijd = "13:00", .Stand = "geprint", .Eigen = true},
  };
  t.Bijwerken = {.Aan = true, .Stand = "uit", .Nieuw = "1.7.0"};
  t.Gevonden = {GevondenRegel{.ID = "mdns:zebra", .Naam = "ZD421", .Taal = "Nog onbekend"}};
  t.Winkels = {WinkelRegel{.Nummer = 1, .Naam = "Bakkerij", .Verbinding = "verbonden"},
               WinkelRegel{.Nummer = 2, .Naam = "Slagerij", .Verbinding = "geen", .VerbindingTekst = "x"}};
  return t;
}

// Goes from struct to tree to text and back, so a field that is written but not read, or read
// under another key, shows up as a difference at the end.
TEST(ToestandJson, RijeToestandGaatHeenEnTerug) {
  const Toestand t = Rijk();
  const Json j = NaarJson(t);
  // The tree holds the name as it is, angle brackets included; any escaping belongs to the writing
  // of the text.
  EXPECT_EQ(j["printers"][0]["naam_in_morvan"], "Etiketten <b>");
  EXPECT_EQ(j["printers"][1]["rechtstreeks"], true);
  EXPECT_EQ(j["winkels"][1]["nummer"], 2);
  // The page reads a printer row by these keys, in this order.
  std::vector<std::string> sleutels;
  // The expected order is not alphabetical, so this also needs a Json type that keeps its keys in
  // the order in which they were put in.
  for (const auto& [k, v] : j["printers"][0].items()) sleutels.push_back(k);
  EXPECT_EQ(sleutels, (std::vector<std::string>{"sleutel", "naam", "naam_in_morvan", "wachtrij", "soort", "taal",
                                                "papier", "verbinding", "standaard", "stand", "stand_tekst", "uitleg",
                                                "rechtstreeks", "proef", "herstel", "hersteld"}));

  Toestand terug;
  // VanJson returns an error that counts as true when something went wrong, hence the
  // ASSERT_FALSE.
  ASSERT_FALSE(VanJson(*kern::LeesJson(kern::SchrijfJson(j)), terug));
  EXPECT_EQ(terug, t);

  // A snapshot handed over (as the window server hands its fresh one)
  // gives the same text as one kept.
  Toestand weg = t;
  EXPECT_EQ(kern::SchrijfJson(NaarJson(std::move(weg))), kern::SchrijfJson(j));
}

// The window server writes the snapshot's text straight from its rows:
// byte for byte the text of its tree, for an empty snapshot, a full one,
// a busy day's, texts that need escaping, and texts that are not UTF-8
// (which only the library writes, with U+FFFD in their place).
TEST(ToestandJson, TekstIsDeTekstVanDeBoom) {
  // Texts that are valid UTF-8 but awkward to write: quotes, a backslash, control characters with
  // and without a short escape, a character of four bytes and the line separator U+2028.
  Toestand vreemd = Rijk();
  vreemd.Opdrachten[0].Document = "\"aan\\halingen\"\t\n\r\b\f\x01\x1f\x7f é 😀 \u2028 </script> &amp;";
  // The length is given because a string made from the bare literal would end at the zero byte: 3
  // + 1 + 3 = 7 bytes.
  vreemd.Printers[0].Uitleg = std::string("een\0nul", 7);
  // The longest number a row can hold, 20 characters with its sign; a writer with a fixed buffer
  // needs room for it.
  vreemd.Winkels[0].Nummer = std::numeric_limits<std::int64_t>::min();
  vreemd.Winkels[1].Nummer = std::numeric_limits<std::int64_t>::max();
  vreemd.Bijwerken.Tekst = "ü";
  Toestand geenUtf8 = Rijk();
  // The bytes ff and fe occur nowhere in UTF-8, and c3 opens a character of two bytes whose second
  // byte is not there.
  geenUtf8.Opdrachten[1].Melding = "\xff\xfe kapot \xc3";
  Toestand sleutelGeenUtf8 = Rijk();
  // The bytes have the shape of a character of three bytes but stand for U+D800, so a check that
  // looks only at lead and continuation bytes would let them through.
  sleutelGeenUtf8.Gevonden[0].Waar = "\xed\xa0\x80";  // a surrogate
  // Empty lists among filled fields: the commas and the null or [] around them must come out right
  // here too, not just in the snapshot that is empty throughout.
  Toestand lijstenLeeg = Rijk();
  lijstenLeeg.Printers.clear();
  lijstenLeeg.Opdrachten.clear();
  lijstenLeeg.Gevonden.clear();
  lijstenLeeg.Winkels.clear();
  Toestand drukkeDag = Rijk();
  // The different divisors mix the flags from row to row. Row 0 is a fout with all four flags and
  // a size; row 1 is geprint with no flag set, no size and Door filled. The minutes run from 10 to
  // 59, so they stay two digits.
  for (int i = 0; i < 2000; ++i) {
    drukkeDag.Opdrachten.push_back({.Sleutel = "https://w.nl#7#2026-01-02T03:04:05Z#" + std::to_string(i),
                                    .Tijd = "09:" + std::to_string(10 + i % 50),
                                    .Document = "Verzendlabel " + std::to_string(i),
                                    .Door = i % 2 ? "Kassa" : "",
                                    .Printer = "Zebra",
                                    .Stand = i % 20 ? "geprint" : "fout",
                                    .Melding = i % 20 ? "" : "De printer is niet bereikbaar.",
                                    .Eigen = i % 7 == 0,
                                    .Opnieuw = i % 3 == 0,
                                    .Winkel = "Bakkerij",
                                    .OpnieuwGevraagd = i % 5 == 0,
                                    .Voorbeeld = i % 2 == 0,
                                    .Maat = i % 2 ? "" : "102 × 150 mm"});
  }
  const struct {
    const char* naam;
    Toestand t;
  } gevallen[] = {{"leeg", Toestand{}},           {"rijk", Rijk()},
                  {"vreemde teksten", vreemd},    {"geen utf-8", geenUtf8},
                  {"surrogaat", sleutelGeenUtf8}, {"lijsten leeg", lijstenLeeg},
                  {"drukke dag", drukkeDag}};
  for (const auto& g : gevallen) {
    const std::string boom = kern::SchrijfJson(NaarJson(g.t));
    // The tree's text is the reference: a field added to NaarJson alone makes this fail until
    // JsonTekst writes it too.
    EXPECT_EQ(JsonTekst(g.t), boom) << g.naam;
    Toestand terug;
    // Only that the text can be read back is asked here. The snapshots with bad bytes could not
    // come back equal, since U+FFFD has taken the place of those bytes.
    ASSERT_FALSE(VanJson(*kern::LeesJson(JsonTekst(g.t)), terug)) << g.naam;
  }
  EXPECT_NE(JsonTekst(geenUtf8).find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD, as the library writes it";
}

// A shop's text as the snapshot keeps it: plain text as it is, bytes that
// are not UTF-8 replaced, and never more than the bound, never cut inside
// a character.
TEST(Begrensd, GeldigEnNietTeLang) {
  // The bound counts bytes, not characters. "café" is 5 bytes, so it fits in 5, while a bound of 4
  // would fall inside the é and leaves "caf". A replaced byte grows to the three bytes of U+FFFD,
  // so a result can be longer than its input. The literal with \xff is split before the b, which
  // would otherwise be read as part of the hex number.
  const struct {
    std::string in;
    std::size_t max;
    std::string uit;
  } gevallen[] = {
      {"", 5, ""},
      {"Pakbon 1042", 20, "Pakbon 1042"},
      {"Pakbon 1042", 6, "Pakbon"},
      {"tab\tnul\x01\x7f", 20, "tab\tnul\x01\x7f"},
      {std::string("a\0b", 3), 3, std::string("a\0b", 3)},
      {"café", 5, "café"},
      {"café", 4, "caf"},
      {"a\xff"
       "b",
       10,
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", 10, "\xef\xbf\xbd"},
      {"abc\xff", 3, "abc"},
      {std::string(2000, 'x'), kMaxTekst, std::string(kMaxTekst, 'x')},
  };
  for (const auto& g : gevallen)
    EXPECT_EQ(begrensd(g.in, g.max), g.uit) << ::testing::PrintToString(g.in) << " " << g.max;
}

// The message names the path to the bad value: an error inside a list or a nested object gets the
// outer field in front, one at the root gets none. A number of 1.5 is refused for a whole-number
// field, not rounded. The other keys are absent from these texts, and that must not be reported
// instead.
TEST(ToestandJson, VerkeerdTypeIsEenFoutMetHetVeld) {
  const struct {
    const char* json;
    const char* fout;
  } gevallen[] = {
      {R"({"proef":"ja"})", "veld proef heeft een ongeldig type"},
      {R"({"printers":{}})", "veld printers heeft een ongeldig type"},
      {R"({"winkels":[{"nummer":1.5}]})", "veld winkels: veld nummer heeft een ongeldig type"},
      {R"({"bijwerken":[]})", "veld bijwerken: een object verwacht"},
      {R"([])", "een object verwacht"},
  };
  for (const auto& g : gevallen) {
    Toestand t;
    EXPECT_EQ(VanJson(*kern::LeesJson(g.json), t).Tekst(), g.fout) << g.json;
  }
}

// Aandacht keeps the order of the printer list; it does not put fout before let_op.
TEST(Toestand, AandachtEnLaatsteOpdracht) {
  const Toestand t = Rijk();
  auto aandacht = t.Aandacht();
  // An assert, so that the test stops here when the count is wrong and the indexing below stays
  // within the list.
  ASSERT_EQ(aandacht.size(), 2u);
  EXPECT_EQ(aandacht[0].Sleutel, "cups:Zebra");
  EXPECT_EQ(aandacht[1].Sleutel, "net:10.0.0.5:9100");
  ASSERT_TRUE(t.LaatsteOpdracht());
  EXPECT_EQ(t.LaatsteOpdracht()->Sleutel, "k#2");
  // Without jobs there is no last one: the result is empty and must be tested before it is used.
  EXPECT_FALSE(Toestand{}.LaatsteOpdracht());
  EXPECT_TRUE(Toestand{}.Aandacht().empty());
}

// Codes are compared exactly, in lower case, so "ZPL" is as unknown as an empty code. The seven
// known codes are the same ones schrijftTaal accepts for a test page; a new language has to be
// added in both places.
TEST(Woorden, TaalNaam) {
  const std::pair<const char*, const char*> gevallen[] = {
      {"pdf", "PDF"},
      {"zpl", "Zebra-taal (ZPL)"},
      {"epl", "Zebra-taal (EPL)"},
      {"dpl", "Datamax-taal (DPL)"},
      {"tspl", "TSC-taal (TSPL)"},
      {"escpos", "Bontaal (ESC/POS)"},
      {"brother", "Brother-raster"},
      {"", "Nog onbekend"},
      {"onbekend", "Nog onbekend"},
      {"ZPL", "Nog onbekend"},
  };
  for (const auto& [code, naam] : gevallen) EXPECT_EQ(TaalNaam(code), naam) << code;
}

TEST(Woorden, WinkelNaamEnWinkelTekst) {
  EXPECT_EQ(WinkelNaam("Bakkerij", "https://bakkerij.example"), "Bakkerij");
  EXPECT_EQ(WinkelNaam("", "https://bakkerij.example"), "bakkerij.example");
  EXPECT_EQ(WinkelNaam("", "http://bakkerij.example"), "http://bakkerij.example");
  EXPECT_EQ(WinkelNaam("", "HTTPS://bakkerij.example"), "HTTPS://bakkerij.example");

  // No shop gives an empty text, one its name, two both names, and from three on only the count is
  // given.
  EXPECT_EQ(WinkelTekst({}), "");
  EXPECT_EQ(WinkelTekst({"Bakkerij"}), "Bakkerij");
  EXPECT_EQ(WinkelTekst({"Bakkerij", "Slagerij"}), "Bakkerij en Slagerij");
  EXPECT_EQ(WinkelTekst({"Bakkerij", "Slagerij", "Kaas"}), "3 winkels");
}

// The row with the highest rank gives the summary, and on equal rank the earlier row wins. The
// winner's text gets the shop's name in front only when there are more rows and the text is not
// empty. A row with koppeling_weg counts only while nothing else does, and an unknown or empty
// stand not at all, which leaves niet_gekoppeld.
TEST(Woorden, Samengevat) {
  using R = WinkelRegel;
  const struct {
    const char* naam;
    std::vector<WinkelRegel> rijen;
    std::string stand, tekst;
  } gevallen[] = {
      {"geen winkels", {}, "niet_gekoppeld", ""},
      {"een winkel: tekst zonder naam",
       {R{.Naam = "A", .Verbinding = "geen", .VerbindingTekst = "time-out"}},
       "geen",
       "time-out"},
      {"verbonden en geen: geen, met de naam",
       {R{.Naam = "A", .Verbinding = "verbonden", .VerbindingTekst = "ok"},
        R{.Naam = "B", .Verbinding = "geen", .VerbindingTekst = "time-out"}},
       "geen",
       "B: time-out"},
      {"lege tekst krijgt geen naam",
       {R{.Naam = "A", .Verbinding = "verbonden"}, R{.Naam = "B", .Verbinding = "module_uit"}},
       "module_uit",
       ""},
      {"gelijke rang: de eerste wint",
       {R{.Naam = "A", .Verbinding = "verbonden", .VerbindingTekst = "a"},
        R{.Naam = "B", .Verbinding = "verbonden", .VerbindingTekst = "b"}},
       "verbonden",
       "A: a"},
      {"koppeling_weg telt alleen zolang niets anders telt",
       {R{.Naam = "A", .Verbinding = "verbonden"}, R{.Naam = "B", .Verbinding = "koppeling_weg"}},
       "verbonden",
       ""},
      {"koppeling_weg voorop, daarna hoger",
       {R{.Naam = "A", .Verbinding = "koppeling_weg", .VerbindingTekst = "weg"},
        R{.Naam = "B", .Verbinding = "verbinden"}},
       "verbinden",
       ""},
      {"alleen koppeling_weg", {R{.Naam = "A", .Verbinding = "koppeling_weg"}}, "koppeling_weg", ""},
      {"onbekende en lege stand tellen niet",
       {R{.Naam = "A", .Verbinding = "raar", .VerbindingTekst = "x"}, R{.Naam = "B", .VerbindingTekst = "y"}},
       "niet_gekoppeld",
       ""},
      {"gepauzeerd boven verbinden",
       {R{.Naam = "A", .Verbinding = "gepauzeerd"}, R{.Naam = "B", .Verbinding = "verbinden"}},
       "gepauzeerd",
       ""},
      {"sleutelhanger op slot boven verbonden, met de naam",
       {R{.Naam = "A", .Verbinding = "verbonden"},
        R{.Naam = "B", .Verbinding = "sleutelhanger_op_slot", .VerbindingTekst = "op slot"}},
       "sleutelhanger_op_slot",
       "B: op slot"},
      {"sleutelhanger op slot en verbinden: gelijke rang, de eerste wint",
       {R{.Naam = "A", .Verbinding = "sleutelhanger_op_slot", .VerbindingTekst = "op slot"},
        R{.Naam = "B", .Verbinding = "verbinden", .VerbindingTekst = "b"}},
       "sleutelhanger_op_slot",
       "A: op slot"},
      {"verbinden en sleutelhanger op slot: gelijke rang, de eerste wint",
       {R{.Naam = "A", .Verbinding = "verbinden"}, R{.Naam = "B", .Verbinding = "sleutelhanger_op_slot"}},
       "verbinden",
       ""},
      {"gepauzeerd en geen boven sleutelhanger op slot",
       {R{.Naam = "A", .Verbinding = "sleutelhanger_op_slot"}, R{.Naam = "B", .Verbinding = "gepauzeerd"},
        R{.Naam = "C", .Verbinding = "geen"}},
       "geen",
       ""},
  };
  for (const auto& g : gevallen) {
    // The same pair that winkeldeel ties into the verbinding and verbindingTekst of the snapshot.
    auto [stand, tekst] = samengevat(g.rijen);
    EXPECT_EQ(stand, g.stand) << g.naam;
    EXPECT_EQ(tekst, g.tekst) << g.naam;
  }
}

// The first character may take more than one byte, so changing the case of the first byte alone
// would not do: é, ω and the single character ĳ have capitals of their own. A text that starts
// with a digit stays as it is.
TEST(Melding, EersteLetter) {
  const std::pair<std::string, std::string> gevallen[] = {
      {"", ""},
      {"abc", "Abc"},
      {"Abc", "Abc"},
      {"éclair", "Éclair"},
      {"ĳs", "Ĳs"},
      {"ω", "Ω"},
      {"1 printer", "1 printer"},
      {"\xff\xfe rest", "\xff\xfe rest"},  // not UTF-8: left as it is
      {"\xc3", "\xc3"},                    // cut-off sequence
  };
  for (const auto& [in, uit] : gevallen) EXPECT_EQ(eersteLetter(in), uit) << in;
}

// The cause gets a capital and a full stop, so "het adres klopt niet" becomes "Het adres klopt
// niet.", and it can still be recognised with Is behind the new text.
TEST(Melding, EersteMaaktEenZinEnHoudtDeOorzaak) {
  const kern::Fout oorzaak = kern::Fout::Nieuw("het adres klopt niet");
  const kern::Fout f = eerste(oorzaak);
  EXPECT_EQ(f.Tekst(), "Het adres klopt niet.");
  ASSERT_NE(f.Als<Melding>(), nullptr);
  EXPECT_EQ(f.Als<Melding>()->Tekst(), "Het adres klopt niet.");
  EXPECT_TRUE(f.Is(oorzaak));

  const kern::Fout m = Meld("Vul de koppelcode in.");
  EXPECT_EQ(m.Tekst(), "Vul de koppelcode in.");
  // A Melding must be found through a wrapping error as well, while a plain error yields null;
  // that is how callers tell the two apart.
  EXPECT_NE(kern::Fout::Wikkel("koppelen", m).Als<Melding>(), nullptr);
  EXPECT_EQ(kern::Fout::Nieuw("x").Als<Melding>(), nullptr);
}

// Sets the time zone for each test, so the expected clock times and dates do not depend on the
// machine. The setting holds for the whole process, so no other thread should be reading local
// time meanwhile.
class Klok : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* oud = std::getenv("TZ");
    // Copied at once, since the text getenv points to may change with the setenv below. The
    // separate flag keeps a TZ that was empty apart from one that was not set.
    if (oud) oud_ = oud;
    had_ = oud != nullptr;
    // A POSIX rule, so no zone files are needed. The sign is reversed: CET-1 is one hour ahead of
    // UTC. Summer time runs from the last Sunday of March to the last Sunday of October, at 03:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take over the changed TZ; localtime_r is not bound to look at it by
    // itself.
    tzset();
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", oud_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // For well-formed times only: the result is dereferenced without looking whether parsing worked.
  static kern::Tijd T(const char* s) { return *kern::Tijd::Ontleed(s); }

 private:
  std::string oud_;
  bool had_ = false;
};

TEST_F(Klok, TijdInDeLokaleZone) {
  // One hour ahead in winter, and the seconds are dropped, not rounded: 13:05:59 UTC is 14:05.
  EXPECT_EQ(KlokTijd(T("2026-12-06T13:05:59Z")), "14:05");
  EXPECT_EQ(KlokTijd(T("2026-07-06T13:05:00Z")), "15:05");  // summer time
  // The time's own offset does not show: 09:07 at -05:00 is 14:07 UTC, so 15:07 here.
  EXPECT_EQ(KlokTijd(T("2026-12-06T09:07:00-05:00")), "15:07");
}

// The local date decides, not the date in UTC or a distance of 24 hours. Midnight itself belongs
// to the new day.
TEST_F(Klok, Vandaag) {
  const kern::Tijd nu = T("2026-12-06T09:00:00+01:00");
  EXPECT_TRUE(vandaag(T("2026-12-06T00:00:00+01:00"), nu));
  EXPECT_TRUE(vandaag(T("2026-12-05T23:30:00Z"), nu));        // 00:30 here
  EXPECT_FALSE(vandaag(T("2026-12-05T22:45:00+01:00"), nu));  // yesterday evening
  EXPECT_FALSE(vandaag(T("2026-12-06T23:30:00Z"), nu));       // tomorrow here
}

// Today's records of the journal: exactly those whose local date is
// today's, newest first, on an ordinary day and on the days of 23 and 25
// hours; and found without walking the records of the days before.
TEST_F(Klok, VanVandaagUitHetJournaal) {
  // The offsets of the two midnights differ on the days the clock changes: 29 March runs from
  // 23:00 to 22:00 UTC, 23 hours, and 25 October from 22:00 to 23:00 UTC, 25 hours. Adding 24
  // hours to midnight would miss the end by an hour.
  const struct {
    const char *nu, *begin, *eind;  // now, today's midnight, tomorrow's
  } dagen[] = {
      {"2026-12-06T09:00:00+01:00", "2026-12-06T00:00:00+01:00", "2026-12-07T00:00:00+01:00"},
      {"2026-03-29T12:00:00+02:00", "2026-03-29T00:00:00+01:00", "2026-03-30T00:00:00+02:00"},
      {"2026-10-25T12:00:00+01:00", "2026-10-25T00:00:00+02:00", "2026-10-26T00:00:00+01:00"},
  };
  for (const auto& dag : dagen) {
    SCOPED_TRACE(dag.nu);
    const proefhulp::TijdelijkeMap map("vandaag");
    auto j = wachtrij::OpenJournaal(map.Pad());
    ASSERT_TRUE(j);
    const kern::Tijd nu = T(dag.nu), begin = T(dag.begin), eind = T(dag.eind);
    const std::chrono::nanoseconds ns(1);
    // The last nanosecond before and the first one of each bound: begin belongs to today, eind
    // does not. The moment just before eind lies after nu and still counts as today.
    const kern::Tijd tijden[] = {
        begin.Plus(-ns), begin, begin.Plus(std::chrono::hours(1)), nu.Plus(-std::chrono::seconds(1)),
        eind.Plus(-ns),  eind};
    std::int64_t id = 0;
    // A week before, more than today holds: the walk must not reach them.
    for (int i = 0; i < 50; ++i) {
      // One per hour, from 168 down to 119 hours before today's midnight.
      wachtrij::Klus k{.ID = ++id, .Koppeling = "w#1#x", .Ontvangen = begin.Plus(-std::chrono::hours(24 * 7 - i))};
      ASSERT_FALSE((*j)->Zet(k));
    }
    for (const kern::Tijd& t : tijden) ASSERT_FALSE((*j)->Zet({.ID = ++id, .Koppeling = "w#1#x", .Ontvangen = t}));
    std::vector<std::int64_t> verwacht, kregen;
    // The expected list comes from comparing the date of each record in the journal, the slow way,
    // and takes its order from the journal too.
    for (const wachtrij::Klus& k : (*j)->Alle()) {
      if (vandaag(k.Ontvangen, nu)) verwacht.push_back(k.ID);
    }
    ASSERT_EQ(verwacht.size(), 4u);
    // Read after Alle, so that copies made by that call are not counted.
    const std::size_t voor = (*j)->Gekopieerd();
    for (const wachtrij::Klus& k : vanVandaag(**j, nu)) kregen.push_back(k.ID);
    EXPECT_EQ(kregen, verwacht);
    // Today's four, tomorrow's one passed over, and yesterday's last one
    // where the walk stops.
    EXPECT_EQ((*j)->Gekopieerd() - voor, 6u);
  }
}

}  // namespace
}  // namespace kavelo::dienst
