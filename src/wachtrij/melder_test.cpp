// Reporting job states to the test shop.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "instelling/schrijfveilig.h"
#include "kern/sein.h"
#include "wachtrij/klantmotor.h"
#include "wachtrij/opstelling_test.h"

namespace kavelo::wachtrij::proef {
namespace {

using proefwinkel::Eindpunt;
using proefwinkel::Storing;

class Melder : public WachtrijTest {
 protected:
  // Starts the queue with one job in the shop whose printer cannot be
  // reached: it stays open, "wacht" with that reason, and its state is
  // repeated at every heartbeat. Returns its number.
  std::int64_t StartMetWachtendeOpdracht(kern::Duur hartslag) {
    Config c = MaakConfig();
    c.Tijden.Hartslag = hartslag;
    printers->Zet(MaakPrinter("cups:Zebra"));
    stuurder->ZetReden("cups:Zebra", "Niet bereikbaar");
    Start(c);
    return InRij({.printer = "cups:Zebra", .formaat = "zpl"});
  }
};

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
  const std::int64_t id = StartMetWachtendeOpdracht(500ms);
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

// The shop's client with the answer of one report held back: the welke-th
// report of job id reaches the shop at once, but its answer reaches the
// reporter only after the shop offered the job again and the intake has
// handled that offer (it is polling for the next jobs by then).
class MeldingOpgehouden final : public Motor {
 public:
  MeldingOpgehouden(std::shared_ptr<Motor> echt, std::int64_t id, int welke)
      : echt_(std::move(echt)), id_(id), welke_(welke) {}

  kern::Uitkomst<std::vector<motor::Opdracht>> Opdrachten(const kern::Context& ctx, int wacht) override {
    {
      kern::OpSlot vast(mu_);
      if (aangeboden_) vrij_.Stuur();
    }
    auto antwoord = echt_->Opdrachten(ctx, wacht);
    if (antwoord) {
      kern::OpSlot vast(mu_);
      for (const auto& o : *antwoord) aangeboden_ = aangeboden_ || (houdt_ && o.ID == id_);
    }
    return antwoord;
  }
  kern::Uitkomst<std::string> Inhoud(const kern::Context& ctx, std::int64_t nummer, std::int64_t max) override {
    return echt_->Inhoud(ctx, nummer, max);
  }
  kern::Fout MeldStand(const kern::Context& ctx, std::int64_t nummer, std::string_view stand,
                       std::string_view melding) override {
    kern::Fout f = echt_->MeldStand(ctx, nummer, stand, melding);
    bool houd = false;
    {
      kern::OpSlot vast(mu_);
      houd = nummer == id_ && ++meldingen_ == welke_;
      houdt_ = houdt_ || houd;
    }
    if (houd) vrij_.Wacht(ctx);
    return f;
  }

  // The answer is being held.
  bool Houdt() const {
    kern::OpSlot vast(mu_);
    return houdt_;
  }

 private:
  const std::shared_ptr<Motor> echt_;
  const std::int64_t id_;
  const int welke_;
  mutable kern::Slot mu_;
  int meldingen_ KERN_BEWAAKT_DOOR(mu_) = 0;
  bool houdt_ KERN_BEWAAKT_DOOR(mu_) = false;
  bool aangeboden_ KERN_BEWAAKT_DOOR(mu_) = false;
  kern::Sein vrij_;
};

// The shop offers a job again while a report of it is on its way: the
// current state goes once more after that offer, whether the report on its
// way was the job's first (nothing accepted yet) or a later one, and then
// nothing more. When the shop re-used the number for a new job meanwhile,
// the answer about the old one does not count for the new one.
TEST_F(Melder, NieuwAanbodTijdensEenMelding) {
  const kern::Tijd gemaakt = kern::Tijd::VanUnix(1'790'000'000, 0, 3600);
  struct Geval {
    const char* naam;
    int welke;   // the report whose answer is held
    bool nieuw;  // the shop re-uses the number for a new job (and starts its list of reports again)
    std::vector<std::string> gemeld;
  };
  const Geval gevallen[] = {
      {"eerste melding", 1, false, {"bezig|", "bezig|"}},
      {"latere melding", 2, false, {"bezig|", "wacht|Niet bereikbaar", "wacht|Niet bereikbaar"}},
      {"nieuwe opdracht met dit nummer", 1, true, {"bezig|"}},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    Begin({});
    const std::int64_t id = 41;
    printers->Zet(MaakPrinter("cups:Zebra"));
    printers->ZetGeladen(false);  // the job stays "bezig" until the test changes it
    stuurder->ZetReden("cups:Zebra", "Niet bereikbaar");
    auto motor = std::make_shared<MeldingOpgehouden>(std::make_shared<KlantMotor>(klant), id, g.welke);
    Config c = MaakConfig();
    c.Motor = motor;
    Start(c);
    ASSERT_EQ(InRij({.printer = "cups:Zebra", .formaat = "zpl", .id = id, .gemaaktOp = gemaakt}), id);
    if (g.welke == 2) {
      ASSERT_TRUE(WachtTot([&] { return Record(id) && Record(id)->Gemeld == "bezig|"; }));
      printers->ZetGeladen(true);  // now it waits for its printer: a changed state
    }
    ASSERT_TRUE(WachtTot([&] { return motor->Houdt(); }));
    if (g.nieuw) {
      ASSERT_EQ(
          InRij(
              {.printer = "cups:Zebra", .formaat = "zpl", .id = id, .gemaaktOp = gemaakt.Plus(std::chrono::hours(1))}),
          id);
    } else {
      ASSERT_TRUE(winkel->BiedAan(id));
    }

    EXPECT_TRUE(winkel->WachtTot(5s, [&] { return Standen(id).size() >= g.gemeld.size(); }))
        << ::testing::PrintToString(Standen(id));
    std::this_thread::sleep_for(10 * SnelleTijden().Melden);
    EXPECT_EQ(Standen(id), g.gemeld);
    const char* regel = g.nieuw ? "een bekend nummer met een andere maaktijd" : "opdracht kwam opnieuw binnen";
    EXPECT_EQ(vanger->Met({regel, "id=41"}).size(), 1u);
    EXPECT_FALSE(Stop());
  }
}

// The stand reports of one job that reached the shop, with their answers.
std::vector<proefwinkel::Verzoek> MeldingenVan(const proefwinkel::Proefwinkel& w, std::int64_t id) {
  std::vector<proefwinkel::Verzoek> uit;
  const std::string doel = "/api/v1/kavelo/opdrachten/" + std::to_string(id) + "/stand";
  for (auto& v : w.Verzoeken(Eindpunt::Stand)) {
    if (v.doel == doel) uit.push_back(std::move(v));
  }
  return uit;
}

TEST_F(Melder, GeweigerdeMeldingEenKeerPerTik) {
  // A shop that refuses the state of one job: its validation says no (422),
  // or printing through the kavelo is off there (404 "module_uit").
  struct Geval {
    const char* naam;
    int status;
    std::string lichaam;
  };
  const Geval gevallen[] = {
      {"422", 422, proefwinkel::FoutLichaam("ongeldig_verzoek", "De stand klopt niet.")},
      {"module_uit", 404, proefwinkel::FoutLichaam("module_uit", "Printen via de kavelo staat uit.")},
  };
  // A tick well above the cost of a report and its journal write, so that
  // a report repeated at once stands out from one repeated at the tick.
  const kern::Duur tik = 250ms;
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    Begin({});
    printers->ZetGeladen(false);  // the job stays "bezig": nothing else changes it
    Config c = MaakConfig();
    c.Tijden.Melden = tik;
    Start(c);
    // The shop refuses from the first report on: the job was never accepted.
    const std::int64_t id = 41;
    winkel->VoegStoringToe(
        {.eindpunt = Eindpunt::Stand, .opdracht = id, .status = g.status, .lichaam = g.lichaam, .aantal = -1});
    ASSERT_EQ(InRij({.printer = "cups:Zebra", .formaat = "zpl", .id = id}), id);
    ASSERT_TRUE(WachtTot([&] { return !MeldingenVan(*winkel, id).empty(); }));
    const auto begin = kern::Klok::now();
    std::this_thread::sleep_for(1500ms);
    const auto duur = kern::Klok::now() - begin;
    const auto meldingen = MeldingenVan(*winkel, id);
    EXPECT_FALSE(Stop());

    for (const auto& m : meldingen) EXPECT_EQ(m.status, g.status);
    // One report per tick (and the one that started it), not a loop; the
    // log and the journal write as often, so they are bounded with it.
    const auto tikken = static_cast<std::size_t>(duur / tik);
    EXPECT_LE(meldingen.size(), tikken + 2);
    EXPECT_GE(meldingen.size(), 2u) << "the refused report is tried again at the next tick";
    EXPECT_LE(vanger->Met({"stand melden geweigerd"}).size(), tikken + 2);
    for (std::size_t i = 1; i < meldingen.size(); ++i) {
      EXPECT_GE(meldingen[i].op - meldingen[i - 1].op, tik - 5ms) << "melding " << i;
    }
  }
}

TEST_F(Melder, GeweigerdeNieuwereOpdrachtHoudtOudereNietTegen) {
  printers->Zet(MaakPrinter("cups:Zebra"));
  printers->ZetGeladen(false);
  Start();
  // Two jobs in one poll answer; the shop refuses every state of the newer
  // one, which every pass meets first.
  const std::int64_t oud = 41, nieuw = 42;
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand,
                          .opdracht = nieuw,
                          .status = 422,
                          .lichaam = proefwinkel::FoutLichaam("ongeldig_verzoek", "Nee."),
                          .aantal = -1});
  ASSERT_TRUE(winkel->ZetInRij(std::vector<proefwinkel::NieuweOpdracht>{
      {.printer = "cups:Zebra", .formaat = "zpl", .inhoud = InhoudVoor("zpl"), .id = oud},
      {.printer = "cups:Zebra", .formaat = "zpl", .inhoud = InhoudVoor("zpl"), .id = nieuw}}));
  ASSERT_TRUE(WachtTot([&] { return Record(oud) && Record(nieuw); }));
  printers->ZetGeladen(true);
  EXPECT_TRUE(winkel->WachtTot(5s, [&] { return LaatsteStand(oud, "geprint|"); }))
      << ::testing::PrintToString(Standen(oud));
  EXPECT_TRUE(WachtTot([&] { return IsKlaar(nieuw); }));
  EXPECT_FALSE(MeldingenVan(*winkel, nieuw).empty());
  EXPECT_TRUE(Standen(nieuw).empty()) << "the shop took none of its reports";
  EXPECT_FALSE(Stop());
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
  auto doel = [](std::int64_t id) { return "/api/v1/kavelo/opdrachten/" + std::to_string(id) + "/stand"; };
  // Each temporary failure ends its pass, and every pass starts with the
  // newest job: the three 503s are all for it. A refusal ends nothing: the
  // pass goes on with the older jobs, so the second refusal is the next
  // job's and the oldest is accepted; the refused two go at the next tick.
  const std::pair<std::int64_t, int> verwacht[] = {{ids[2], 503}, {ids[2], 503}, {ids[2], 503}, {ids[2], 400},
                                                   {ids[1], 400}, {ids[0], 204}, {ids[2], 204}, {ids[1], 204}};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(verzoeken[i].doel, doel(verwacht[i].first)) << i;
    EXPECT_EQ(verzoeken[i].status, verwacht[i].second) << i;
  }
  EXPECT_GE(verzoeken[6].op - verzoeken[3].op, SnelleTijden().Melden - 5ms) << "a refused report waits a tick";
  // With the back-off between the temporary failures.
  const Tijden t = SnelleTijden();
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_GE(verzoeken[i].op - verzoeken[i - 1].op, t.Terugval[i - 1]) << "na fout " << i;
  }
  EXPECT_EQ(vanger->Met({"stand melden lukt nu niet"}).size(), 3u);
  EXPECT_EQ(vanger->Met({"stand melden geweigerd", "De stand klopt niet."}).size(), 2u);
  for (auto id : ids) EXPECT_TRUE(WachtTot([&] { return Record(id) && Record(id)->Gemeld == "bezig|"; })) << id;
}

// A pass costs the records that may be due, not the journal. Beside the
// finished jobs of an earlier run whose states the shop accepted (the bulk
// of a warehouse's journal), a few finished ones that still have to be
// reported and one open job that the heartbeat repeats: the passes report
// all of those and copy nothing of the bulk out of the journal.
TEST_F(Melder, RondeKostWatOpenstaatNietHetHeleJournaal) {
  constexpr int kAfgehandeld = 3000;
  constexpr std::int64_t kEerste = 100000;
  const std::vector<std::int64_t> teMelden = {kEerste + 10, kEerste + 1500, kEerste + kAfgehandeld - 1};
  {
    std::string inhoud;
    for (std::int64_t id = kEerste; id < kEerste + kAfgehandeld; ++id) {
      Klus k;
      k.ID = id;
      k.Koppeling = koppeling;
      k.Printer = "cups:Zebra";
      k.Document = "Verzendlabel";
      k.Formaat = "zpl";
      k.Aantal = 1;
      k.Ontvangen = kern::Tijd::Nu();
      k.Stap = "klaar";
      k.Stand = "geprint";
      if (std::find(teMelden.begin(), teMelden.end(), id) == teMelden.end()) k.Gemeld = k.teMelden();
      k.Bijgewerkt = kern::Tijd::Nu();
      inhoud += *Regel(k);
    }
    journaal.reset();
    ASSERT_FALSE(instelling::SchrijfVeilig(map + "/opdrachten.jsonl", inhoud, 0600));
    auto j = OpenJournaal(map);
    ASSERT_TRUE(j) << j.error();
    journaal = std::shared_ptr<Journaal>(std::move(*j));
  }
  const std::int64_t id = StartMetWachtendeOpdracht(100ms);
  auto herhaald = [&] {
    std::size_t n = 0;
    for (const auto& s : winkel->Standen(id)) n += s.stand == "wacht" && s.melding == "Niet bereikbaar";
    return n;
  };
  // Resuming at the start reads every record once; what the passes cost
  // is counted from the first report of the open job on.
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return herhaald() >= 1; }));
  const std::size_t voor = journaal->Gekopieerd();
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return herhaald() >= 4; }));
  const std::size_t kosten = journaal->Gekopieerd() - voor;
  EXPECT_FALSE(Stop());

  // At least three passes (one per heartbeat); a pass that walked every
  // record would copy more than the bulk by itself.
  EXPECT_LT(kosten, static_cast<std::size_t>(kAfgehandeld)) << "records copied out of the journal";
  for (std::int64_t t : teMelden) EXPECT_FALSE(MeldingenVan(*winkel, t).empty()) << t;
  // Of the earlier run's jobs, the shop heard only of those not yet accepted.
  const std::string pad = "/api/v1/kavelo/opdrachten/";
  std::set<std::int64_t> gemeld;
  for (const auto& v : winkel->Verzoeken(Eindpunt::Stand)) {
    ASSERT_TRUE(v.doel.starts_with(pad)) << v.doel;
    if (const std::int64_t n = std::stoll(v.doel.substr(pad.size())); n >= kEerste) gemeld.insert(n);
  }
  EXPECT_EQ(gemeld, std::set<std::int64_t>(teMelden.begin(), teMelden.end()));
}

}  // namespace
}  // namespace kavelo::wachtrij::proef
