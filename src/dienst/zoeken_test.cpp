// The printer search and its signals, the empty snapshot, and the printer
// actions' texts, without printer peers.
#include <atomic>
#include <barrier>
#include <future>

#include "dienst/opstelling_test.h"
#include "kern/json.h"
#include "wachtrij/journaal.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::kGeenCups;
using proef::Ophouder;
using proef::Opstelling;
using proef::WachtTot;

// Counts the printer searches: with no print service answering IPP, each
// search asks lpstat -e once.
class Teller final : public kern::SysteemDoor {
 public:
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    if (!a.argv.empty() && a.argv[0].ends_with("lpstat") && std::ranges::find(a.argv, "-e") != a.argv.end()) {
      ++zoekingen;
    }
    return SysteemDoor::Voer(ctx, a);
  }
  std::atomic<int> zoekingen{0};
};

// lpstat as a print system that can be switched off: while it works it
// lists one USB queue; once off, every lpstat fails. The IPP address of the
// tests answers nothing, so lpstat is the only way in.
class Printsysteem final : public kern::SysteemDoor {
 public:
  explicit Printsysteem(std::string wachtrij) : wachtrij_(std::move(wachtrij)) {}
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    if (a.argv.empty() || !a.argv[0].ends_with("lpstat")) return SysteemDoor::Voer(ctx, a);
    const auto heeft = [&](std::string_view w) { return std::ranges::find(a.argv, w) != a.argv.end(); };
    if (heeft("-e")) ++zoekingen;
    if (!aan) return {.status = 1, .fout = kern::Fout::Nieuw("exit status 1")};
    if (heeft("-e")) return {.uit = wachtrij_ + "\n", .status = 0};
    if (heeft("-v")) return {.uit = "device for " + wachtrij_ + ": usb://Zebra/ZD420\n", .status = 0};
    if (heeft("-d")) return {.uit = "no system default destination\n", .status = 0};
    return {.status = 0};
  }
  std::atomic<bool> aan{true};
  std::atomic<int> zoekingen{0};

 private:
  const std::string wachtrij_;
};

// The printer row of a key in the snapshot; empty when it is not there.
PrinterRegel Rij(Dienst& d, const std::string& sleutel) {
  for (const PrinterRegel& r : d.Toestand().Printers) {
    if (r.Sleutel == sleutel) return r;
  }
  return {};
}

// The state the shop's last printer report gave a key; empty when it gave none.
std::string Gemeld(const proefwinkel::Proefwinkel& w, const std::string& sleutel) {
  const auto meldingen = w.PrinterMeldingen();
  if (meldingen.empty()) return "";
  for (const auto& p : meldingen.back().printers) {
    if (p.sleutel == sleutel) return p.stand + " " + p.standTekst;
  }
  return "";
}

// Without a print system the direct printers are still searched, shown and
// reported, and follow their printer; the computer's queues keep the list
// read last, and a job for a queue that could not be read waits until the
// queues can be read again.
TEST(Zoeken, ZonderPrintsysteemBlijvenDeRechtstreeksePrintersBij) {
  auto printer = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(printer) << printer.error();
  Printsysteem cups("Zebra_ZD420");
  cups.aan = false;
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &cups;
  instelling::Instellingen i;
  i.Rechtstreeks = {proef::DirectePrinter(**printer)};
  o.Instellingen(i);
  o.Start();
  o.Koppel(o.A());
  const std::string direct = "net:" + (*printer)->Adres();
  const std::string wachtrij = "cups:Zebra_ZD420";

  // Never read: the direct printer is there all the same, in the snapshot
  // and at the shop; the error shows.
  ASSERT_TRUE(WachtTot(10s, [&] { return Rij(o.D(), direct).Stand == "klaar"; }));
  auto t = o.D().Toestand();
  // A sentence for the user; what CUPS and lpstat said is in the log.
  EXPECT_EQ(t.PrintersFout, zoekZin());
  EXPECT_EQ(t.PrintersFout.find("lpstat"), std::string::npos) << t.PrintersFout;
  EXPECT_FALSE(o.Log().Met("lpstat zegt").empty());
  EXPECT_FALSE(t.PrintersGeladen) << "the computer's queues were never read";
  EXPECT_TRUE(o.A().WachtTot(10s, [&] { return Gemeld(o.A(), direct) == "klaar "; }));
  // A job for a queue that could not be read waits.
  auto id = o.A().ZetInRij({.printer = "cups:Nieuw", .document = "Wacht", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id) << id.error();
  const auto gemeldeStanden = [&] {
    std::vector<std::string> s;
    for (const auto& m : o.A().Standen(*id)) s.push_back(m.stand + " " + m.melding);
    return s;
  };
  ASSERT_TRUE(o.A().WachtTot(10s, [&] { return std::ranges::count(gemeldeStanden(), "wacht Niet bereikbaar") > 0; }));
  const auto rij = [&] {
    for (const auto& r : o.D().Toestand().Opdrachten) {
      if (r.Sleutel.ends_with("#" + std::to_string(*id))) return r.Stand + " " + r.Melding;
    }
    return std::string();
  };
  EXPECT_EQ(rij(), "wacht Niet bereikbaar");

  // Read: the queue is there, and the job for the queue that is not is
  // closed now that the list can say so.
  cups.aan = true;
  ASSERT_TRUE(WachtTot(10s, [&] { return Rij(o.D(), wachtrij).Sleutel == wachtrij; }));
  EXPECT_TRUE(WachtTot(10s, [&] { return o.D().Toestand().PrintersFout.empty(); }));
  EXPECT_TRUE(WachtTot(10s, [&] { return rij() == "fout Deze printer staat niet (meer) op deze computer."; })) << rij();
  for (const std::string& s : gemeldeStanden()) EXPECT_NE(s, "geprint ") << "the job went nowhere";

  // Unreadable again: the queue keeps its place, the direct printer follows
  // its printer, and the shop hears of both.
  cups.aan = false;
  ASSERT_TRUE(WachtTot(10s, [&] { return !o.D().Toestand().PrintersFout.empty(); }));
  ASSERT_FALSE((*printer)->ZetStaat({.KopOpen = true}));
  EXPECT_TRUE(WachtTot(10s, [&] { return Rij(o.D(), direct).StandTekst == "Klep open"; }))
      << Rij(o.D(), direct).Stand << " " << Rij(o.D(), direct).StandTekst;
  EXPECT_EQ(Rij(o.D(), wachtrij).Sleutel, wachtrij) << "the queue read last stays";
  EXPECT_TRUE(o.A().WachtTot(10s, [&] {
    return Gemeld(o.A(), direct) == "fout Klep open" && !Gemeld(o.A(), wachtrij).empty();
  })) << Gemeld(o.A(), direct);
  EXPECT_TRUE(o.D().Toestand().PrintersGeladen);
}

// One shop whose printer report hangs holds up neither the search nor the
// report to the other shop: the change reaches the window and the healthy
// shop while the hanging call is still open.
TEST(Zoeken, EenHangendeMeldingHoudtDeAndereWinkelNietOp) {
  auto printer = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(printer) << printer.error();
  Printsysteem cups("Zebra_ZD420");
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &cups;
  // No update check either: B is to be busy with nothing but its polls and
  // the printer report.
  o.opties.BijwerkOpties.sleutel = "geen sleutel";
  instelling::Instellingen i;
  i.Rechtstreeks = {proef::DirectePrinter(**printer)};
  o.Instellingen(i);
  o.Start();
  o.Koppel(o.A());
  o.Koppel(o.B());
  const std::string direct = "net:" + (*printer)->Adres();
  for (auto* w : {&o.A(), &o.B()}) {
    ASSERT_TRUE(w->WachtTot(10s, [&] { return Gemeld(*w, direct) == "klaar "; }));
  }
  // B's queue has one long poll at a time: while it waits, anything else B
  // is busy with is a printer report.
  const auto stil = [&] { return o.B().Wachtend() >= 1 && o.B().Bezig() == o.B().Wachtend(); };
  const auto hangt = [&] { return o.B().Wachtend() >= 1 && o.B().Bezig() > o.B().Wachtend(); };
  ASSERT_TRUE(o.B().WachtTot(10s, stil));
  // B holds its next printer report open. The report after it would not
  // hang: a log line of the failure, or a report B answered, says that the
  // service has given up on the held one.
  const std::size_t beantwoord = o.B().Verzoeken(proefwinkel::Eindpunt::Printers).size();
  o.B().VoegStoringToe({.eindpunt = proefwinkel::Eindpunt::Printers,
                        .soort = proefwinkel::Storing::Soort::Vertraging,
                        .vertraging = std::chrono::minutes(10),
                        .aantal = 1});
  ASSERT_TRUE(o.B().WachtTot(10s, hangt)) << "no report reached the shop";

  ASSERT_FALSE((*printer)->ZetStaat({.KopOpen = true}));
  ASSERT_TRUE(WachtTot(
      60s, [&] { return Rij(o.D(), direct).StandTekst == "Klep open" && Gemeld(o.A(), direct) == "fout Klep open"; }));
  EXPECT_TRUE(o.Log().Met("printers melden lukt niet").empty())
      << "the change came only after the service gave up on the hanging shop";
  EXPECT_EQ(o.B().Verzoeken(proefwinkel::Eindpunt::Printers).size(), beantwoord)
      << "the change came only after the hanging report ended";
  EXPECT_TRUE(o.B().WachtTot(10s, hangt)) << "the held report has ended";
}

TEST(Zoeken, EenTrageLogregelHoudtDeToestandNietOp) {
  auto ophouder = std::make_shared<Ophouder>("printers zoeken lukt niet");
  Opstelling o(nullptr, std::string(kGeenCups));
  o.ookNaar = ophouder;
  o.Start();
  o.D().computernaam();  // the computer's name is asked once, beforehand
  const bool vast = ophouder->WachtTotVast(10s);
  auto t = std::async(std::launch::async, [&] { return o.D().Toestand(); });
  const bool opTijd = t.wait_for(2s) == std::future_status::ready;
  ophouder->Los();
  ASSERT_TRUE(vast);
  EXPECT_TRUE(opTijd) << "the snapshot waits for a log line";
  EXPECT_TRUE(WachtTot(5s, [&] { return !o.D().Toestand().PrintersFout.empty(); }));
}

TEST(Zoeken, HonderdKeerZoekOpnieuwGeeftHoogstensTweeZoekingen) {
  Teller teller;
  std::atomic<int> bladeren{0};
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &teller;
  o.opties.Zoeken = std::chrono::hours(1);
  o.opties.Netwerk = std::chrono::hours(1);
  // A browse takes a while, as a real one does, so the burst below falls
  // within one browse even on a slow machine.
  o.opties.Bonjour = [&](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
    ++bladeren;
    std::this_thread::sleep_for(100ms);
    return std::vector<bonjour::Dienst>{};
  };
  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] { return teller.zoekingen >= 1 && bladeren >= 1; }));
  std::this_thread::sleep_for(300ms);
  const int zoekVoor = teller.zoekingen;
  const int bladerVoor = bladeren;
  for (int i = 0; i < 100; ++i) o.D().ZoekOpnieuw();
  ASSERT_TRUE(WachtTot(10s, [&] { return teller.zoekingen > zoekVoor && bladeren > bladerVoor; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_LE(teller.zoekingen - zoekVoor, 2);
  EXPECT_LE(bladeren - bladerVoor, 2);
}

TEST(Zoeken, EenMislukteZoektochtStaatInDeToestandEnEenLegeToestandHeeftNullEnLegeLijsten) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] { return !o.D().Toestand().PrintersFout.empty(); }));
  auto t = o.D().Toestand();
  EXPECT_FALSE(t.PrintersGeladen);
  EXPECT_TRUE(t.Proef);
  EXPECT_EQ(t.Verbinding, "niet_gekoppeld");
  EXPECT_EQ(t.ComputerVoorstel, o.D().computernaam());
  EXPECT_FALSE(t.ComputerVoorstel.empty());
  EXPECT_TRUE(t.OpstartKan);
  EXPECT_TRUE(t.Bijwerken.Aan);
  const kern::Json j = NaarJson(t);
  EXPECT_TRUE(j["printers"].is_null());
  EXPECT_TRUE(j["opdrachten"].is_null());
  EXPECT_EQ(kern::SchrijfJson(j["winkels"]), "[]");
  EXPECT_EQ(kern::SchrijfJson(j["gevonden"]), "[]");
  // The error is logged once, not at every search.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(o.Log().Met("printers zoeken lukt niet").size(), 1u);
}

TEST(Toestand_, AlleenDeOpdrachtenVanVandaagNieuwsteEerst) {
  Opstelling o(nullptr, std::string(kGeenCups));
  {
    auto j = wachtrij::OpenJournaal(o.Map().Pad);
    ASSERT_TRUE(j) << j.error();
    const kern::Tijd nu = kern::Tijd::Nu();
    const auto klus = [&](std::int64_t id, kern::Tijd ontvangen) {
      return wachtrij::Klus{.ID = id,
                            .Koppeling = "k",
                            .Printer = "cups:Weg",
                            .Document = "D" + std::to_string(id),
                            .Formaat = "zpl",
                            .Ontvangen = ontvangen,
                            .Stap = "klaar",
                            .Stand = "geprint"};
    };
    ASSERT_FALSE((*j)->Zet(klus(1, nu.Plus(-std::chrono::hours(24 * 3)))));
    ASSERT_FALSE((*j)->Zet(klus(2, nu.Plus(-1s))));
    ASSERT_FALSE((*j)->Zet(klus(3, nu)));
    ASSERT_FALSE((*j)->Zet(klus(4, nu.Plus(-std::chrono::hours(24 * 2)))));
    ASSERT_FALSE((*j)->Sluit());
  }
  o.Start();
  auto t = o.D().Toestand();
  std::vector<std::string> documenten;
  for (const auto& r : t.Opdrachten) documenten.push_back(r.Document);
  // Just after midnight "a second ago" is yesterday.
  if (kern::Tijd::Nu().Plus(-1s).Lokaal().Datum() == kern::Tijd::Nu().Lokaal().Datum()) {
    EXPECT_EQ(documenten, (std::vector<std::string>{"D3", "D2"}));
  }
  ASSERT_FALSE(t.Opdrachten.empty());
  EXPECT_EQ(t.Opdrachten[0].Printer, "cups:Weg");  // no such printer: its key
  EXPECT_FALSE(t.Opdrachten[0].Opnieuw);
}

TEST(Printers, TekstenVanToevoegenHerstellenEnWeghalen) {
  Opstelling o(nullptr, std::string(kGeenCups));
  instelling::Instellingen i;
  i.Rechtstreeks = {{.Adres = "socket://127.0.0.1:9", .Taal = "zpl"},
                    {.Adres = "socket://127.0.0.1:10", .Naam = "Bon", .Taal = "escpos"}};
  o.Instellingen(i);
  o.Start();
  auto& d = o.D();
  auto tekst = [](const kern::Fout& f) { return f.Tekst(); };
  auto t = d.Toevoegen("mdns:weg.local");
  ASSERT_FALSE(t);
  EXPECT_EQ(tekst(t.error()), "Deze printer is niet meer te vinden in het netwerk. Zoek opnieuw.");
  auto h = d.Herstel("cups:Nergens");
  ASSERT_FALSE(h);
  EXPECT_EQ(tekst(h.error()), "Deze printer staat niet op deze computer.");
  auto w = d.Weghalen("net:127.0.0.1:11");
  ASSERT_FALSE(w);
  EXPECT_EQ(tekst(w.error()), "Deze printer staat er niet meer.");
  // No name of its own: the name the window showed for it (the search has
  // run by now: the test acts on a running service).
  ASSERT_TRUE(WachtTot(10s, [&] { return o.HeeftPrinter("net:127.0.0.1:9"); }));
  w = d.Weghalen("net:127.0.0.1:9");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(*w, "Printer op 127.0.0.1");
  w = d.Weghalen("net:127.0.0.1:10");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(*w, "Bon");
  EXPECT_TRUE(o.Map().Laad()->Rechtstreeks.empty());
  EXPECT_EQ(tekst(d.Proefafdruk("net:127.0.0.1:10")), "de kavelo is niet verbonden met een winkel");
}

TEST(Acties, IngebouwdRegeltHetProgrammaOpstartEnBijwerken) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Ingebouwd = true;
  o.Start();
  EXPECT_EQ(o.D().ZetOpstart(true).Tekst(), "dat regelt het programma Morvan");
  EXPECT_EQ(o.D().ZetBijwerken(false).Tekst(), "dat regelt het programma Morvan");
  auto t = o.D().Toestand();
  EXPECT_TRUE(t.Ingebouwd);
  EXPECT_EQ(t.Bijwerken, BijwerkRegel{});
  EXPECT_FALSE(t.OpstartKan);
}

TEST(Acties, OpstartBijwerkenEnPoortWordenBewaard) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Programma = "/opt/kavelo/kavelo";
  o.Start();
  auto& d = o.D();
  ASSERT_FALSE(d.ZetOpstart(true));
  EXPECT_TRUE(d.Toestand().Opstart);
  ASSERT_FALSE(d.ZetOpstart(false));
  EXPECT_FALSE(d.Toestand().Opstart);
  ASSERT_FALSE(d.ZetBijwerken(false));
  EXPECT_TRUE(o.Map().Laad()->BijwerkenUit);
  EXPECT_FALSE(d.Toestand().Bijwerken.Aan);
  ASSERT_FALSE(d.ZetPoort(4711));
  EXPECT_EQ(d.Poort(), 4711);
  EXPECT_EQ(o.Map().Laad()->Poort, 4711);
}

// Three changes saved at once, round after round: after each round the
// file holds the state the service holds, not a copy that was taken
// earlier and written later.
TEST(Acties, GelijktijdigeWijzigingenEindigenInHetBestandZoalsInHetGeheugen) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  for (int ronde = 1; ronde <= 40; ++ronde) {
    std::barrier samen(3);
    {
      std::jthread poort([&] {
        samen.arrive_and_wait();
        EXPECT_FALSE(d.ZetPoort(4000 + ronde));
      });
      std::jthread bijwerken([&] {
        samen.arrive_and_wait();
        EXPECT_FALSE(d.ZetBijwerken(ronde % 2 == 0));
      });
      std::jthread pauze([&] {
        samen.arrive_and_wait();
        EXPECT_FALSE(d.Pauzeer(ronde % 2 == 1));
      });
    }
    auto inst = o.Map().Laad();
    ASSERT_TRUE(inst) << inst.error();
    const auto t = d.Toestand();
    ASSERT_EQ(d.Poort(), 4000 + ronde);
    ASSERT_EQ(inst->Poort, 4000 + ronde) << "ronde " << ronde;
    ASSERT_EQ(inst->BijwerkenUit, !t.Bijwerken.Aan) << "ronde " << ronde;
    ASSERT_EQ(inst->Gepauzeerd, t.Gepauzeerd) << "ronde " << ronde;
  }
}

TEST(Bijwerken, ZonderBruikbareSleutelWordtNietsGezocht) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.EersteBijwerken = 100ms;
  o.opties.BijwerkOpties.sleutel = "geen sleutel";
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(WachtTot(5s, [&] { return o.D().Toestand().Bijwerken.Stand == "zonder_sleutel"; }));
  EXPECT_TRUE(o.A().Verzoeken(proefwinkel::Eindpunt::Update).empty());
}

TEST(Bijwerken, EenWinkelZonderDownloadadresGeeftDeLegeStand) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.EersteBijwerken = 100ms;
  o.opties.BijwerkOpties.sleutel = std::string(44 - 1, 'A') + "=";  // 32 zero bytes in base64
  o.A().VoegStoringToe(
      {.eindpunt = proefwinkel::Eindpunt::Update, .status = 200, .lichaam = R"({"downloads":""})", .aantal = -1});
  o.Start();
  o.Koppel(o.A());  // pairing asks for a check at once
  ASSERT_TRUE(WachtTot(5s, [&] { return !o.A().Verzoeken(proefwinkel::Eindpunt::Update).empty(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(o.D().Toestand().Bijwerken, (BijwerkRegel{.Aan = true}));
  // The shop's own download folder has no versie.json: the check fails and
  // says so; switching self-update on asks again at once.
  o.A().WisStoringen();
  ASSERT_FALSE(o.D().ZetBijwerken(true));
  ASSERT_TRUE(WachtTot(5s, [&] { return o.D().Toestand().Bijwerken.Stand == "fout"; }));
  EXPECT_FALSE(o.D().Toestand().Bijwerken.Tekst.empty());
  EXPECT_FALSE(o.Log().Met("een nieuwe versie kijken lukt niet").empty());
}

}  // namespace
}  // namespace kavelo::dienst
