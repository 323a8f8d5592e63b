// Processing, following and test prints, against the test shop.
#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "wachtrij/opstelling_test.h"

namespace kavelo::wachtrij::proef {
namespace {

using proefwinkel::Eindpunt;
using proefwinkel::NieuweOpdracht;

class Verwerk : public WachtrijTest {};

const std::string kNietHier = "fout|Deze printer staat niet (meer) op deze computer.";

TEST_F(Verwerk, SlechteInvoerHoudtAndereRijenNietOp) {
  // One printer that never answers holds its own row only.
  printers->Zet(MaakPrinter("cups:Dicht"));
  stuurder->ZetReden("cups:Dicht", "Niet bereikbaar");
  printers->Zet(MaakPrinter("cups:Zebra"));
  printers->Zet(MaakPrinter("cups:Kapot"));
  stuurder->ZetMaakFout("cups:Kapot", Weiger("Dit label past niet op de rol."));
  struct Geval {
    NieuweOpdracht o;
    std::string eind;  // the state the shop is told last
    int exemplaren;    // copies handed over; 0: nothing handed over
  };
  std::vector<Geval> gevallen = {
      {{.printer = "cups:Dicht", .formaat = "zpl"}, "wacht|Niet bereikbaar", 0},
      {{.printer = "cups:Nergens", .formaat = "zpl"}, kNietHier, 0},
      {{.printer = "cups:Zebra", .formaat = "pdf", .inhoud = InhoudVoor("png")}, "fout|Het document is geen pdf.", 0},
      {{.printer = "cups:Zebra", .formaat = "tiff", .inhoud = "II*"},
       "fout|Een document in formaat \"tiff\" kan de kavelo niet printen.",
       0},
      {{.printer = "cups:Zebra", .formaat = "zpl", .aantal = 101},
       "fout|Meer dan 100 exemplaren in één keer kan niet.",
       0},
      {{.printer = "cups:Zebra", .formaat = "zpl", .aantal = 100}, "geprint|", 100},
      {{.printer = "cups:Zebra", .formaat = "zpl", .aantal = 0}, "geprint|", 1},
      {{.printer = "cups:Kapot", .formaat = "zpl"}, "fout|Dit label past niet op de rol.", 0},
  };
  std::vector<NieuweOpdracht> lijst;
  for (auto& g : gevallen) {
    if (!g.o.inhoud || g.o.inhoud->empty()) g.o.inhoud = InhoudVoor(g.o.formaat);
    g.o.document = "Doc " + std::to_string(lijst.size());
    lijst.push_back(g.o);
  }
  auto ids = winkel->ZetInRij(lijst);
  ASSERT_TRUE(ids);
  Start();
  ASSERT_TRUE(winkel->WachtTot(10s, [&] {
    for (std::size_t i = 0; i < gevallen.size(); ++i) {
      if (!LaatsteStand((*ids)[i], gevallen[i].eind)) return false;
    }
    return true;
  }));
  for (std::size_t i = 0; i < gevallen.size(); ++i) {
    SCOPED_TRACE(gevallen[i].eind);
    const std::int64_t id = (*ids)[i];
    EXPECT_EQ(Record(id)->Klaar(), gevallen[i].eind != "wacht|Niet bereikbaar");
    int exemplaren = 0;
    for (const auto& p : stuurder->Aangekomen()) {
      if (p.document.Titel == Record(id)->Document && p.printer == Record(id)->Printer) {
        exemplaren += p.document.Aantal;
      }
    }
    EXPECT_EQ(exemplaren, gevallen[i].exemplaren);
  }
  EXPECT_EQ(stuurder->Aangekomen().size(), 2u);
}

TEST_F(Verwerk, PrinterPasNaHetZoekenInDeLijst) {
  printers->ZetGeladen(false);
  Start();
  const std::int64_t later = InRij({.printer = "cups:Later", .formaat = "zpl"});
  const std::int64_t nooit = InRij({.printer = "cups:Nooit", .formaat = "zpl"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(later, "bezig|") && LaatsteStand(nooit, "bezig|"); }));
  std::this_thread::sleep_for(300ms);  // a few looks at the list that is not there yet
  EXPECT_FALSE(IsKlaar(later));
  printers->Zet(MaakPrinter("cups:Later"));
  printers->ZetGeladen(true);
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(later, "geprint|") && LaatsteStand(nooit, kNietHier); }));
}

TEST_F(Verwerk, Inhoud) {
  struct Geval {
    const char* naam;
    std::optional<proefwinkel::Storing> storing;
    std::string inhoud;
    std::optional<std::int64_t> grootte;
    int gehaald;
    std::string eind;
  };
  const std::string pdf = InhoudVoor("pdf") + std::string(999 - InhoudVoor("pdf").size(), 'x');
  const Geval gevallen[] = {
      {"999 van 1000 bytes", std::nullopt, pdf, 1000, 4, "fout|Het document kwam niet heel aan."},
      {"grootte niet gegeven", std::nullopt, pdf, 0, 1,
       "geprint|Naar de printer gestuurd. Deze printer meldt niet of het eruit kwam."},
      {"even weg", proefwinkel::Storing{.eindpunt = Eindpunt::Inhoud, .status = 503, .aantal = 2}, pdf, std::nullopt, 3,
       "geprint|Naar de printer gestuurd. Deze printer meldt niet of het eruit kwam."},
      {"verbinding verbroken",
       proefwinkel::Storing{.eindpunt = Eindpunt::Inhoud, .soort = proefwinkel::Storing::Soort::Verbreek, .aantal = 1},
       pdf, std::nullopt, 2, "geprint|Naar de printer gestuurd. Deze printer meldt niet of het eruit kwam."},
      {"weigert", proefwinkel::Storing{.eindpunt = Eindpunt::Inhoud, .status = 500, .aantal = 1}, pdf, std::nullopt, 1,
       "fout|Het document ophalen lukte niet. De winkel heeft het even te druk, of een storing."},
      {"onbekend",
       proefwinkel::Storing{.eindpunt = Eindpunt::Inhoud,
                            .status = 404,
                            .lichaam = proefwinkel::FoutLichaam("opdracht_onbekend"),
                            .aantal = 1},
       pdf, std::nullopt, 1, "fout|De winkel kent dit document niet meer."},
  };
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  Start();
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    if (g.storing) winkel->VoegStoringToe(*g.storing);
    const std::int64_t id =
        InRij({.printer = "cups:Laser", .formaat = "pdf", .inhoud = g.inhoud, .grootte = g.grootte});
    ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, g.eind); }))
        << ::testing::PrintToString(Standen(id));
    // Every request for the content, also those a fault answered.
    int gehaald = 0;
    for (const auto& v : winkel->Verzoeken(Eindpunt::Inhoud))
      gehaald += v.doel.find("/" + std::to_string(id) + "/") != std::string::npos;
    EXPECT_EQ(gehaald, g.gehaald);
    // What the shop answered in its own words is for the log only.
    if (g.eind.find("ophalen lukte niet") != std::string::npos) {
      EXPECT_FALSE(vanger->Met({"printen mislukt", "500 Internal Server Error"}).empty());
    }
    winkel->WisStoringen();
  }
}

// The preview of what the output layer drew goes to the store under the
// job's key; a job whose document went as it was has none.
TEST_F(Verwerk, HetVoorbeeldGaatNaarDeOpslagOnderDeSleutelVanDeOpdracht) {
  std::vector<std::uint8_t> punten(62 * 29, 0xAA);
  auto plaatje = std::make_shared<const voorbeeld::Plaatje>(voorbeeld::Verklein(496, 29, punten, 203));
  printers->Zet(MaakPrinter("cups:Zebra"));
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  stuurder->ZetVoorbeeld("cups:Zebra", plaatje);
  Config c = MaakConfig();
  c.Voorbeelden = std::make_shared<voorbeeld::Opslag>(map + "/voorbeelden", voorbeeld::Opties{});
  Start(c);
  const std::int64_t label = InRij({.printer = "cups:Zebra", .formaat = "zpl", .inhoud = InhoudVoor("zpl")});
  const std::int64_t factuur = InRij({.printer = "cups:Laser", .formaat = "pdf", .inhoud = InhoudVoor("pdf")});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return IsKlaar(label) && IsKlaar(factuur); }));
  ASSERT_TRUE(c.Voorbeelden->WachtTotBewaard(10s));
  EXPECT_EQ(c.Voorbeelden->MaatVoor(Sleutel(label)), (voorbeeld::Maat{62, 4}));
  EXPECT_EQ(*c.Voorbeelden->Lees(Sleutel(label)), *voorbeeld::PNG(*plaatje));
  EXPECT_EQ(c.Voorbeelden->MaatVoor(Sleutel(factuur)), std::nullopt);
}

TEST_F(Verwerk, NietAangekomenPerRoute) {
  const kern::Fout geweigerd = NietAangekomen("De Mac neemt de opdracht nu niet aan",
                                              kern::Fout::Nieuw("de Mac nam de opdracht niet aan: not accepting"))
                                   .Waarde();
  const kern::Fout onbereikbaar =
      NietAangekomen("Niet bereikbaar", kern::Fout::Nieuw("de printer op 10.0.0.9:9100 is niet bereikbaar")).Waarde();
  struct Geval {
    Route route;
    kern::Fout fout;
    int fouten;  // < 0: every hand-over
    std::size_t pogingen;
    std::string eind;
  };
  const Geval gevallen[] = {
      {"lp", geweigerd, -1, 6, "fout|Printen lukte niet: de Mac neemt de opdracht nu niet aan."},
      {"lp-ruw", geweigerd, 5, 6, "geprint|"},
      {"tcp", onbereikbaar, 8, 9, "geprint|"},
      {"ipp", onbereikbaar, 8, 9, "geprint|"},
      {"tcp", kern::Fout::Nieuw("versturen naar 10.0.0.9:9100 brak af: reset"), 1, 1, "fout|Printen lukte niet."},
  };
  Start();
  int n = 0;
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.route + " " + std::to_string(g.fouten));
    const std::string printer = "cups:P" + std::to_string(++n);
    printers->Zet(MaakPrinter(printer));
    stuurder->ZetRoute(printer, g.route);
    stuurder->ZetFouten(printer, g.fouten, g.fout);
    const std::int64_t id = InRij({.printer = printer, .formaat = "zpl"});
    ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, g.eind); }))
        << ::testing::PrintToString(Standen(id));

    std::vector<Poging> pogingen;
    for (const auto& p : stuurder->Pogingen()) {
      if (p.printer == printer) pogingen.push_back(p);
    }
    ASSERT_EQ(pogingen.size(), g.pogingen);
    // Between tries the job waits at least as long as the schedule says.
    const Tijden t = SnelleTijden();
    for (std::size_t i = 1; i < pogingen.size(); ++i) {
      const kern::Duur minstens = g.route.starts_with("lp") ? t.Geweigerd[i - 1] : t.Opnieuw;
      EXPECT_GE(pogingen[i].op - pogingen[i - 1].op, minstens) << "poging " << i;
    }
    // The shop and the user get the sentence; the technical account of the
    // last try is in the log.
    const std::string woorden =
        g.fout.Als<NietAangekomen>() ? g.fout.Als<NietAangekomen>()->Err.Tekst() : g.fout.Tekst();
    EXPECT_FALSE(vanger->Met({woorden}).empty()) << woorden;
    // While it waited, the job showed the reason.
    if (g.fouten != 1) {
      bool reden = false;
      for (const auto& k : Geschiedenis(id))
        reden = reden || (k.Stap == "wacht" && k.Melding == g.fout.Als<NietAangekomen>()->Reden);
      EXPECT_TRUE(reden);
    }
  }
}

TEST_F(Verwerk, BezigePrinterEenKeerGemeld) {
  // A printer busy with another job answers every hand-over with "busy"
  // and takes the job at the seventh: the shop hears "wacht" once, not
  // "bezig" and "wacht" again at every try, for the job and for the one
  // behind it; the journal and the page show the wait throughout.
  const std::string reden = "Printer is nog bezig";
  printers->Zet(MaakPrinter("cups:Druk"));
  stuurder->ZetRoute("cups:Druk", "ipp");
  stuurder->ZetFouten("cups:Druk", 6, NietAangekomen(reden, kern::Fout::Nieuw("server-error-busy")).Waarde());
  auto ids = winkel->ZetInRij(std::vector<NieuweOpdracht>(
      2, NieuweOpdracht{.printer = "cups:Druk", .formaat = "zpl", .inhoud = InhoudVoor("zpl")}));
  ASSERT_TRUE(ids);
  const std::int64_t id = (*ids)[0];
  const std::int64_t achter = (*ids)[1];
  // Every try begins only once the shop has the state the job shows as it
  // is handed over, so that each state of a try reaches the shop.
  stuurder->BijStuur([&](const std::string&) {
    const auto k = Record(id);
    if (k && k->Stap == "versturen") {
      EXPECT_TRUE(WachtTot([&] { return LaatsteStand(id, k->teMelden()); }, 5s)) << k->teMelden();
    }
  });
  Config c = MaakConfig();
  c.Tijden.Hartslag = 1h;  // no heartbeat in between
  Start(std::move(c));
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|") && LaatsteStand(achter, "geprint|"); }))
      << ::testing::PrintToString(Standen(id));

  EXPECT_EQ(stuurder->Pogingen().size(), 8u);
  EXPECT_EQ(stuurder->Aangekomen().size(), 2u);
  for (const std::int64_t i : {id, achter}) {
    SCOPED_TRACE(i == id ? "de eerste" : "de tweede");
    const auto standen = Standen(i);
    EXPECT_EQ(std::count(standen.begin(), standen.end(), "wacht|" + reden), 1) << ::testing::PrintToString(standen);
    EXPECT_LE(std::count(standen.begin(), standen.end(), "bezig|"), 2) << ::testing::PrintToString(standen);
  }
  // From the first "busy" on, the job's record shows the wait until the
  // hand-over arrived.
  bool bezet = false;
  for (const Klus& k : Geschiedenis(id)) {
    if (k.Stap == "verstuurd" || k.Stap == "klaar") break;
    bezet = bezet || k.Melding == reden;
    if (bezet) {
      EXPECT_EQ(k.teMelden(), "wacht|" + reden) << k.Stap;
    }
  }
  EXPECT_TRUE(bezet);
  EXPECT_EQ(Record(id)->Stand, "geprint");
}

TEST_F(Verwerk, GestoptTijdensHetVersturen) {
  // The queue stops while the output layer is busy with the job; what the
  // output layer then answers is about the stop, not about the job.
  struct Geval {
    const char* naam;
    bool bijKanNu;           // the stop comes during KanNu, else during Stuur
    kern::Fout fout;         // what Stuur answers
    std::string stap;        // the step the journal keeps
    std::string naHerstart;  // the job's end after the next start
  };
  const std::string herstart =
      "fout|De kavelo stopte tijdens het versturen. Kijk of het uit de printer kwam; zo niet, print het opnieuw.";
  const Geval gevallen[] = {
      // An aborted hand-over may have reached the printer: never sent twice.
      {"afgebroken", false, kern::Fout::Nieuw("context canceled"), "versturen", herstart},
      // One that did not arrive is sent at the next start.
      {"niet aangekomen", false,
       NietAangekomen("Gestopt voor het versturen", kern::Fout::Nieuw("context canceled")).Waarde(), "wacht",
       "geprint|"},
      {"bij de vraag of het nu kan", true, {}, "ontvangen", "geprint|"},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    Begin({});
    printers->Zet(MaakPrinter("cups:Zebra"));
    if (g.fout) stuurder->ZetFouten("cups:Zebra", 1, g.fout);
    auto stop = [this](const std::string&) { StopNu(); };
    if (g.bijKanNu) {
      stuurder->BijKanNu(stop);
      stuurder->ZetReden("cups:Zebra", "Niet bereikbaar");  // what a check cut short may say
    } else {
      stuurder->BijStuur(stop);
    }
    Start();
    const std::int64_t id = InRij({.printer = "cups:Zebra", .formaat = "zpl"});
    EXPECT_FALSE(Uitkomst());

    // Nothing recorded for the stop: not its text, not a wait.
    const Klus k = *Record(id);
    EXPECT_EQ(k.Stap, g.stap);
    EXPECT_EQ(k.teMelden(), "bezig|");
    for (const auto& s : Standen(id)) EXPECT_EQ(s, "bezig|");

    stuurder->BijKanNu(nullptr);
    stuurder->BijStuur(nullptr);
    stuurder->ZetReden("cups:Zebra", "");
    Start();
    EXPECT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, g.naHerstart); }))
        << ::testing::PrintToString(Standen(id));
    EXPECT_EQ(stuurder->Aangekomen().size(), g.naHerstart == herstart ? 0u : 1u);
    EXPECT_FALSE(Stop());
  }
}

TEST_F(Verwerk, HergebruiktNummerTijdensHetVersturen) {
  // While the first job with number 41 is being handed over, the shop
  // re-uses the number for a new job. The hand-over's outcome belongs to
  // the first job; the new one is printed on its own.
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  stuurder->ZetRoute("cups:Laser", "ipp");
  stuurder->ZetMetJob("cups:Laser", true);
  const kern::Tijd gemaakt = kern::Tijd::VanUnix(1'790'000'000, 0, 3600);
  const std::int64_t id = 41;
  std::atomic<bool> eerste = true;
  stuurder->BijStuur([&](const std::string&) {
    if (!eerste.exchange(false)) return;
    const kern::Tijd oud = Record(id)->Ontvangen;
    InRij({.printer = "cups:Laser",
           .document = "Tweede",
           .formaat = "pdf",
           .id = id,
           .gemaaktOp = gemaakt.Plus(std::chrono::hours(1))});
    EXPECT_TRUE(WachtTot([&] { return Record(id)->Ontvangen != oud; }));
  });
  Start();
  InRij({.printer = "cups:Laser", .document = "Eerste", .formaat = "pdf", .id = id, .gemaaktOp = gemaakt});
  ASSERT_TRUE(WachtTot([&] { return stuurder->Aangekomen().size() == 2 && IsKlaar(id); }))
      << ::testing::PrintToString(Standen(id)) << " " << Stap(id);
  const auto aangekomen = stuurder->Aangekomen();
  EXPECT_EQ(aangekomen[0].document.Titel, "Eerste");
  EXPECT_EQ(aangekomen[1].document.Titel, "Tweede");
  const Klus k = *Record(id);
  EXPECT_EQ(k.Document, "Tweede");
  EXPECT_EQ(k.Stand, "geprint");
  EXPECT_EQ(k.Verzonden.Job, stuurder->LaatsteJob()) << "the new job's own hand-over";
  EXPECT_FALSE(Stop());
}

TEST_F(Verwerk, WachtendeRijEnVersDocument) {
  printers->Zet([] {
    auto p = MaakPrinter("cups:Rol");
    p.BreedteMM = 50;
    return p;
  }());
  stuurder->ZetReden("cups:Rol", "Niet bereikbaar");
  std::optional<Klus> achterBijStuur;
  std::vector<NieuweOpdracht> lijst(
      3, NieuweOpdracht{.printer = "cups:Rol", .formaat = "zpl", .inhoud = InhoudVoor("zpl")});
  auto ids = winkel->ZetInRij(lijst);
  ASSERT_TRUE(ids);
  std::atomic<bool> eerste{true};
  stuurder->BijStuur([&](const std::string&) {
    if (eerste.exchange(false)) achterBijStuur = Record((*ids)[2]);
  });
  Start();
  ASSERT_TRUE(winkel->WachtTot(10s, [&] {
    for (auto id : *ids) {
      if (!LaatsteStand(id, "wacht|Niet bereikbaar")) return false;
    }
    return true;
  }));
  // A new roll while it could not print; then it answers again.
  printers->Zet([] {
    auto p = MaakPrinter("cups:Rol");
    p.BreedteMM = 62;
    return p;
  }());
  stuurder->ZetReden("cups:Rol", "");
  ASSERT_TRUE(winkel->WachtTot(10s, [&] {
    for (auto id : *ids) {
      if (!LaatsteStand(id, "geprint|")) return false;
    }
    return true;
  }));
  auto aangekomen = stuurder->Aangekomen();
  // The moment the first one was handed over, the ones behind it no longer waited.
  ASSERT_TRUE(achterBijStuur);
  EXPECT_EQ(achterBijStuur->Stand, "bezig");
  EXPECT_EQ(achterBijStuur->Melding, "");
  ASSERT_EQ(aangekomen.size(), 3u);
  EXPECT_TRUE(aangekomen[0].document.Inhoud.ends_with("@62"));  // prepared again for the new roll
  EXPECT_GE(stuurder->MaakAantal("cups:Rol"), 4);
}

TEST_F(Verwerk, VolgerTotHetEersteGeprint) {
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  stuurder->ZetRoute("cups:Laser", "lp");
  stuurder->ZetMetJob("cups:Laser", true);
  const std::int64_t job = stuurder->LaatsteJob() + 1;
  stuurder->ZetVolg(job, {"bezig", ""});
  Start();
  const std::int64_t id = InRij({.printer = "cups:Laser", .formaat = "pdf"});
  ASSERT_TRUE(WachtTot([&] { return Stap(id) == "verstuurd"; }));
  EXPECT_EQ(Record(id)->Verzonden.Job, job);

  stuurder->ZetVolg(job, {"wacht", "Gepauzeerd op de Mac"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "wacht|Gepauzeerd op de Mac"); }));
  stuurder->ZetVolg(job, {"bezig", ""});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "bezig|"); }));
  stuurder->ZetVolg(job, {"geprint", ""});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));

  const int vragen = stuurder->VolgVragen(job);
  std::this_thread::sleep_for(10 * 20ms);
  EXPECT_EQ(stuurder->VolgVragen(job), vragen);
  EXPECT_EQ(Record(id)->Stap, "klaar");
}

TEST_F(Verwerk, Proefafdruk) {
  printers->Zet(MaakPrinter("cups:Bon", "escpos"));
  auto stuk = MaakPrinter("cups:Stuk");
  stuk.Onbruikbaar = true;
  stuk.Uitleg = "Deze printer heeft geen stuurprogramma dat pdf leest.";
  printers->Zet(stuk);

  auto nietNu = [&] {
    auto r = q->Proefafdruk("cups:Bon");
    return r ? std::string() : r.error().Tekst();
  };
  Start();
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Wachtend() == 1; }));  // Draai runs
  auto een = q->Proefafdruk("cups:Bon");
  auto twee = q->Proefafdruk("cups:Bon");
  ASSERT_TRUE(een) << een.error();
  ASSERT_TRUE(twee) << twee.error();
  EXPECT_LT(een->ID, 0);
  EXPECT_LT(twee->ID, een->ID);
  EXPECT_EQ(een->Koppeling, koppeling);
  EXPECT_EQ(een->Document, "Proefafdruk");
  EXPECT_EQ(een->Formaat, "proef");
  EXPECT_EQ(een->Aantal, 1);
  ASSERT_TRUE(
      WachtTot([&] { return journaal->Klus(een->Sleutel())->Klaar() && journaal->Klus(twee->Sleutel())->Klaar(); }));
  EXPECT_EQ(journaal->Klus(een->Sleutel())->Stand, "geprint");
  EXPECT_EQ(stuurder->ProefVoor(), (std::vector<std::string>{"cups:Bon@Kassa", "cups:Bon@Kassa"}));

  const std::size_t records = journaal->Alle().size();
  auto onbruikbaar = q->Proefafdruk("cups:Stuk");
  ASSERT_FALSE(onbruikbaar);
  EXPECT_EQ(onbruikbaar.error().Tekst(), "Deze printer heeft geen stuurprogramma dat pdf leest.");
  auto onbekend = q->Proefafdruk("cups:Weg");
  ASSERT_FALSE(onbekend);
  EXPECT_EQ(onbekend.error().Tekst(), "deze printer staat niet op deze computer");
  EXPECT_EQ(journaal->Alle().size(), records);

  // Local jobs never reach the shop.
  std::this_thread::sleep_for(5 * SnelleTijden().Melden);
  for (const auto& v : winkel->Verzoeken(Eindpunt::Stand)) ADD_FAILURE() << "gemeld: " << v.doel;

  EXPECT_FALSE(Stop());
  EXPECT_EQ(nietNu(), "de kavelo is niet verbonden met een winkel");
}

TEST(Proefafdruk, VoorDraai) {
  // Nothing but the refusal is reached, so the shop and the journal are left out.
  Config c;
  c.Printers = std::make_shared<ProefPrinters>();
  c.Stuurder = std::make_shared<ProefStuurder>();
  auto q = Nieuw(c);
  auto r = q->Proefafdruk("cups:Bon");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(FoutNietVerbonden()));
  EXPECT_EQ(q->Verbinding().Stand, "verbinden");
}

}  // namespace
}  // namespace kavelo::wachtrij::proef
