// Every endpoint against a real HTTP server: the exact request on the
// server's side and what the client makes of the answer.
#include <gtest/gtest.h>

#include <mutex>

#include "motor/motor.h"
#include "motor/testwinkel_test.h"

namespace kavelo::motor {
namespace {

using test::Ontvangen;
using test::Testwinkel;

// The content type a request must send, charset included. The Accept check below expects the bare
// "application/json".
constexpr const char* kJson = "application/json; charset=utf-8";

// The headers every request carries, and those that depend on the endpoint.
void KoppenGoed(const Ontvangen& o, const std::string& sleutel, bool accept, bool lichaam) {
  // The version sits in this header and again in the User-Agent, so a new version changes both
  // expectations.
  EXPECT_EQ(o.Kop("X-Kavelo-Versie"), "1.6.0");
  EXPECT_EQ(o.Kop("X-Kavelo-Platform"), "linux/amd64");
  EXPECT_EQ(o.Kop("User-Agent"), "Morvan-Kavelo/1.6.0 (linux; amd64)");
  // An empty sleutel stands for a call made before the computer has a key, as Koppel is. The
  // header must then be absent altogether, not "Bearer " with nothing behind it.
  if (sleutel.empty()) {
    EXPECT_FALSE(o.Heeft("Authorization"));
  } else {
    EXPECT_EQ(o.Kop("Authorization"), "Bearer " + sleutel);
  }
  // Inhoud is the call checked with accept false: it fetches the bytes of a document, not JSON.
  if (accept) {
    EXPECT_EQ(o.Kop("Accept"), "application/json");
  } else {
    EXPECT_FALSE(o.Heeft("Accept"));
  }
  // A request without a body must not announce a type either. "{}" counts as a body, an empty POST
  // does not.
  if (lichaam) {
    EXPECT_EQ(o.Kop("Content-Type"), kJson);
  } else {
    EXPECT_FALSE(o.Heeft("Content-Type"));
    EXPECT_TRUE(o.lichaam.empty());
  }
  // libcurl can add "Expect: 100-continue" to a request with a body by itself and then wait for
  // the server, so its absence is checked for every endpoint.
  EXPECT_FALSE(o.Heeft("Expect"));
}

// Gives each test its own server and a client that asks for the key through a callback. A test
// queues an answer with winkel.Antwoord, makes the call and then inspects what the server
// received. ZetSleutel changes the key under the client without building a new one.
class Eindpunt : public ::testing::Test {
 protected:
  // Returns a copy made under the lock, so the caller holds no reference into sleutel_ while
  // ZetSleutel replaces it.
  std::string Sleutel() {
    std::lock_guard<std::mutex> l(mu_);
    return sleutel_;
  }
  void ZetSleutel(std::string s) {
    std::lock_guard<std::mutex> l(mu_);
    sleutel_ = std::move(s);
  }

  Testwinkel winkel;
  kern::Context ctx = kern::Context::Achtergrond();
  std::mutex mu_;
  std::string sleutel_ = "kv_eerste";
  // Must stay the last member: its initializer calls winkel.Adres(), and its callback uses mu_ and
  // sleutel_, which are built before it and destroyed after it. The two extra slashes are there on
  // purpose, see the test Adres.
  Client client{winkel.Adres() + "//", [this] { return Sleutel(); }};
};

// Both trailing slashes are cut off. The exact paths in the other tests depend on it, because
// o.doel would otherwise start with more than one slash.
TEST_F(Eindpunt, Adres) {
  EXPECT_EQ(client.Adres(), winkel.Adres());
}

// Linking is a free function, since there is no key yet to build a client with. The answer carries
// a key "onbekend" that no record has, which must not make reading fail.
TEST_F(Eindpunt, Koppel) {
  winkel.Antwoord(200, R"({"sleutel":"kv_nieuw","vervalt_op":"2027-03-01T10:00:00+01:00",)"
                       R"("computer":{"id":7,"naam":"Kassa"},"winkel":{"naam":"De Winkel"},"onbekend":[1]})");
  Apparaat a{.Naam = "Kassa", .Platform = "Debian GNU/Linux 12 (bookworm) (amd64)", .AppVersie = "1.6.0"};
  auto k = Koppel(ctx, winkel.Adres() + "/", "ABC-123", a);
  ASSERT_TRUE(k) << k.error().Tekst();
  EXPECT_EQ(k->Sleutel, "kv_nieuw");
  // The time is written back with the offset it came with, +01:00, and is not turned into UTC.
  EXPECT_EQ(k->VervaltOp.RFC3339(), "2027-03-01T10:00:00+01:00");
  EXPECT_EQ(k->Computer, (Computer{7, "Kassa"}));
  EXPECT_EQ(k->Winkel.Naam, "De Winkel");

  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "POST");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/koppelen");
  // Bodies are compared as text, so the order of the keys is part of the check. The delimiter j is
  // needed because the platform ends in )", which would close a plain raw string too early.
  EXPECT_EQ(o.lichaam, R"j({"apparaat":{"naam":"Kassa","platform":"Debian GNU/Linux 12 (bookworm) (amd64)",)j"
                       R"("app_versie":"1.6.0"},"code":"ABC-123"})");
  KoppenGoed(o, "", true, true);
}

TEST_F(Eindpunt, Vernieuw) {
  winkel.Antwoord(200, R"({"sleutel":"kv_twee","vervalt_op":"2027-06-01T00:00:00Z",)"
                       R"("oude_geldig_tot":"2026-12-31T23:59:59.5Z"})");
  auto n = client.Vernieuw(ctx);
  ASSERT_TRUE(n) << n.error().Tekst();
  EXPECT_EQ(n->Sleutel, "kv_twee");
  EXPECT_EQ(n->VervaltOp.RFC3339(), "2027-06-01T00:00:00Z");
  // Half a second stays ".5": the fraction is neither dropped nor filled up with zeros.
  EXPECT_EQ(n->OudeGeldigTot.RFC3339(), "2026-12-31T23:59:59.5Z");
  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "POST");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/sleutel");
  // Vernieuw has nothing to say but still sends an empty object, so a Content-Type is expected
  // below.
  EXPECT_EQ(o.lichaam, "{}");
  KoppenGoed(o, "kv_eerste", true, true);
}

// A key is usable when it starts with "kv_", in lower case; "kv_" with nothing behind it still
// passes and "kv" does not. Linking also needs a computer whose id is not 0, and a missing
// computer fails the same way.
TEST_F(Eindpunt, BruikbareSleutel) {
  const std::string geen = "de winkel gaf geen bruikbare sleutel terug";
  struct Geval {
    std::string antwoord;
    bool goed;
  } koppel[] = {
      {R"({"sleutel":"kv_abc","computer":{"id":5}})", true},
      {R"({"sleutel":"kv_","computer":{"id":5}})", true},
      {R"({"sleutel":"kv","computer":{"id":5}})", false},
      {R"({"sleutel":"xx_abc","computer":{"id":5}})", false},
      {R"({"sleutel":"KV_abc","computer":{"id":5}})", false},
      {R"({"sleutel":"kv_abc","computer":{"id":0}})", false},
      {R"({"sleutel":"kv_abc"})", false},
      {R"({"computer":{"id":5}})", false},
  };
  for (const auto& g : koppel) {
    SCOPED_TRACE(g.antwoord);
    winkel.Antwoord(200, g.antwoord);
    auto k = Koppel(ctx, winkel.Adres(), "C", Apparaat{});
    if (g.goed) {
      EXPECT_TRUE(k) << k.error().Tekst();
      continue;
    }
    ASSERT_FALSE(k);
    const Fout* f = AlsFout(k.error());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Status, 201);
    EXPECT_EQ(k.error().Tekst(), geen);
    // Unlike an unreadable answer, an unusable key is not marked Tijdelijk, so the call is not
    // repeated by itself.
    EXPECT_FALSE(f->Opnieuw());
  }

  // A renewal answer holds no computer, so here only the start of the key decides.
  Geval vernieuw[] = {
      {R"({"sleutel":"kv_abc"})", true},
      {R"({"sleutel":"kv_"})", true},
      {R"({"sleutel":"kv"})", false},
      {R"({"sleutel":"zz_abcdef"})", false},
      {R"({})", false},
  };
  for (const auto& g : vernieuw) {
    SCOPED_TRACE(g.antwoord);
    winkel.Antwoord(200, g.antwoord);
    auto n = client.Vernieuw(ctx);
    if (g.goed) {
      EXPECT_TRUE(n) << n.error().Tekst();
      continue;
    }
    ASSERT_FALSE(n);
    ASSERT_NE(AlsFout(n.error()), nullptr);
    EXPECT_EQ(AlsFout(n.error())->Status, 200);
    EXPECT_EQ(n.error().Tekst(), geen);
  }
}

TEST_F(Eindpunt, MeldPrinters) {
  winkel.Antwoord(200, R"({"printers":[{"sleutel":"cups:Zebra","id":31,"naam":"Etiketten"}],)"
                       R"("computer":{"id":7,"naam":"Kassa"},"winkel":{"naam":"De Winkel"}})");
  // Every field gets a value of its own except Uitleg, so two fields swapped in the JSON would
  // show up in the body below. The empty Uitleg must still be sent as "uitleg":"".
  Printer p{.Sleutel = "cups:Zebra",
            .Naam = "Zebra ZD421",
            .OSNaam = "Zebra",
            .Model = "ZD421",
            .Soort = "label",
            .Papier = "102 × 150 mm",
            .BreedteMM = 102,
            .HoogteMM = 150,
            .DPI = 203,
            .Taal = "zpl",
            .Verbinding = "usb",
            .Standaard = true,
            .Stand = "klaar",
            .StandTekst = "Klaar",
            .Uitleg = ""};
  auto m = client.MeldPrinters(ctx, "Debian GNU/Linux 12 (bookworm) (amd64)", true, {p});
  ASSERT_TRUE(m) << m.error().Tekst();
  ASSERT_EQ(m->Printers.size(), 1u);
  // The shop answers with its own id and name for the printer. "cups:Zebra" is the key that ties
  // 31 and "Etiketten" to the local printer.
  EXPECT_EQ(m->Printers[0], (PrinterInMorvan{"cups:Zebra", 31, "Etiketten"}));
  EXPECT_EQ(m->Computer, (Computer{7, "Kassa"}));
  EXPECT_EQ(m->Winkel.Naam, "De Winkel");

  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "PUT");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/printers");
  EXPECT_EQ(o.lichaam,
            R"j({"systeem":"Debian GNU/Linux 12 (bookworm) (amd64)","gepauzeerd":true,"printers":[)j"
            R"({"sleutel":"cups:Zebra","naam":"Zebra ZD421","os_naam":"Zebra","model":"ZD421","soort":"label",)"
            R"("papier":"102 × 150 mm","breedte_mm":102,"hoogte_mm":150,"dpi":203,"taal":"zpl",)"
            R"("verbinding":"usb","standaard":true,"stand":"klaar","stand_tekst":"Klaar","uitleg":""}]})");
  KoppenGoed(o, "kv_eerste", true, true);
}

// No printers must go out as [], not as null or a missing key. The answer "{}" shows the other
// direction: a missing list reads as an empty one.
TEST_F(Eindpunt, MeldPrintersZonderPrintersStuurtEenLegeLijst) {
  winkel.Antwoord(200, "{}");
  auto m = client.MeldPrinters(ctx, "Linux (amd64)", false, {});
  ASSERT_TRUE(m) << m.error().Tekst();
  EXPECT_TRUE(m->Printers.empty());
  EXPECT_EQ(winkel.Laatste().lichaam, R"j({"systeem":"Linux (amd64)","gepauzeerd":false,"printers":[]})j");
}

TEST_F(Eindpunt, ZetNaam) {
  winkel.Antwoord(200, R"({"computer":{"id":7,"naam":"Kassa twee"}})");
  auto c = client.ZetNaam(ctx, "Kassa 2");
  ASSERT_TRUE(c) << c.error().Tekst();
  // The name in the shop's answer counts, not the one that was asked for: "Kassa 2" goes out and
  // "Kassa twee" comes back.
  EXPECT_EQ(*c, (Computer{7, "Kassa twee"}));
  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "PUT");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/computer");
  EXPECT_EQ(o.lichaam, R"({"naam":"Kassa 2"})");
  KoppenGoed(o, "kv_eerste", true, true);
}

TEST_F(Eindpunt, Opdrachten) {
  winkel.Antwoord(200, R"({"opdrachten":[{"id":12,"printer":"cups:Zebra","document":"Verzendlabel",)"
                       R"("soort":"label","formaat":"pdf","papier":"102 × 150 mm","grootte":5120,"aantal":2,)"
                       R"("gemaakt_op":"2026-12-06T16:25:00.123+01:00","door":"Anna","nieuw":true},{"id":13}]})");
  auto l = client.Opdrachten(ctx, 25);
  ASSERT_TRUE(l) << l.error().Tekst();
  ASSERT_EQ(l->size(), 2u);
  // Refers into the list held by l, so l has to stay alive for the checks below.
  const Opdracht& o = (*l)[0];
  EXPECT_EQ(o.ID, 12);
  EXPECT_EQ(o.Printer, "cups:Zebra");
  EXPECT_EQ(o.Document, "Verzendlabel");
  EXPECT_EQ(o.Soort, "label");
  EXPECT_EQ(o.Formaat, "pdf");
  EXPECT_EQ(o.Papier, "102 × 150 mm");
  EXPECT_EQ(o.Grootte, 5120);
  EXPECT_EQ(o.Aantal, 2);
  EXPECT_EQ(o.GemaaktOp.RFC3339(), "2026-12-06T16:25:00.123+01:00");
  EXPECT_EQ(o.Door, "Anna");
  // Missing keys read as empty.
  EXPECT_EQ((*l)[1], (Opdracht{.ID = 13}));

  Ontvangen v = winkel.Laatste();
  EXPECT_EQ(v.methode, "GET");
  // The second argument of Opdrachten becomes the query: 25 gives wacht=25.
  EXPECT_EQ(v.doel, "/api/v1/kavelo/opdrachten?wacht=25");
  KoppenGoed(v, "kv_eerste", true, false);
}

// Four ways to say that there are no jobs: 204 without a body, a missing key, an empty list and
// null. None of them is an error.
TEST_F(Eindpunt, OpdrachtenLeeg) {
  struct Geval {
    int status;
    std::string lichaam;
  } gevallen[] = {{204, ""}, {200, "{}"}, {200, R"({"opdrachten":[]})"}, {200, R"({"opdrachten":null})"}};
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.lichaam);
    winkel.Antwoord(g.status, g.lichaam);
    auto l = client.Opdrachten(ctx, 0);
    ASSERT_TRUE(l) << l.error().Tekst();
    EXPECT_TRUE(l->empty());
  }
  // A wait of 0 is sent as such and not left out. Only the last of the four requests is looked at.
  EXPECT_EQ(winkel.Laatste().doel, "/api/v1/kavelo/opdrachten?wacht=0");
}

TEST_F(Eindpunt, Inhoud) {
  // The length is given because the text holds a zero byte, where a plain constructor would stop.
  // 14 is the whole array: 13 characters as written plus the closing zero, so the content also
  // ends in a zero byte.
  const std::string bytes("%PDF-1.7\0\x01\xff\r\n", 14);
  winkel.Antwoord(200, bytes, "application/pdf");
  auto i = client.Inhoud(ctx, 42, kMaxInhoud);
  ASSERT_TRUE(i) << i.error().Tekst();
  EXPECT_EQ(*i, bytes);
  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "GET");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/opdrachten/42/inhoud");
  KoppenGoed(o, "kv_eerste", false, false);
}

// A 204 gives empty content and no error, so a caller has to check for empty bytes itself.
TEST_F(Eindpunt, InhoudLeegBij204) {
  winkel.Antwoord(204, "");
  auto i = client.Inhoud(ctx, 42, kMaxInhoud);
  ASSERT_TRUE(i) << i.error().Tekst();
  EXPECT_TRUE(i->empty());
}

TEST_F(Eindpunt, Opnieuw) {
  winkel.Antwoord(201, R"({"id":43})");
  auto n = client.Opnieuw(ctx, 42);
  ASSERT_TRUE(n) << n.error().Tekst();
  // The result is the id of a new job: 42 is in the path, 43 comes back.
  EXPECT_EQ(*n, 43);
  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "POST");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/opdrachten/42/opnieuw");
  KoppenGoed(o, "kv_eerste", true, false);
}

TEST_F(Eindpunt, MeldStand) {
  for (int status : {200, 204}) {
    winkel.Antwoord(status, status == 200 ? R"({"ok":true})" : "");
    kern::Fout f = client.MeldStand(ctx, 42, "geprint", "Naar de printer gestuurd.");
    // A kern::Fout is true when it holds an error, so EXPECT_FALSE means that the call succeeded.
    EXPECT_FALSE(f) << f.Tekst();
    Ontvangen o = winkel.Laatste();
    EXPECT_EQ(o.methode, "POST");
    EXPECT_EQ(o.doel, "/api/v1/kavelo/opdrachten/42/stand");
    EXPECT_EQ(o.lichaam, R"({"melding":"Naar de printer gestuurd.","stand":"geprint"})");
    KoppenGoed(o, "kv_eerste", true, true);
  }
  // The answer is not read: a body that is no JSON is no error.
  winkel.Antwoord(200, "geen json", "text/plain");
  EXPECT_FALSE(client.MeldStand(ctx, 42, "bezig", ""));
}

TEST_F(Eindpunt, Loskoppelen) {
  winkel.Antwoord(204, "");
  kern::Fout f = client.Loskoppelen(ctx);
  EXPECT_FALSE(f) << f.Tekst();
  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "DELETE");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/koppeling");
  KoppenGoed(o, "kv_eerste", true, false);
}

TEST_F(Eindpunt, Downloads) {
  winkel.Antwoord(200, R"({"downloads":"https://downloads.morvan.nl/kavelo/linux/"})");
  auto d = client.Downloads(ctx);
  ASSERT_TRUE(d) << d.error().Tekst();
  EXPECT_EQ(*d, "https://downloads.morvan.nl/kavelo/linux/");
  Ontvangen o = winkel.Laatste();
  EXPECT_EQ(o.methode, "GET");
  EXPECT_EQ(o.doel, "/api/v1/kavelo/update");
  KoppenGoed(o, "kv_eerste", true, false);
}

TEST_F(Eindpunt, SleutelWordtPerVerzoekGelezen) {
  // No answer was set, so this relies on the test shop answering with success by default.
  ASSERT_FALSE(client.MeldStand(ctx, 1, "bezig", ""));
  ZetSleutel("kv_vernieuwd");
  ASSERT_FALSE(client.MeldStand(ctx, 1, "bezig", ""));
  auto v = winkel.Verzoeken();
  // Both requests are kept in order of arrival. The same client sent them, so the second key can
  // only come from asking the callback again.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Kop("Authorization"), "Bearer kv_eerste");
  EXPECT_EQ(v[1].Kop("Authorization"), "Bearer kv_vernieuwd");
}

// A line end inside a header value would start a header line of its own, here X-Extra. The call
// must fail before anything is sent: Status is 0 and the server has seen no request.
TEST_F(Eindpunt, SleutelMetRegeleindeWordtNietVerstuurd) {
  ZetSleutel("kv_a\r\nX-Extra: ja");
  kern::Fout f = client.MeldStand(ctx, 1, "bezig", "");
  ASSERT_TRUE(f);
  ASSERT_NE(AlsFout(f), nullptr);
  EXPECT_EQ(AlsFout(f)->Status, 0);
  EXPECT_TRUE(winkel.Verzoeken().empty());
}

// Answers of 200 that cannot be read are temporary shop errors.
TEST_F(Eindpunt, OnleesbaarAntwoord) {
  const char* onleesbaar = "de winkel gaf een antwoord dat de kavelo niet kan lezen";
  // Broken JSON, no body at all, a number where text belongs, and two values that are no object.
  for (const char* lichaam : {"{kapot", "", R"({"downloads":5})", "[1,2]", R"("tekst")"}) {
    SCOPED_TRACE(lichaam);
    winkel.Antwoord(200, lichaam);
    auto d = client.Downloads(ctx);
    ASSERT_FALSE(d);
    const Fout* f = AlsFout(d.error());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Status, 200);
    EXPECT_TRUE(f->Tijdelijk);
    EXPECT_EQ(d.error().Tekst(), onleesbaar);
    EXPECT_TRUE(f->err);
    // 200 is not one of the statuses that Opnieuw accepts by itself, so this holds only because
    // Tijdelijk is set.
    EXPECT_TRUE(Opnieuw(d.error()));
  }
  // One wrong field in a job fails the whole call: an id as text, an id with a fraction, a number
  // too large for its field, an object instead of a list, and a time that is no time.
  for (const char* lichaam : {R"({"opdrachten":[{"id":"12"}]})", R"({"opdrachten":[{"id":1.5}]})",
                              R"({"opdrachten":[{"aantal":99999999999}]})", R"({"opdrachten":{"id":1}})",
                              R"({"opdrachten":[{"gemaakt_op":"gisteren"}]})"}) {
    SCOPED_TRACE(lichaam);
    winkel.Antwoord(200, lichaam);
    auto l = client.Opdrachten(ctx, 0);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().Tekst(), onleesbaar);
  }
}

}  // namespace
}  // namespace kavelo::motor
