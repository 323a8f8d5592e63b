// Reporting job states to the test shop.
#include <gtest/gtest.h>

#include "wachtrij/opstelling_test.h"

namespace kavelo::wachtrij::proef {
namespace {

using proefwinkel::Eindpunt;
using proefwinkel::Storing;

class Melder : public WachtrijTest {};

TEST_F(Melder, WinkelSluitEenWachtendeOpdracht) {
  struct Geval {
    const char* naam;
    bool vergeten;  // the shop forgets it (404) instead of closing it (409)
    std::string code;
  };
  const Geval gevallen[] = {{"al_klaar", false, "al_klaar"}, {"opdracht_onbekend", true, "opdracht_onbekend"}};
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    Begin({});
    printers->Zet(MaakPrinter("cups:Zebra"));
    stuurder->ZetReden("cups:Zebra", "Niet bereikbaar");
    Start();
    const std::int64_t id = InRij({.printer = "cups:Zebra", .formaat = "zpl"});
    ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "wacht|Niet bereikbaar"); }));

    ASSERT_TRUE(g.vergeten ? winkel->Vergeet(id) : winkel->Sluit(id));
    stuurder->ZetReden("cups:Zebra", "Klep open");  // a change to report
    ASSERT_TRUE(WachtTot([&] { return IsKlaar(id); }));
    const Klus k = *Record(id);
    EXPECT_EQ(k.Stand, "fout");
    EXPECT_EQ(k.Melding, "Al afgehandeld in Morvan; niet geprint.");
    EXPECT_TRUE(k.Gesloten);
    EXPECT_TRUE(stuurder->Aangekomen().empty());
    EXPECT_EQ(vanger->Met({"de motor neemt geen stand meer aan voor deze opdracht", "code=" + g.code}).size(), 1u);

    // Nothing more goes to the shop for it.
    const std::size_t meldingen = winkel->Verzoeken(Eindpunt::Stand).size();
    std::this_thread::sleep_for(10 * SnelleTijden().Melden);
    EXPECT_EQ(winkel->Verzoeken(Eindpunt::Stand).size(), meldingen);
    EXPECT_FALSE(Stop());
  }
}

TEST_F(Melder, Hartslag) {
  Config c = MaakConfig();
  c.Tijden.Hartslag = 500ms;
  printers->Zet(MaakPrinter("cups:Zebra"));
  stuurder->ZetReden("cups:Zebra", "Niet bereikbaar");
  Start(c);
  const std::int64_t id = InRij({.printer = "cups:Zebra", .formaat = "zpl"});
  auto herhaald = [&] {
    std::vector<proefwinkel::StandMelding> uit;
    for (const auto& s : winkel->Standen(id)) {
      if (s.stand == "wacht" && s.melding == "Niet bereikbaar") uit.push_back(s);
    }
    return uit;
  };
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return herhaald().size() >= 3; }));
  const auto h = herhaald();
  for (std::size_t i = 1; i < h.size(); ++i) {
    EXPECT_GE(h[i].op - h[i - 1].op, 500ms) << "herhaling " << i;
  }

  // A finished job whose state was accepted is not repeated.
  stuurder->ZetReden("cups:Zebra", "");
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));
  const std::size_t n = winkel->Standen(id).size();
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(winkel->Standen(id).size(), n);
}

TEST_F(Melder, SnelleStappenAlleenDeLaatste) {
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  stuurder->ZetRoute("cups:Laser", "ipp");
  stuurder->ZetMetJob("cups:Laser", true);
  const std::int64_t job = stuurder->LaatsteJob() + 1;
  stuurder->ZetVolg(job, {"wacht", "Papier op"});
  // The first report takes its time; meanwhile the job goes through
  // "versturen" and "wacht" to "geprint".
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand, .soort = Storing::Soort::Vertraging, .vertraging = 1500ms});
  Start();
  const std::int64_t id = InRij({.printer = "cups:Laser", .formaat = "pdf"});
  ASSERT_TRUE(WachtTot([&] {
    for (const auto& k : Geschiedenis(id)) {
      if (k.Melding == "Papier op") return true;
    }
    return false;
  }));
  stuurder->ZetVolg(job, {"geprint", ""});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));
  // The state that was current when the slow first report set off (on a
  // busy machine the job may already wait for paper by then), and then only
  // the last one: the steps in between are never sent.
  const auto gemeld = Standen(id);
  ASSERT_EQ(gemeld.size(), 2u) << ::testing::PrintToString(gemeld);
  EXPECT_TRUE(gemeld[0] == "bezig|" || gemeld[0] == "wacht|Papier op") << gemeld[0];
  EXPECT_EQ(gemeld[1], "geprint|");
}

TEST_F(Melder, TijdelijkEnGeweigerd) {
  // Three jobs that wait for their printer list; after a restart all three
  // are due at once.
  printers->ZetGeladen(false);
  Start();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(InRij({.printer = "cups:Zebra", .formaat = "zpl"}));
  ASSERT_TRUE(winkel->WachtTot(10s, [&] {
    for (auto id : ids) {
      if (!LaatsteStand(id, "bezig|")) return false;
    }
    return true;
  }));
  EXPECT_FALSE(Stop());
  for (auto id : ids) {
    Klus k = *Record(id);
    k.Gemeld.clear();
    ASSERT_FALSE(journaal->Zet(k));
  }
  const std::size_t voor = winkel->Verzoeken(Eindpunt::Stand).size();
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand, .status = 503, .aantal = 3});
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand,
                          .status = 400,
                          .lichaam = proefwinkel::FoutLichaam("ongeldig_verzoek", "De stand klopt niet."),
                          .aantal = 2});
  Start();
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Verzoeken(Eindpunt::Stand).size() >= voor + 8; }));

  auto verzoeken = winkel->Verzoeken(Eindpunt::Stand);
  verzoeken.erase(verzoeken.begin(), verzoeken.begin() + static_cast<std::ptrdiff_t>(voor));
  // Each failed report ends its pass, and every pass starts with the
  // newest job: the five failures are all for it, then all three go.
  const std::string nieuwste = "/api/v1/kavelo/opdrachten/" + std::to_string(ids[2]) + "/stand";
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(verzoeken[i].doel, nieuwste) << i;
  for (std::size_t i = 0; i < 5; ++i) EXPECT_GE(verzoeken[i].status, 400) << i;
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(verzoeken[i].status, 204) << i;
  // With the back-off between the temporary failures.
  const Tijden t = SnelleTijden();
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_GE(verzoeken[i].op - verzoeken[i - 1].op, t.Terugval[i - 1]) << "na fout " << i;
  }
  EXPECT_EQ(vanger->Met({"stand melden lukt nu niet"}).size(), 3u);
  EXPECT_EQ(vanger->Met({"stand melden geweigerd", "De stand klopt niet."}).size(), 2u);
  for (auto id : ids) EXPECT_TRUE(WachtTot([&] { return Record(id) && Record(id)->Gemeld == "bezig|"; })) << id;
}

}  // namespace
}  // namespace kavelo::wachtrij::proef
