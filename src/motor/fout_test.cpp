/*
 * Checks the shop error in two ways: directly on a Fout, and through the kern::Fout that Waarde
 * makes of it, bare or wrapped in further text. Tables pair an error with its log text, its
 * sentence for the user and its predicates. The later tests cover finding the error and its cause
 * in a chain, and the choice to try again.
 */
#include "motor/fout.h"

#include <gtest/gtest.h>

#include "kern/context.h"

namespace kavelo::motor {
namespace {

// The arguments follow the order in which the tables need them, so maak(401) is an answer with
// nothing but a status.
Fout maak(int status, std::string code = "", std::string bericht = "", bool tijdelijk = false, kern::Fout err = {}) {
  Fout f;
  f.Status = status;
  f.Code = std::move(code);
  f.Bericht = std::move(bericht);
  f.Tijdelijk = tijdelijk;
  f.err = std::move(err);
  return f;
}

// One bit per predicate, so that one number states the full outcome for an error.
constexpr unsigned kWeg = 1, kModuleUit = 2, kOnbekend = 4, kAlKlaar = 8, kPrinterWeg = 16, kOpnieuw = 32;

// Comparing the whole sum also proves that the other predicates are false: 409 "al_klaar" must
// give exactly 8, and 8 + 32 would mean that it is tried again as well.
unsigned predicaten(const Fout& f) {
  return (f.KoppelingWeg() ? kWeg : 0) | (f.ModuleUit() ? kModuleUit : 0) | (f.Onbekend() ? kOnbekend : 0) |
         (f.AlKlaar() ? kAlKlaar : 0) | (f.PrinterWeg() ? kPrinterWeg : 0) | (f.Opnieuw() ? kOpnieuw : 0);
}

// The texts for 599 and for 0 without a cause end in a space: there is no reason phrase to put
// behind the number.
TEST(Fout, TekstEnPredicaten) {
  const kern::Fout weigering = kern::Fout::Nieuw("connect: connection refused");
  struct Geval {
    Fout fout;
    std::string tekst;
    unsigned predicaten;
  } gevallen[] = {
      {maak(0, "", "", false, weigering), "geen verbinding met de winkel: connect: connection refused", kOpnieuw},
      // Without an answer the cause wins over anything else.
      {maak(0, "code", "bericht", false, weigering), "geen verbinding met de winkel: connect: connection refused",
       kOpnieuw},
      {maak(401), "de winkel antwoordt 401 Unauthorized", kWeg},
      {maak(401, "kavelo_ontkoppeld", "Deze computer is losgekoppeld."), "Deze computer is losgekoppeld.", kWeg},
      {maak(404, "module_uit"), "de winkel antwoordt 404 module_uit", kModuleUit},
      {maak(404, "opdracht_onbekend", "Onbekend."), "Onbekend.", kOnbekend},
      {maak(404), "de winkel antwoordt 404 Not Found", 0},
      {maak(409, "al_klaar"), "de winkel antwoordt 409 al_klaar", kAlKlaar},
      {maak(409, "printer_weg"), "de winkel antwoordt 409 printer_weg", kPrinterWeg},
      {maak(409, "iets_anders"), "de winkel antwoordt 409 iets_anders", 0},
      // A code belongs to its status: "al_klaar" on a 404 is not AlKlaar.
      {maak(404, "al_klaar"), "de winkel antwoordt 404 al_klaar", 0},
      {maak(429), "de winkel antwoordt 429 Too Many Requests", kOpnieuw},
      {maak(500), "de winkel antwoordt 500 Internal Server Error", 0},
      {maak(500, "", "", true), "de winkel antwoordt 500 Internal Server Error", kOpnieuw},
      {maak(502), "de winkel antwoordt 502 Bad Gateway", kOpnieuw},
      {maak(503), "de winkel antwoordt 503 Service Unavailable", kOpnieuw},
      {maak(504), "de winkel antwoordt 504 Gateway Timeout", kOpnieuw},
      {maak(422, "ongeldig", "", true), "de winkel antwoordt 422 ongeldig", kOpnieuw},
      {maak(599), "de winkel antwoordt 599 ", 0},
      {maak(0), "de winkel antwoordt 0 ", kOpnieuw},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.tekst);
    EXPECT_EQ(g.fout.Tekst(), g.tekst);
    // Turning the error into a value must not change its text.
    EXPECT_EQ(g.fout.Waarde().Tekst(), g.tekst);
    EXPECT_EQ(predicaten(g.fout), g.predicaten);
  }
}

// What the user reads: never the transport's or the server's own words.
TEST(Fout, ZinVoorDeGebruiker) {
  // Holds a URL, an address and curl's own words. Any of it leaking into the sentence would break
  // the exact comparison below.
  const kern::Fout weigering = kern::Fout::Nieuw(
      "Get \"http://127.0.0.1:1/api\": Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server");
  const std::string weg = "De winkel is niet bereikbaar. Kijk of deze computer internet heeft.";
  const std::string druk = "De winkel heeft het even te druk, of een storing.";
  const std::string vreemd = "De winkel gaf een antwoord dat de kavelo niet verwacht.";
  const std::pair<Fout, std::string> gevallen[] = {
      {maak(0, "", "", false, weigering), weg},
      {maak(0, "code", "bericht", false, weigering), weg},
      {maak(0), weg},
      {maak(401), vreemd},
      {maak(401, "kavelo_ontkoppeld", "Deze computer is losgekoppeld."), "Deze computer is losgekoppeld."},
      {maak(404, "module_uit"), vreemd},
      {maak(409, "al_klaar"), vreemd},
      {maak(429), druk},
      {maak(500), druk},
      {maak(503), druk},
      {maak(504, "", "Even onderhoud."), "Even onderhoud."},
      {maak(200), vreemd},
  };
  for (const auto& [fout, zin] : gevallen) {
    SCOPED_TRACE(fout.Tekst());
    EXPECT_EQ(fout.Zin(), zin);
    // The wrapping text "opdrachten ophalen" must not reach the user either; the free Zin looks
    // through it to the shop error.
    EXPECT_EQ(Zin(kern::Fout::Wikkel("opdrachten ophalen", fout.Waarde())), zin);
  }
  EXPECT_EQ(Zin(kern::Fout::Nieuw("een object verwacht")), "Met de winkel ging iets mis.");
}

TEST(Fout, AlsFoutVindtDeWinkelfoutInEenKeten) {
  Fout f = maak(409, "al_klaar");
  // Kept in a variable because AlsFout returns a pointer into the chain, which has to outlive the
  // checks on gevonden.
  kern::Fout gewikkeld = kern::Fout::Wikkel("stand melden", f.Waarde());
  const Fout* gevonden = AlsFout(gewikkeld);
  ASSERT_NE(gevonden, nullptr);
  EXPECT_TRUE(gevonden->AlKlaar());
  EXPECT_EQ(gewikkeld.Tekst(), "stand melden: de winkel antwoordt 409 al_klaar");

  EXPECT_EQ(AlsFout(kern::Fout::Nieuw("schijf vol")), nullptr);
  // An empty error is allowed as input and simply holds no shop error.
  EXPECT_EQ(AlsFout(kern::Fout()), nullptr);
}

TEST(Fout, OorzaakBlijftInDeKeten) {
  // The cancellation sits two levels down: inside the wrapped "Get" text, which is itself the
  // cause in the Fout.
  Fout f = maak(0, "", "", false, kern::Fout::Wikkel("Get \"x\"", kern::FoutGeannuleerd()));
  kern::Fout w = f.Waarde();
  // Works because Waarde passes err on as the cause. Without that a cancelled call could not be
  // told from a lost connection, as both have Status 0.
  EXPECT_TRUE(w.Is(kern::FoutGeannuleerd()));
  EXPECT_EQ(w.Tekst(), "geen verbinding met de winkel: Get \"x\": context canceled");
}

TEST(Fout, VrijeOpnieuw) {
  EXPECT_FALSE(Opnieuw(kern::Fout()));
  // Anything that is not a shop error is local or transport trouble.
  EXPECT_TRUE(Opnieuw(kern::Fout::Nieuw("schijf vol")));
  EXPECT_FALSE(Opnieuw(maak(400).Waarde()));
  EXPECT_TRUE(Opnieuw(maak(503).Waarde()));
  // Shows that the shop error is found inside the wrapping: if it were missed, the rule for other
  // errors would answer true.
  EXPECT_FALSE(Opnieuw(kern::Fout::Wikkel("melden", maak(409, "al_klaar").Waarde())));
  // The same 400 as above, now with Tijdelijk set, which alone turns the answer around.
  EXPECT_TRUE(Opnieuw(kern::Fout::Wikkel("melden", maak(400, "", "", true).Waarde())));
}

}  // namespace
}  // namespace kavelo::motor
