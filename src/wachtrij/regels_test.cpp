/*
 * Checks the queue's rules by direct calls with fixed inputs, a fixed "now" among them, so no test
 * waits or needs a shop or a journal. Rules with many cases run through a table with rows on both
 * sides of a limit, and one loop calls the rule and names the failing row. The poll-wait test and
 * the test of the default timings both read Tijden::Standaard(), so a changed back-off table can
 * fail both.
 */
#include "wachtrij/regels.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "motor/fout.h"

namespace kavelo::wachtrij {
namespace {

using namespace std::chrono_literals;

// Puts kern exactly at byte offset n, so that a row can place a marker on or just past the edge of
// the searched part.
std::string metVoorloop(std::size_t n, std::string_view kern) {
  return std::string(n, ' ') + std::string(kern);
}

TEST(Controleer, BeginBytesPerFormaat) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  struct Geval {
    std::string formaat, inhoud, weigering;  // weigering empty: accepted
  };
  // For zpl the edge is 4096 bytes: "^Xa" at 4093 ends on the last byte searched, "^XA" at 4096
  // starts after it. The last row holds a quote and a line feed, which must come out escaped in
  // the message.
  const Geval gevallen[] = {
      {"pdf", "%PDF-1.7 ...", ""},
      {"pdf", metVoorloop(1000, "%PDF-1.4"), ""},
      {"pdf", metVoorloop(1019, "%PDF-"), ""},  // the marker ends on the last byte looked at
      {"pdf", metVoorloop(1024, "%PDF-1.4"), "Het document is geen pdf."},
      {"pdf", "%PDF", "Het document is geen pdf."},
      {"png", png + "IHDR", ""},
      {"png", png.substr(0, 7), "Het document is geen png."},
      {"png", "%PDF-1.4", "Het document is geen png."},
      {"zpl", "^XA^XZ", ""},
      {"zpl", metVoorloop(4000, "^xa^fdklein^xz"), ""},
      {"zpl", metVoorloop(4093, "^Xa"), ""},
      {"zpl", metVoorloop(4096, "^XA"), "Het document is geen Zebra-taal."},
      {"zpl", "~XA", "Het document is geen Zebra-taal."},
      {"escpos", "\x1b@Bon", ""},
      {"escpos", "@\x1b", "Het document is geen bontaal."},
      {"escpos", "", "Het document is geen bontaal."},
      {"tiff", "II*\0", "Een document in formaat \"tiff\" kan de kavelo niet printen."},
      {"", "%PDF-", "Een document in formaat \"\" kan de kavelo niet printen."},
      {"p\"d\nf", "%PDF-", "Een document in formaat \"p\\\"d\\nf\" kan de kavelo niet printen."},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.formaat + " " + std::to_string(g.inhoud.size()));
    kern::Fout f = controleer(g.formaat, g.inhoud);
    // An accepted document gives an error with an empty text, so this one comparison covers both
    // outcomes.
    EXPECT_EQ(f.Tekst(), g.weigering);
    if (!g.weigering.empty()) {
      EXPECT_NE(f.Als<Weigering>(), nullptr);
    }
  }
}

TEST(EigenNummer, NegatiefEnSteedsLager) {
  EXPECT_EQ(eigenNummerNa(1'700'000'000'000'000, 0), -1'700'000'000'000'000);
  // The same microsecond twice, and a clock that went back: still lower.
  EXPECT_EQ(eigenNummerNa(1'000, -1'000), -1'001);
  EXPECT_EQ(eigenNummerNa(900, -1'000), -1'001);
  EXPECT_EQ(eigenNummerNa(2'000, -1'000), -2'000);
}

TEST(TeMelden, NieuwVeranderdHartslagKlaar) {
  const kern::Tijd nu = kern::Tijd::VanUnix(1'800'000'000);
  auto klus = [&](std::string stap, std::string gemeld, std::chrono::seconds geleden) {
    Klus k;
    k.ID = 1;
    k.Stap = std::move(stap);
    k.Stand = "wacht";
    k.Melding = "Niet bereikbaar";
    k.Gemeld = std::move(gemeld);
    // A negative geleden leaves GemeldOp at its default, as in a record that was never reported.
    if (geleden >= 0s) k.GemeldOp = nu.Plus(-geleden);
    return k;
  };
  // Equals what teMelden() makes of the Stand and Melding set above, so a row with this value
  // counts as unchanged whatever its Stap.
  const std::string zelfde = "wacht|Niet bereikbaar";
  struct Geval {
    const char* naam;
    Klus k;
    bool nu;
  };
  // The heartbeat limit is inclusive: 44 s is too early, 45 s is due. For a finished job even
  // thirty days bring no repeat, while a changed state is due after 1 s.
  const Geval gevallen[] = {
      {"nooit gemeld", klus("ontvangen", "", -1s), true},
      {"veranderd", klus("wacht", "bezig|", 1s), true},
      {"zelfde, 44 s", klus("wacht", zelfde, 44s), false},
      {"zelfde, 45 s", klus("wacht", zelfde, 45s), true},
      {"zelfde, nooit een tijd", klus("wacht", zelfde, -1s), true},
      {"klaar en aangenomen", klus("klaar", zelfde, std::chrono::seconds(86400 * 30)), false},
      {"klaar, veranderd", klus("klaar", "bezig|", 1s), true},
  };
  for (const auto& g : gevallen) {
    EXPECT_EQ(teMeldenNu(g.k, nu, 45s), g.nu) << g.naam;
  }
}

TEST(OphaalPauze, TerugvalEnRetryAfter) {
  const Tijden t = Tijden::Standaard();
  kern::Fout gewoon = kern::Fout::Nieuw("weg");
  EXPECT_EQ(ophaalPauze(t, 0, gewoon), 1s);
  EXPECT_EQ(ophaalPauze(t, 1, gewoon), 2s);
  EXPECT_EQ(ophaalPauze(t, 2, gewoon), 5s);
  EXPECT_EQ(ophaalPauze(t, 4, gewoon), 30s);
  EXPECT_EQ(ophaalPauze(t, 9, gewoon), 30s);

  auto metNa = [](std::chrono::seconds na) {
    motor::Fout m;
    m.Status = 503;
    m.Na = na;
    return m.Waarde();
  };
  EXPECT_EQ(ophaalPauze(t, 0, metNa(90s)), 60s);
  // What the shop client makes of a Retry-After too large to read.
  EXPECT_EQ(ophaalPauze(t, 0, metNa(std::chrono::seconds(std::numeric_limits<std::int32_t>::max()))), 60s);
  EXPECT_EQ(ophaalPauze(t, 0, metNa(3s)), 3s);
  EXPECT_EQ(ophaalPauze(t, 2, metNa(3s)), 5s);  // the table's wait is longer
}

TEST(Tijden, StandaardWaarden) {
  const Tijden t = Tijden::Standaard();
  EXPECT_EQ(t.Wacht, 25);
  EXPECT_EQ(t.Hartslag, 45s);
  EXPECT_EQ(t.Opnieuw, 5s);
  EXPECT_EQ(t.Melden, 2s);
  EXPECT_EQ(t.ModuleUit, 60s);
  EXPECT_EQ(t.Terugval, (std::vector<kern::Duur>{1s, 2s, 5s, 10s, 30s}));
  EXPECT_EQ(t.Geweigerd, (std::vector<kern::Duur>{15s, 30s, 60s, 120s, 240s}));
  ASSERT_TRUE(t.Volgen);
  EXPECT_EQ(t.Volgen(0), 1s);
  EXPECT_EQ(t.Volgen(9), 1s);
  // The pairs 9/10 and 29/30 pin the arguments at which the interval changes: 1 s below 10, 3 s
  // from 10, 10 s from 30.
  EXPECT_EQ(t.Volgen(10), 3s);
  EXPECT_EQ(t.Volgen(29), 3s);
  EXPECT_EQ(t.Volgen(30), 10s);
}

TEST(Ingekort, OpEenTekengrens) {
  struct Geval {
    std::string tekst;
    std::size_t max;
    std::string uit;
  };
  // Bounds count bytes, not characters, and "…" takes 3 of them: "a😀b" with max 5 starts the cut
  // at 2, inside the emoji, and goes back to 1.
  const Geval gevallen[] = {
      {"Pakbon", 6, "Pakbon"},   // fits: unchanged
      {"Pakbon 7", 7, "Pakb…"},  // cut, "…" included in the bound
      {"ééé", 6, "ééé"},         // 6 bytes fit exactly
      {"éééé", 7, "éé…"},        // would cut the third é in half
      {"a€€", 6, "a…"},          // 3-byte characters: back to the start of one
      {"a😀b", 5, "a…"},          // a 4-byte character is not split
      {"abc", 2, ""},            // no room for the mark
      {std::string(5000, 'x'), 4096, std::string(4093, 'x') + "…"},
  };
  for (const auto& g : gevallen) {
    EXPECT_EQ(ingekort(g.tekst, g.max), g.uit) << g.tekst << " " << g.max;
    // Checks the bound apart from the expected text, so a row that itself expects too long a text
    // also fails.
    EXPECT_LE(ingekort(g.tekst, g.max).size(), g.max) << g.tekst;
  }
  EXPECT_EQ(ingekort(std::string(5000, 'x')).size(), kLangsteTekst);
}

TEST(DuurTekst, AlsInDeLog) {
  EXPECT_EQ(duurTekst(0s), "0s");
  EXPECT_EQ(duurTekst(10ms), "10ms");
  EXPECT_EQ(duurTekst(1500ms), "1.5s");
  EXPECT_EQ(duurTekst(30s), "30s");
  // Once a larger unit appears, the smaller ones are written even when they are zero.
  EXPECT_EQ(duurTekst(60s), "1m0s");
  EXPECT_EQ(duurTekst(std::chrono::minutes(90)), "1h30m0s");
  EXPECT_EQ(duurTekst(std::chrono::microseconds(1500)), "1.5ms");
}

}  // namespace
}  // namespace kavelo::wachtrij
