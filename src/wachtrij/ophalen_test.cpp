// Intake, restart, pause and connection state, against the test shop.
#include <gtest/gtest.h>

#include "kern/aanhalen.h"
#include "motor/fout.h"
#include "wachtrij/opstelling_test.h"

namespace kavelo::wachtrij::proef {
namespace {

using proefwinkel::Eindpunt;
using proefwinkel::NieuweOpdracht;
using proefwinkel::Storing;

class Ophalen : public WachtrijTest {};

TEST_F(Ophalen, OpNummerVolgorde) {
  printers->Zet(MaakPrinter("cups:Zebra"));
  std::vector<NieuweOpdracht> lijst;
  for (std::int64_t id : {7, 3, 5}) {
    lijst.push_back({.printer = "cups:Zebra",
                     .document = "Doc " + std::to_string(id),
                     .formaat = "zpl",
                     .inhoud = InhoudVoor("zpl"),
                     .id = id});
  }
  ASSERT_TRUE(winkel->ZetInRij(std::move(lijst)));
  Start();
  ASSERT_TRUE(WachtTot([&] { return IsKlaar(3) && IsKlaar(5) && IsKlaar(7); }));

  std::vector<std::string> ontvangen;
  for (const auto& r : vanger->Met({"opdracht ontvangen"})) ontvangen.push_back(r.substr(r.find(" id=") + 4, 1));
  EXPECT_EQ(ontvangen, (std::vector<std::string>{"3", "5", "7"}));
  std::vector<std::string> geprint;
  for (const auto& p : stuurder->Aangekomen()) geprint.push_back(p.document.Titel);
  EXPECT_EQ(geprint, (std::vector<std::string>{"Doc 3", "Doc 5", "Doc 7"}));
}

TEST_F(Ophalen, TweedeAanbod) {
  const kern::Tijd gemaakt = kern::Tijd::VanUnix(1'790'000'000, 0, 3600);
  struct Geval {
    const char* naam;
    std::optional<kern::Tijd> tweede;  // none: the same job offered again
    bool nieuw;
    // How the shop's list of reports for the job ends (re-queueing a
    // number in the test shop starts its list again; a "bezig" that
    // turned into "geprint" before the reporter looked is never sent).
    std::vector<std::string> staart;
  };
  const Geval gevallen[] = {
      {"zelfde maaktijd", std::nullopt, false, {"geprint|", "geprint|"}},
      {"geen maaktijd", kern::Tijd(), false, {"geprint|"}},
      {"andere maaktijd", gemaakt.Plus(std::chrono::hours(1)), true, {"geprint|"}},
  };
  auto endigtMet = [](const std::vector<std::string>& v, const std::vector<std::string>& staart) {
    return v.size() >= staart.size() && std::equal(staart.rbegin(), staart.rend(), v.rbegin());
  };
  printers->Zet(MaakPrinter("cups:Zebra"));
  Start();
  std::int64_t id = 40;
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    ++id;
    InRij({.printer = "cups:Zebra", .document = "Eerste", .formaat = "zpl", .id = id, .gemaaktOp = gemaakt});
    ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));
    const kern::Tijd eersteKeer = Record(id)->Ontvangen;

    if (g.tweede) {
      InRij({.printer = "cups:Zebra", .document = "Tweede", .formaat = "zpl", .id = id, .gemaaktOp = *g.tweede});
    } else {
      ASSERT_TRUE(winkel->BiedAan(id));
    }
    ASSERT_TRUE(winkel->WachtTot(10s, [&] {
      return endigtMet(Standen(id), g.staart) && IsKlaar(id) && (Record(id)->Ontvangen != eersteKeer) == g.nieuw;
    })) << ::testing::PrintToString(Standen(id));
    const auto gemeld = Standen(id);
    // Nothing but the final state after the first final state.
    auto eerste = std::find(gemeld.begin(), gemeld.end(), "geprint|");
    EXPECT_EQ(std::count(eerste, gemeld.end(), "geprint|"), gemeld.end() - eerste);
    if (!g.nieuw && g.tweede) {
      EXPECT_EQ(gemeld, g.staart);  // re-queued: only the report of the known state
    }
    if (g.nieuw) {
      EXPECT_EQ(vanger->Met({"een bekend nummer met een andere maaktijd", "id=" + std::to_string(id)}).size(), 1u);
    } else {
      EXPECT_EQ(vanger->Met({"opdracht kwam opnieuw binnen", "id=" + std::to_string(id)}).size(), 1u);
    }
  }
  int eerste = 0, tweede = 0;
  for (const auto& p : stuurder->Aangekomen()) (p.document.Titel == "Eerste" ? eerste : tweede)++;
  EXPECT_EQ(eerste, 3);  // every first offer printed once
  EXPECT_EQ(tweede, 1);  // only the re-used number printed again
}

TEST_F(Ophalen, HerstartInElkeStap) {
  // First run: the printer list is not loaded yet, so the jobs stay in
  // their rows as they came in.
  printers->ZetGeladen(false);
  Start();
  const std::int64_t versturen = InRij({.printer = "cups:Zebra", .document = "A", .formaat = "zpl"});
  const std::int64_t verstuurd = InRij({.printer = "cups:Zebra", .document = "B", .formaat = "zpl"});
  const std::int64_t wacht = InRij({.printer = "cups:Zebra", .document = "C", .formaat = "zpl"});
  const std::int64_t klaar = InRij({.printer = "cups:Zebra", .document = "D", .formaat = "zpl"});
  const std::int64_t oud = InRij({.printer = "cups:Zebra", .document = "E", .formaat = "zpl"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] {
    for (auto id : {versturen, verstuurd, wacht, klaar, oud}) {
      if (!LaatsteStand(id, "bezig|")) return false;
    }
    return true;
  }));
  EXPECT_FALSE(Stop());

  // As a crash in each step would have left them.
  auto zet = [&](std::int64_t id, auto wijzig) {
    Klus k = *Record(id);
    wijzig(k);
    ASSERT_FALSE(journaal->Zet(k));
  };
  zet(versturen, [](Klus& k) { k.Stap = "versturen"; });
  zet(verstuurd, [](Klus& k) {
    k.Stap = "verstuurd";
    k.Verzonden = {.Route = "ipp", .Job = 77};
  });
  zet(wacht, [](Klus& k) {
    k.Stap = "wacht";
    k.Stand = "wacht";
    k.Melding = "Niet bereikbaar";
  });
  zet(klaar, [](Klus& k) {
    k.Stap = "klaar";
    k.Stand = "geprint";
    k.Gemeld = "geprint|";
    k.GemeldOp = kern::Tijd::Nu();
  });
  zet(oud, [](Klus& k) {
    k.Stap = "verstuurd";
    k.Verzonden = {.Route = "ipp", .Job = 78};
    k.Ontvangen = kern::Tijd::Nu().Plus(-std::chrono::hours(24 * 8));
  });
  stuurder->ZetVolgFout(78, kern::Fout::Nieuw("de printer antwoordt niet"));
  const std::size_t klaarGemeld = winkel->Standen(klaar).size();

  printers->Zet(MaakPrinter("cups:Zebra"));
  printers->ZetGeladen(true);
  Start();
  const std::string herstart =
      "fout|De kavelo stopte tijdens het versturen. Kijk of het uit de printer kwam; zo niet, print het opnieuw.";
  ASSERT_TRUE(winkel->WachtTot(10s, [&] {
    return LaatsteStand(versturen, herstart) && LaatsteStand(verstuurd, "geprint|") &&
           LaatsteStand(wacht, "geprint|") && LaatsteStand(oud, "fout|Na een week nog niet geprint.");
  }));
  EXPECT_EQ(stuurder->VolgVragen(77), 1);
  EXPECT_EQ(stuurder->VolgVragen(78), 1);
  std::vector<std::string> geprint;
  for (const auto& p : stuurder->Aangekomen()) geprint.push_back(p.document.Titel);
  EXPECT_EQ(geprint, std::vector<std::string>{"C"});  // A is never sent again, B and E are only followed

  // A finished job whose state was accepted is not reported after a restart.
  std::this_thread::sleep_for(10 * SnelleTijden().Melden);
  EXPECT_EQ(winkel->Standen(klaar).size(), klaarGemeld);
}

TEST_F(Ophalen, TeLangeTekstenWordenIngekortEnNietVergeten) {
  // A title of 1.1 MiB: longer than one journal line may be.
  std::string titel;
  while (titel.size() < (1100u << 10)) titel += "Pakbon é ";
  printers->Zet(MaakPrinter("cups:Zebra"));
  Start();
  const std::int64_t id =
      InRij({.printer = "cups:Zebra", .document = titel, .formaat = "zpl", .door = titel.substr(0, 6000)});
  ASSERT_TRUE(winkel->WachtTot(20s, [&] { return LaatsteStand(id, "geprint|"); }));
  EXPECT_FALSE(Stop());
  ASSERT_EQ(stuurder->Aangekomen().size(), 1u);

  // Still there after opening the journal again, with the texts cut on a
  // character boundary.
  journaal.reset();
  auto j = OpenJournaal(map);
  ASSERT_TRUE(j) << j.error();
  journaal = std::shared_ptr<Journaal>(std::move(*j));
  const auto k = Record(id);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Stand, "geprint");
  for (const std::string& tekst : {k->Document, k->Door}) {
    EXPECT_LE(tekst.size(), 4096u);
    EXPECT_GT(tekst.size(), 4000u);
    EXPECT_TRUE(tekst.ends_with("…"));
    EXPECT_TRUE(titel.starts_with(tekst.substr(0, tekst.size() - std::string_view("…").size())));
    EXPECT_TRUE(kern::Drukbaar(tekst)) << "still UTF-8";
  }
  // Offered again, it is known and not printed twice, and its state goes to
  // the shop once more. The stopped queue's long poll is held in the shop
  // until its wait is over and would take the offer with it.
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Wachtend() == 0; }));
  const std::size_t gemeld = Standen(id).size();
  ASSERT_TRUE(winkel->BiedAan(id));
  Start();
  ASSERT_TRUE(winkel->WachtTot(20s, [&] { return Standen(id).size() > gemeld && LaatsteStand(id, "geprint|"); }))
      << ::testing::PrintToString(Standen(id)) << " " << ::testing::PrintToString(vanger->Regels()).substr(0, 3000);
  EXPECT_FALSE(Stop());
  EXPECT_EQ(stuurder->Aangekomen().size(), 1u);
}

TEST_F(Ophalen, HerstartPrintInVolgordeVanAankomst) {
  printers->ZetGeladen(false);
  Start();
  std::vector<std::int64_t> ids;
  for (const char* titel : {"1", "2", "3"}) {
    ids.push_back(InRij({.printer = "cups:Zebra", .document = titel, .formaat = "zpl"}));
    ASSERT_TRUE(WachtTot([&] { return Record(ids.back()).has_value(); }));
  }
  EXPECT_FALSE(Stop());

  printers->Zet(MaakPrinter("cups:Zebra"));
  printers->ZetGeladen(true);
  Start();
  ASSERT_TRUE(WachtTot([&] { return stuurder->Aangekomen().size() == 3; }));
  std::vector<std::string> titels;
  for (const auto& p : stuurder->Aangekomen()) titels.push_back(p.document.Titel);
  EXPECT_EQ(titels, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(Stop());
}

TEST_F(Ophalen, PauzeEnVerderGaan) {
  printers->Zet(MaakPrinter("cups:Zebra"));
  printers->Zet(MaakPrinter("cups:Bon", "escpos"));
  Start();
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Wachtend() == 1; }));

  q->Pauzeer(true);
  EXPECT_TRUE(q->Gepauzeerd());
  EXPECT_EQ(q->Verbinding().Stand, "gepauzeerd");
  // The poll already on its way brings the job in during the pause.
  const std::int64_t id = InRij({.printer = "cups:Zebra", .formaat = "zpl"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "wacht|Gepauzeerd op deze computer"); }));
  EXPECT_EQ(Standen(id).front(), "wacht|Gepauzeerd op deze computer");  // as it was journalled
  ASSERT_TRUE(WachtTot([&] { return Stap(id) == "wacht"; }));

  // A local job is not held by the pause.
  auto proef = q->Proefafdruk("cups:Bon");
  ASSERT_TRUE(proef) << proef.error();
  ASSERT_TRUE(WachtTot([&] { return journaal->Klus(proef->Sleutel())->Klaar(); }));
  EXPECT_EQ(journaal->Klus(proef->Sleutel())->Stand, "geprint");

  const std::size_t polls = winkel->Verzoeken(Eindpunt::Opdrachten).size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(winkel->Verzoeken(Eindpunt::Opdrachten).size(), polls);  // no polling while paused
  EXPECT_EQ(Record(id)->Stap, "wacht");
  EXPECT_EQ(stuurder->Aangekomen().size(), 1u);  // only the test print

  q->Pauzeer(false);
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));
  ASSERT_TRUE(WachtTot([&] { return q->Verbinding().Stand == "verbonden"; }));
  // (The poll that brought the job in said "verbonden" for a moment.)
  auto v = Verbindingen();
  auto na = std::find(v.rbegin(), v.rend(), "gepauzeerd");
  ASSERT_NE(na, v.rend());
  EXPECT_EQ(std::vector<std::string>(std::prev(na.base()), v.end()),
            (std::vector<std::string>{"gepauzeerd", "verbinden", "verbonden"}));
}

TEST_F(Ophalen, TerugvalEnRetryAfter) {
  // Faults take the polls in this order; a job in the shop makes the good
  // poll between them answer at once.
  const proefwinkel::Storing goed{.eindpunt = Eindpunt::Opdrachten, .soort = Storing::Soort::Vertraging, .aantal = 1};
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .status = 503, .aantal = 3});
  winkel->VoegStoringToe(goed);
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .status = 502, .aantal = 1});
  winkel->VoegStoringToe(goed);
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .status = 429, .retryAfter = "90", .aantal = 1});
  printers->ZetGeladen(false);
  InRij({.printer = "cups:Zebra", .formaat = "zpl"});
  Start();
  ASSERT_TRUE(WachtTot([&] { return vanger->Met({"opdrachten ophalen lukt niet"}).size() >= 5; }));

  std::vector<std::string> pauzes, teksten;
  for (const auto& r : vanger->Met({"opdrachten ophalen lukt niet"})) {
    std::string p = r.substr(r.find("\"opnieuw over\"=") + 15);
    while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
    pauzes.push_back(p);
  }
  // 1, 2, 5 steps of the table; after a success from the start again; the
  // shop's 90 seconds capped at a minute.
  EXPECT_EQ(pauzes, (std::vector<std::string>{"10ms", "20ms", "50ms", "10ms", "1m0s"}));
  EXPECT_EQ(q->Verbinding().Stand, "geen");
  // A sentence for the user; the shop's status is in the log.
  EXPECT_EQ(q->Verbinding().Tekst, "De winkel heeft het even te druk, of een storing.");
  auto v = Verbindingen();
  EXPECT_EQ(v, (std::vector<std::string>{"geen", "verbonden", "geen", "verbonden", "geen"}));
  // The minute of waiting is cut short by the stop.
  EXPECT_FALSE(Stop());
}

TEST_F(Ophalen, ModuleUitEnOnleesbaarAntwoord) {
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten,
                          .status = 404,
                          .lichaam = proefwinkel::FoutLichaam("module_uit", "Printen via de kavelo staat uit."),
                          .aantal = 2});
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .soort = Storing::Soort::KapotteJson, .aantal = 1});
  printers->Zet(MaakPrinter("cups:Zebra"));
  Start();
  const std::int64_t id = InRij({.printer = "cups:Zebra", .formaat = "zpl"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));

  EXPECT_EQ(Verbindingen(), (std::vector<std::string>{"module_uit", "geen", "verbonden"}));
  // Module off is not a failure of the link: no back-off is logged for it.
  auto regels = vanger->Met({"opdrachten ophalen lukt niet"});
  ASSERT_EQ(regels.size(), 1u);
  EXPECT_NE(regels[0].find("de winkel gaf een antwoord dat de kavelo niet kan lezen"), std::string::npos);
}

TEST_F(Ophalen, OngeldigNummerOvergeslagen) {
  // A shop that answers nonsense: numbers the shop never gives.
  auto opdracht = [](int id) {
    return kern::Json{{"id", id},
                      {"printer", "cups:Zebra"},
                      {"document", "X"},
                      {"soort", ""},
                      {"formaat", "zpl"},
                      {"papier", ""},
                      {"grootte", 0},
                      {"aantal", 1},
                      {"gemaakt_op", "2026-01-01T00:00:00Z"},
                      {"door", ""}};
  };
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten,
                          .status = 200,
                          .lichaam = kern::SchrijfJson({{"opdrachten", {opdracht(-5), opdracht(0)}}}),
                          .aantal = 1});
  printers->Zet(MaakPrinter("cups:Zebra"));
  Start();
  ASSERT_TRUE(WachtTot([&] { return vanger->Met({"opdracht met een ongeldig nummer"}).size() == 2; }));
  const std::int64_t goed = InRij({.printer = "cups:Zebra", .formaat = "zpl", .id = 8});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(goed, "geprint|"); }));
  EXPECT_FALSE(Record(-5));
  EXPECT_FALSE(Record(0));
  EXPECT_EQ(vanger->Met({"opdracht met een ongeldig nummer; overgeslagen", "id=-5"}).size(), 1u);
  EXPECT_EQ(stuurder->Aangekomen().size(), 1u);
}

TEST_F(Ophalen, KoppelingWegBijElkeVraag) {
  struct Geval {
    Eindpunt eindpunt;
    bool metOpdracht;
  };
  const Geval gevallen[] = {{Eindpunt::Opdrachten, false}, {Eindpunt::Inhoud, true}, {Eindpunt::Stand, true}};
  for (const auto& g : gevallen) {
    SCOPED_TRACE(std::string(proefwinkel::NaamVan(g.eindpunt)));
    Begin({});
    printers->Zet(MaakPrinter("cups:Zebra"));
    winkel->VoegStoringToe({.eindpunt = g.eindpunt,
                            .status = 401,
                            .lichaam = proefwinkel::FoutLichaam("kavelo_ontkoppeld", "Deze computer is losgekoppeld."),
                            .aantal = -1});
    Start();
    std::int64_t id = 0;
    if (g.metOpdracht) id = InRij({.printer = "cups:Zebra", .formaat = "zpl"});

    kern::Fout f = Uitkomst();
    EXPECT_EQ(f.Tekst(), "de winkel kent deze computer niet meer: koppel hem opnieuw: Deze computer is losgekoppeld.");
    EXPECT_TRUE(f.Is(FoutWeg()));
    const motor::Fout* m = motor::AlsFout(f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Code, "kavelo_ontkoppeld");
    EXPECT_EQ(q->Verbinding().Stand, "koppeling_weg");
    EXPECT_EQ(q->Verbinding().Tekst, "Deze computer is losgekoppeld.");
    if (g.eindpunt == Eindpunt::Inhoud) {
      // Kept as it was for the next start; nothing printed.
      EXPECT_FALSE(Record(id)->Klaar());
      EXPECT_TRUE(stuurder->Aangekomen().empty());
    }
    auto proef = q->Proefafdruk("cups:Zebra");
    ASSERT_FALSE(proef);
    EXPECT_EQ(proef.error().Tekst(), "de kavelo is niet verbonden met een winkel");
  }
}

TEST_F(Ophalen, GepauzeerdBeginnenEnBereikt) {
  {
    auto nieuw = Nieuw(MaakConfig());
    EXPECT_EQ(nieuw->Verbinding().Stand, "verbinden");
    nieuw->Bereikt();  // the printer report reached the shop
    EXPECT_EQ(nieuw->Verbinding().Stand, "verbonden");
  }
  Config c = MaakConfig();
  c.Gepauzeerd = true;
  Start(c);
  ASSERT_TRUE(WachtTot([&] { return q->Verbinding().Stand == "gepauzeerd"; }));
  q->Bereikt();  // only "verbinden" turns into "verbonden"
  EXPECT_EQ(q->Verbinding().Stand, "gepauzeerd");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(winkel->Verzoeken(Eindpunt::Opdrachten).empty());

  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .status = 503, .aantal = -1});
  q->Pauzeer(false);
  ASSERT_TRUE(WachtTot([&] { return q->Verbinding().Stand == "geen"; }));
  q->Bereikt();
  EXPECT_EQ(q->Verbinding().Stand, "geen");
  EXPECT_EQ(Verbindingen(), (std::vector<std::string>{"gepauzeerd", "verbinden", "geen"}));
}

TEST_F(Ophalen, HervatAlleenDezeKoppeling) {
  auto record = [&](std::int64_t id, std::string k) {
    Klus r;
    r.ID = id;
    r.Koppeling = std::move(k);
    r.Printer = "cups:Zebra";
    r.Document = "Hervat " + std::to_string(id);
    r.Formaat = "proef";
    r.Aantal = 1;
    r.Ontvangen = kern::Tijd::Nu();
    r.Stap = "ontvangen";
    r.Stand = "bezig";
    EXPECT_FALSE(journaal->Zet(r));
    return r.Sleutel();
  };
  const std::string oudEigen = record(-5, "");
  const std::string ander = record(-6, "https://andere.winkel#3#2026-01-01T00:00:00Z");
  const std::string eigen = record(-7, koppeling);
  printers->Zet(MaakPrinter("cups:Zebra"));
  for (bool oudeEigen : {false, true}) {
    SCOPED_TRACE(oudeEigen);
    Config c = MaakConfig();
    c.OudeEigen = oudeEigen;
    Start(c);
    ASSERT_TRUE(WachtTot([&] { return journaal->Klus(eigen)->Klaar(); }));
    if (oudeEigen) {
      ASSERT_TRUE(WachtTot([&] { return journaal->Klus(oudEigen)->Klaar(); }));
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(journaal->Klus(oudEigen)->Klaar(), oudeEigen);
    EXPECT_FALSE(journaal->Klus(ander)->Klaar());
    EXPECT_FALSE(Stop());
  }
  EXPECT_EQ(stuurder->Aangekomen().size(), 2u);
}

}  // namespace
}  // namespace kavelo::wachtrij::proef
