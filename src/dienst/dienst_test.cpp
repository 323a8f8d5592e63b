// The whole service in this process against real peers: two test shops
// over HTTP, a private cupsd with a raw label queue ending at the test
// label printer, the test label printer as a direct TCP printer and
// ippeveprinter as a direct IPP printer.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <map>

#include "dienst/opstelling_test.h"
#include "kern/bestand.h"
#include "kern/json.h"
#include "kern/taken.h"
#include "pdf/pdf.h"
#include "printtaal/lees.h"
#include "wachtrij/klus.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::Opstelling;
using proef::Peers;
using proef::WachtTot;
using proefwinkel::Eindpunt;
using proefwinkel::Storing;

constexpr const char* kRuw = "cups:Morvan-Proef";

std::string Pdf() {
  pdf::Pagina p(595, 842);
  p.Tekst(false, "Factuur 12", 50, 780, 14);
  return pdf::Bestand({p});
}

// The journal's last record of the shop's job id, as the service wrote it.
std::optional<wachtrij::Klus> UitJournaal(const instelling::Map& m, std::int64_t id) {
  auto inhoud = kern::LeesBestand(m.Pad + "/opdrachten.jsonl", 64 << 20);
  if (!inhoud) return std::nullopt;
  std::optional<wachtrij::Klus> laatste;
  std::string_view rest = *inhoud;
  for (std::size_t eind; (eind = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(eind + 1)) {
    if (auto k = wachtrij::LeesRegel(rest.substr(0, eind)); k && k->ID == id) laatste = *k;
  }
  return laatste;
}

class Dienst_ : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peers_ = Peers::Start(true); }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(peers_, nullptr);
    o_ = std::make_unique<Opstelling>(peers_);
    instelling::Instellingen i;
    i.Rechtstreeks = {proef::DirectePrinter(*peers_->direct), {.Adres = peers_->eve->Adres(), .Naam = "Eve"}};
    o_->Instellingen(i);
  }
  void TearDown() override { o_.reset(); }

  // The key of the direct printers once the search found them.
  std::string Sleutel(std::string_view naam) {
    for (const auto& p : o_->D().Toestand().Printers) {
      if (p.Naam == naam) return p.Sleutel;
    }
    return "";
  }
  bool Geprint(proefwinkel::Proefwinkel& w, std::int64_t id) {
    for (const auto& s : w.Standen(id)) {
      if (s.stand == "geprint") return true;
    }
    return false;
  }

  // The printers of the snapshot as text, for failure messages.
  std::string Printers() {
    std::string s;
    for (const auto& r : o_->D().Toestand().Printers) s += "\n  " + r.Sleutel + " " + r.Stand + " " + r.StandTekst;
    return s;
  }
  std::string Regels(std::string_view deel) {
    std::string s;
    for (const auto& r : o_->Log().Met(deel)) s += "\n  " + r;
    return s;
  }
  // Today's jobs as text, for failure messages.
  std::string Rijen() {
    std::string s;
    for (const auto& r : o_->D().Toestand().Opdrachten) {
      s += "\n  " + r.Sleutel + " " + r.Printer + " " + r.Stand + " " + r.Melding;
    }
    return s;
  }

  static Peers* peers_;
  std::unique_ptr<Opstelling> o_;
};
Peers* Dienst_::peers_ = nullptr;

TEST_F(Dienst_, DeMeldingBereiktBeideWinkelsEnHunNamenKomenTerug) {
  o_->Start();
  o_->Koppel(o_->A());
  o_->Koppel(o_->B());
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Eve").empty() && !Sleutel("Etiket").empty(); }));
  const std::string tcp = Sleutel("Etiket");
  for (auto* w : {&o_->A(), &o_->B()}) {
    ASSERT_TRUE(WachtTot(10s, [&] {
      auto m = w->PrinterMeldingen();
      if (m.empty()) return false;
      std::set<std::string> s;
      for (const auto& p : m.back().printers) s.insert(p.sleutel);
      return s.contains(kRuw) && s.contains(tcp) && s.contains(Sleutel("Eve"));
    }));
  }
  // The names the shops give come back; the lowest-numbered shop's count.
  const auto ca = o_->A().Computers()[0].id;
  const auto cb = o_->B().Computers()[0].id;
  o_->A().NoemPrinter(ca, kRuw, "Etiketten voorraad");
  o_->B().NoemPrinter(cb, kRuw, "Slagerij-etiketten");
  o_->B().NoemComputer(cb, "Toonbank");
  ASSERT_FALSE(o_->D().Pauzeer(false));  // any change makes a new report
  ASSERT_TRUE(WachtTot(10s, [&] {
    for (const auto& p : o_->D().Toestand().Printers) {
      if (p.Sleutel == kRuw) return p.NaamInMorvan == "Etiketten voorraad";
    }
    return false;
  }));
  // The computer's name in the shop is taken over.
  ASSERT_TRUE(WachtTot(10s, [&] { return o_->D().Toestand().Computer == "Toonbank"; }));
  auto t = o_->D().Toestand();
  EXPECT_EQ(t.Winkel, "Bakkerij en Slagerij");
  EXPECT_TRUE(t.PrintersGeladen);
  EXPECT_EQ(t.PrintersFout, "");

  // A state change reaches both shops within one search interval.
  auto staat = peers_->direct->HuidigeStaat();
  staat.PapierOp = true;
  ASSERT_FALSE(peers_->direct->ZetStaat(staat));
  for (auto* w : {&o_->A(), &o_->B()}) {
    EXPECT_TRUE(WachtTot(10s,
                         [&] {
                           const auto meldingen = w->PrinterMeldingen();
                           for (const auto& p : meldingen.back().printers) {
                             if (p.sleutel == tcp) return p.stand == "fout" && p.standTekst == "Labels op";
                           }
                           return false;
                         }))
        << Printers() << Regels("printers melden");
  }
  staat.PapierOp = false;
  ASSERT_FALSE(peers_->direct->ZetStaat(staat));
}

TEST_F(Dienst_, OpElkeRouteGeprintPauzeEnOpnieuw) {
  o_->Start();
  o_->Koppel(o_->A());
  auto& a = o_->A();
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Eve").empty() && !Sleutel("Etiket").empty(); }));
  const std::string tcp = Sleutel("Etiket");
  const std::string ipp = Sleutel("Eve");
  const std::size_t labelVoor = peers_->label->Opdrachten().size();
  const std::size_t directVoor = peers_->direct->Opdrachten().size();
  const std::size_t eveVoor = peers_->eve->Documenten().size();

  auto ruw = a.ZetInRij({.printer = kRuw, .document = "Label ruw", .formaat = "zpl", .inhoud = "^XA^FDruw^FS^XZ"});
  auto direct = a.ZetInRij({.printer = tcp, .document = "Label tcp", .formaat = "zpl", .inhoud = "^XA^FDtcp^FS^XZ"});
  auto eve = a.ZetInRij({.printer = ipp, .document = "Factuur", .formaat = "pdf", .inhoud = Pdf()});
  ASSERT_TRUE(ruw && direct && eve);
  for (auto id : {*ruw, *direct, *eve}) {
    EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(a, id); })) << id << Rijen();
  }
  EXPECT_EQ(peers_->label->Opdrachten().size(), labelVoor + 1);
  EXPECT_NE(peers_->label->Opdrachten().back().find("^FDruw"), std::string::npos);
  EXPECT_EQ(peers_->direct->Opdrachten().size(), directVoor + 1);
  EXPECT_EQ(peers_->eve->Documenten().size(), eveVoor + 1);
  // Today's jobs, newest first, with their printer's name.
  auto t = o_->D().Toestand();
  ASSERT_EQ(t.Opdrachten.size(), 3u);
  for (const auto& r : t.Opdrachten) {
    EXPECT_EQ(r.Stand, "geprint") << r.Document;
    EXPECT_TRUE(r.Opnieuw) << r.Document;
    EXPECT_EQ(r.Winkel, "");  // one shop only
  }

  // Pause: a new job waits, and the shops hear of the pause.
  ASSERT_FALSE(o_->D().Pauzeer(true));
  EXPECT_TRUE(o_->Map().Laad()->Gepauzeerd);
  EXPECT_TRUE(WachtTot(10s, [&] { return a.PrinterMeldingen().back().gepauzeerd; }));
  auto wacht = a.ZetInRij({.printer = tcp, .document = "Na pauze", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(wacht);
  ASSERT_TRUE(WachtTot(10s, [&] { return !a.Standen(*wacht).empty(); }));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(Geprint(a, *wacht));
  EXPECT_EQ(o_->D().Toestand().Verbinding, "gepauzeerd");
  ASSERT_FALSE(o_->D().Pauzeer(false));
  EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(a, *wacht); }));

  // Printing again: a shop job is asked of the shop and comes back as a new job.
  const std::string koppelingVan = t.Opdrachten.back().Sleutel.substr(0, t.Opdrachten.back().Sleutel.rfind('#'));
  ASSERT_FALSE(o_->D().Opnieuw(koppelingVan + "#" + std::to_string(*direct)));
  auto oud = a.ZoekOpdracht(*direct);
  ASSERT_TRUE(oud && oud->opnieuwAls != 0);
  EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(a, oud->opnieuwAls); }));
  EXPECT_EQ(peers_->direct->Opdrachten().size(), directVoor + 3);

  // A test page, and printing it again, make a page without the shop.
  const std::size_t opnieuwVoor = a.Verzoeken(Eindpunt::Opnieuw).size();
  ASSERT_FALSE(o_->D().Proefafdruk(tcp));
  ASSERT_TRUE(WachtTot(30s, [&] { return peers_->direct->Opdrachten().size() == directVoor + 4; }));
  std::string eigen;
  ASSERT_TRUE(WachtTot(10s, [&] {
    for (const auto& r : o_->D().Toestand().Opdrachten) {
      if (r.Eigen && r.Stand == "geprint") eigen = r.Sleutel;
    }
    return !eigen.empty();
  }));
  ASSERT_FALSE(o_->D().Opnieuw(eigen));
  EXPECT_TRUE(WachtTot(30s, [&] { return peers_->direct->Opdrachten().size() == directVoor + 5; }));
  EXPECT_EQ(a.Verzoeken(Eindpunt::Opnieuw).size(), opnieuwVoor);

  // The errors of printing again.
  EXPECT_EQ(o_->D().Opnieuw("er#is#niets").Tekst(), "Deze opdracht is er niet meer.");
  a.Vergeet(*ruw);
  EXPECT_EQ(o_->D().Opnieuw(koppelingVan + "#" + std::to_string(*ruw)).Tekst(),
            "Morvan heeft deze opdracht niet meer: hij is ouder dan een week, of hij hoort niet bij deze computer.");
  EXPECT_EQ(o_->D().Proefafdruk("cups:bestaat-niet").Tekst(), "Deze printer staat niet op deze computer.");
}

// Printing all failed jobs again asks the shop once for each of today's
// failed jobs: not for a printed one, not again for one already offered
// again (by itself or by an earlier "all"), and the snapshot shows which
// were offered. Once the jobs have failed the shop stops handing out
// content (a 503, tried again), so that the reprints stay "bezig" instead
// of failing in their turn.
TEST_F(Dienst_, AlleMislukteOpnieuwVraagtElkeMislukteEenKeer) {
  o_->Start();
  o_->Koppel(o_->A());
  auto& a = o_->A();
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Etiket").empty(); }));
  const std::string tcp = Sleutel("Etiket");
  // Before the jobs: the tray's lines are taken once here, and must follow
  // the journal from then on.
  EXPECT_EQ(o_->D().Menu().Mislukt, 0);
  EXPECT_FALSE(o_->D().Menu().Laatst);
  // Announced as PDF, but ZPL: refused before it reaches the printer.
  const proefwinkel::NieuweOpdracht kapot{.printer = tcp, .formaat = "pdf", .inhoud = "^XA^FDkapot^FS^XZ"};
  std::vector<std::int64_t> mislukt;
  for (const char* titel : {"Label 1", "Label 2", "Label 3"}) {
    auto n = kapot;
    n.document = titel;
    auto id = a.ZetInRij(n);
    ASSERT_TRUE(id);
    mislukt.push_back(*id);
  }
  auto goed = a.ZetInRij({.printer = tcp, .document = "Goed", .formaat = "zpl", .inhoud = "^XA^FDgoed^FS^XZ"});
  ASSERT_TRUE(goed);
  auto standen = [&] {
    std::map<std::string, std::string> s;
    for (const auto& r : o_->D().Toestand().Opdrachten) s[r.Document] = r.Stand;
    return s;
  };
  ASSERT_TRUE(WachtTot(30s, [&] {
    auto s = standen();
    return s["Label 1"] == "fout" && s["Label 2"] == "fout" && s["Label 3"] == "fout" && s["Goed"] == "geprint";
  })) << Rijen();
  // The tray takes its lines without the whole snapshot, and sees what the
  // snapshot says: three failed, "Goed" printed last.
  const auto zelfdeMenu = [&] { return o_->D().Menu() == MenustandVan(o_->D().Toestand()); };
  ASSERT_TRUE(WachtTot(10s, zelfdeMenu)) << Rijen();
  EXPECT_EQ(o_->D().Menu().Mislukt, 3);
  ASSERT_TRUE(o_->D().Menu().Laatst);
  EXPECT_EQ(o_->D().Menu().Laatst->Document, "Goed");
  a.VoegStoringToe({.eindpunt = Eindpunt::Inhoud, .aantal = -1});

  std::string koppeling;
  for (const auto& r : o_->D().Toestand().Opdrachten) {
    if (r.Document == "Label 2") koppeling = r.Sleutel.substr(0, r.Sleutel.rfind('#'));
  }
  const std::size_t voor = a.Verzoeken(Eindpunt::Opnieuw).size();
  ASSERT_FALSE(o_->D().Opnieuw(koppeling + "#" + std::to_string(mislukt[1])));
  auto n = o_->D().OpnieuwMislukt();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2);
  auto nogEens = o_->D().OpnieuwMislukt();
  ASSERT_TRUE(nogEens) << nogEens.error();
  EXPECT_EQ(*nogEens, 0) << Rijen();
  EXPECT_EQ(a.Verzoeken(Eindpunt::Opnieuw).size(), voor + 3);
  for (auto id : mislukt) {
    auto o = a.ZoekOpdracht(id);
    ASSERT_TRUE(o);
    EXPECT_NE(o->opnieuwAls, 0) << id;
  }
  EXPECT_EQ(a.ZoekOpdracht(*goed)->opnieuwAls, 0);
  // Offered again: no longer counted as failed in the tray either.
  ASSERT_TRUE(WachtTot(10s, zelfdeMenu)) << Rijen();
  EXPECT_EQ(o_->D().Menu().Mislukt, 0);

  std::map<std::string, bool> gevraagd;
  for (const auto& r : o_->D().Toestand().Opdrachten) {
    if (r.Stand != "bezig" && r.Stand != "wacht") gevraagd[r.Document] = r.OpnieuwGevraagd;
  }
  const std::map<std::string, bool> verwacht{{"Label 1", true}, {"Label 2", true}, {"Label 3", true}, {"Goed", false}};
  EXPECT_EQ(gevraagd, verwacht) << Rijen();
  EXPECT_EQ(o_->Log().Met("mislukte opdrachten opnieuw gevraagd").size(), 2u);
}

// A failed job offered again stays offered again when the background
// process starts anew (an update, the next login): "all failed again"
// would have the shop hand it out a second time, and the tray would count
// it as failed again.
TEST_F(Dienst_, OpnieuwGevraagdBlijftNaEenNieuweStart) {
  o_->Start();
  o_->Koppel(o_->A());
  auto& a = o_->A();
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Etiket").empty(); }));
  // Announced as PDF, but ZPL: refused before it reaches the printer.
  auto id = a.ZetInRij({.printer = Sleutel("Etiket"), .document = "Kapot", .formaat = "pdf", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id);
  std::string sleutel;
  ASSERT_TRUE(WachtTot(30s, [&] {
    for (const auto& r : o_->D().Toestand().Opdrachten) {
      if (r.Document == "Kapot" && r.Stand == "fout" && r.Opnieuw) sleutel = r.Sleutel;
    }
    return !sleutel.empty();
  })) << Rijen();
  // The reprint stays "bezig" instead of failing in its turn.
  a.VoegStoringToe({.eindpunt = Eindpunt::Inhoud, .aantal = -1});
  ASSERT_FALSE(o_->D().Opnieuw(sleutel));
  const auto gevraagd = [&] {
    for (const auto& r : o_->D().Toestand().Opdrachten) {
      if (r.Sleutel == sleutel) return r.OpnieuwGevraagd;
    }
    return false;
  };
  ASSERT_TRUE(gevraagd());
  // Kept in the data folder, this user's only.
  struct stat st {};
  ASSERT_EQ(::stat(o_->Map().Bestand("opnieuw-gevraagd.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  o_->Stop();
  o_->Start();
  ASSERT_TRUE(WachtTot(10s, [&] {
    for (const auto& r : o_->D().Toestand().Opdrachten) {
      if (r.Sleutel == sleutel) return r.Opnieuw;
    }
    return false;
  })) << Rijen();
  EXPECT_TRUE(gevraagd()) << Rijen();
  EXPECT_EQ(o_->D().Menu().Mislukt, 0);
  auto n = o_->D().OpnieuwMislukt();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(a.Verzoeken(Eindpunt::Opnieuw).size(), 1u);
}

// A failed job whose "Opnieuw" is still on its way to the shop (a slow
// shop) is not asked for again meanwhile, neither by "all failed again" nor
// by its button in another window: the shop would hand it out twice and it
// would be printed twice.
TEST_F(Dienst_, AlleMislukteOpnieuwSlaatEenDieAlOnderwegIsOver) {
  o_->Start();
  o_->Koppel(o_->A());
  auto& a = o_->A();
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Etiket").empty(); }));
  // Announced as PDF, but ZPL: refused before it reaches the printer.
  const proefwinkel::NieuweOpdracht kapot{
      .printer = Sleutel("Etiket"), .document = "Kapot", .formaat = "pdf", .inhoud = "^XA^FDkapot^FS^XZ"};
  auto een = a.ZetInRij(kapot), twee = a.ZetInRij(kapot);
  ASSERT_TRUE(een && twee);
  const auto sleutelVan = [&](std::int64_t id) {
    for (const auto& r : o_->D().Toestand().Opdrachten) {
      if (r.Sleutel.ends_with("#" + std::to_string(id)) && r.Stand == "fout" && r.Opnieuw) return r.Sleutel;
    }
    return std::string();
  };
  ASSERT_TRUE(WachtTot(30s, [&] { return !sleutelVan(*een).empty() && !sleutelVan(*twee).empty(); })) << Rijen();
  // The reprints stay "bezig" instead of failing in their turn.
  a.VoegStoringToe({.eindpunt = Eindpunt::Inhoud, .aantal = -1});
  // The shop takes its time over the first job's reprint.
  a.VoegStoringToe(
      {.eindpunt = Eindpunt::Opnieuw, .opdracht = *een, .soort = Storing::Soort::Vertraging, .vertraging = 3s});
  kern::Taken taken;
  kern::Fout los;
  taken.Start([&] { los = o_->D().Opnieuw(sleutelVan(*een)); });
  ASSERT_TRUE(a.WachtTot(10s, [&] { return a.Bezig(Eindpunt::Opnieuw) == 1; }));
  // Its button in a second window meanwhile.
  const kern::Fout nogEens = o_->D().Opnieuw(sleutelVan(*een));
  ASSERT_TRUE(nogEens);
  EXPECT_EQ(nogEens.Tekst(), "Deze opdracht gaat al opnieuw naar de printer.");
  auto n = o_->D().OpnieuwMislukt();
  taken.Wacht();
  EXPECT_FALSE(los) << los;
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 1);
  const auto gevraagd = [&](std::int64_t id) {
    const std::string doel = "/opdrachten/" + std::to_string(id) + "/opnieuw";
    int aantal = 0;
    for (const auto& v : a.Verzoeken(Eindpunt::Opnieuw)) aantal += v.doel.find(doel) != std::string::npos;
    return aantal;
  };
  EXPECT_EQ(gevraagd(*een), 1) << "the job on its way was asked for again";
  EXPECT_EQ(gevraagd(*twee), 1);
}

// The routes through the print service, each followed in CUPS by its job
// number until "geprint": a label PDF for the raw label queue is drawn
// into ZPL here and goes by "lp-ruw"; an office PDF for a queue with a
// driver goes by "lp" unchanged. Test mode prints only to the queue
// Morvan-Proef, so the driver queue is the Morvan-Proef of the second
// cupsd, and a second service looks at that one.
TEST_F(Dienst_, DoorDeWachtrijenVanDeComputerTotGeprint) {
  Opstelling kantoor(nullptr, peers_->kantoor->Adres());
  o_->Start();
  kantoor.Start();
  o_->Koppel(o_->A());
  kantoor.Koppel(kantoor.A());
  ASSERT_TRUE(WachtTot(10s, [&] { return o_->HeeftPrinter(kRuw) && kantoor.HeeftPrinter(kRuw); }));
  for (const auto& r : kantoor.D().Toestand().Printers) {
    if (r.Sleutel != kRuw) continue;
    EXPECT_EQ(r.Taal, "PDF");
    EXPECT_TRUE(r.Proef);
  }
  const std::size_t labelVoor = peers_->label->Opdrachten().size();
  const std::size_t eveVoor = peers_->eve->Documenten().size();
  pdf::Pagina label(100 * 72 / 25.4, 150 * 72 / 25.4);
  label.Tekst(true, "Pakbon 42", 20, 300, 24);
  auto ruw =
      o_->A().ZetInRij({.printer = kRuw, .document = "Pakbon", .formaat = "pdf", .inhoud = pdf::Bestand({label})});
  auto lp = kantoor.A().ZetInRij({.printer = kRuw, .document = "Factuur", .formaat = "pdf", .inhoud = Pdf()});
  ASSERT_TRUE(ruw && lp);
  EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(o_->A(), *ruw); })) << Rijen();
  EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(kantoor.A(), *lp); })) << peers_->kantoor->Logboek().substr(0, 4000);

  struct Geval {
    const char* naam;
    std::optional<wachtrij::Klus> klus;
    std::string route;
  };
  for (const Geval& g : {Geval{"ruw", UitJournaal(o_->Map(), *ruw), "lp-ruw"},
                         Geval{"stuurprogramma", UitJournaal(kantoor.Map(), *lp), "lp"}}) {
    SCOPED_TRACE(g.naam);
    ASSERT_TRUE(g.klus);
    EXPECT_EQ(g.klus->Stand, "geprint");
    EXPECT_EQ(g.klus->Verzonden.Route, g.route);
    EXPECT_EQ(g.klus->Verzonden.Wachtrij, "Morvan-Proef");
    EXPECT_GT(g.klus->Verzonden.Job, 0) << "followed in CUPS by its number";
  }
  // The label printer behind the raw queue has the drawn label; ippeveprinter
  // has what the driver queue made of the PDF.
  ASSERT_TRUE(WachtTot(10s, [&] { return peers_->label->Opdrachten().size() == labelVoor + 1; }));
  auto beeld = printtaal::LeesZPL(peers_->label->Opdrachten().back());
  ASSERT_TRUE(beeld) << beeld.error();
  EXPECT_EQ(beeld->Beelden.size(), 1u);
  EXPECT_TRUE(WachtTot(10s, [&] { return peers_->eve->Documenten().size() == eveVoor + 1; }));
}

// Repair of a queue. One that sends raw data to port 631 of 127.0.0.1 is
// unusable and repairable: the repair finds the label printer on port 9100
// of that host, stores a direct printer in the queue's place, and a job
// for the queue's key then prints there. One that prints by socket to the
// test printer's own port works and needs no repair.
TEST_F(Dienst_, HerstelVanEenWachtrijNaarPoort9100) {
  std::unique_ptr<proefprinter::Proefprinter> op9100;
  for (int i = 0; i < 50 && !op9100; ++i) {
    if (auto p = proefprinter::Proefprinter::Start({.Poort = 9100})) {
      op9100 = std::move(*p);
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }
  if (!op9100) GTEST_SKIP() << "port 9100 of 127.0.0.1 stays taken";
  auto c = peers::PriveCups::Start();
  ASSERT_TRUE(c) << c.error();
  auto& cups = **c;
  ASSERT_FALSE(cups.Wachtrij("Kapot", "socket://127.0.0.1:631"));
  ASSERT_FALSE(cups.Wachtrij("Werkt", "socket://" + peers_->label->Adres()));
  for (const char* q : {"Kapot", "Werkt"}) ASSERT_FALSE(cups.Voer({"lpadmin", "-p", q, "-D", "Zebra ZD421"}).fout);
  Opstelling o(nullptr, cups.Adres());
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(WachtTot(10s, [&] { return o.HeeftPrinter("cups:Kapot") && o.HeeftPrinter("cups:Werkt"); }));
  auto rij = [&](const std::string& sleutel) {
    for (const auto& r : o.D().Toestand().Printers) {
      if (r.Sleutel == sleutel) return r;
    }
    return PrinterRegel{};
  };
  EXPECT_TRUE(rij("cups:Kapot").Herstel);
  EXPECT_EQ(rij("cups:Kapot").StandTekst, "Werkt waarschijnlijk niet");
  EXPECT_FALSE(rij("cups:Werkt").Herstel);

  auto niet = o.D().Herstel("cups:Werkt");
  ASSERT_FALSE(niet);
  EXPECT_EQ(niet.error().Tekst(), "Deze printer hoeft de kavelo niet te herstellen.");

  auto naam = o.D().Herstel("cups:Kapot");
  ASSERT_TRUE(naam) << naam.error();
  EXPECT_EQ(*naam, "Zebra ZD421");
  auto inst = o.Map().Laad();
  ASSERT_TRUE(inst) << inst.error();
  ASSERT_EQ(inst->Rechtstreeks.size(), 1u);
  const instelling::Rechtstreeks& r = inst->Rechtstreeks[0];
  EXPECT_EQ(r.Adres, "socket://127.0.0.1:9100");
  EXPECT_EQ(r.Taal, "zpl");
  EXPECT_EQ(r.Soort, "label");
  EXPECT_EQ(r.Vervangt, "Kapot");
  EXPECT_EQ(r.Sleutel, "cups:Kapot");
  EXPECT_TRUE(op9100->Opdrachten().empty()) << "nothing is printed during the repair";

  // The next search lists the direct printer in the queue's place, by the
  // queue's key, and the shop's job for that key prints on port 9100.
  ASSERT_TRUE(WachtTot(10s, [&] { return rij("cups:Kapot").Hersteld; })) << rij("cups:Kapot").Verbinding;
  EXPECT_TRUE(rij("cups:Kapot").Rechtstreeks);
  EXPECT_FALSE(rij("cups:Kapot").Herstel);
  auto id = o.A().ZetInRij(
      {.printer = "cups:Kapot", .document = "Label", .formaat = "zpl", .inhoud = "^XA^FDhersteld^FS^XZ"});
  ASSERT_TRUE(id);
  EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(o.A(), *id); }));
  auto k = UitJournaal(o.Map(), *id);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Verzonden.Route, "tcp");
  ASSERT_TRUE(WachtTot(10s, [&] { return op9100->Opdrachten().size() == 1; }));
  EXPECT_EQ(op9100->Opdrachten()[0], "^XA^FDhersteld^FS^XZ");
}

// While one shop holds every request for 10 s, the snapshot answers at
// once and the other shop's jobs keep printing.
TEST_F(Dienst_, EenHangendeWinkelHoudtNiemandOp) {
  o_->Start();
  o_->Koppel(o_->A());
  o_->Koppel(o_->B());
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Etiket").empty(); }));
  const std::string tcp = Sleutel("Etiket");
  o_->B().VoegStoringToe({.soort = Storing::Soort::Vertraging, .vertraging = 10s, .aantal = -1});
  ASSERT_TRUE(WachtTot(5s, [&] { return o_->B().Bezig() > 0; }));
  auto id = o_->A().ZetInRij({.printer = tcp, .document = "Door", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id);
  std::chrono::nanoseconds langste{0};
  int keer = 0;
  const auto begin = std::chrono::steady_clock::now();
  while (!Geprint(o_->A(), *id) && std::chrono::steady_clock::now() - begin < 8s) {
    const auto t0 = std::chrono::steady_clock::now();
    auto t = o_->D().Toestand();
    langste = std::max(langste, std::chrono::steady_clock::now() - t0);
    ++keer;
    ASSERT_GT(o_->B().Bezig(), 0);  // the snapshot came back while the shop hangs
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(Geprint(o_->A(), *id));
  std::printf("[ meting  ] Toestand while a shop hangs: %d snapshots, longest %.2f ms\n", keer,
              std::chrono::duration<double, std::milli>(langste).count());
  o_->B().WisStoringen();
}

// Shop text reaches the snapshot bounded, as text.
TEST_F(Dienst_, WinkeltekstBegrensdEnOnveranderdAlsTekst) {
  std::string lang = "<b>\x01\x1b[31m";
  while (lang.size() < 100000) lang += "é<script>";
  o_->A().ZetWinkelNaam(lang);
  o_->Start();
  o_->Koppel(o_->A());
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Etiket").empty(); }));
  o_->A().NoemPrinter(o_->A().Computers()[0].id, kRuw, lang);
  auto id = o_->A().ZetInRij({.printer = Sleutel("Etiket"), .document = lang, .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id);
  ASSERT_FALSE(o_->D().Pauzeer(false));
  ASSERT_TRUE(WachtTot(10s, [&] {
    auto t = o_->D().Toestand();
    for (const auto& p : t.Printers) {
      if (p.Sleutel == kRuw && p.NaamInMorvan.size() > 100 && !t.Opdrachten.empty()) return true;
    }
    return false;
  }));
  auto t = o_->D().Toestand();
  auto naam = t.Winkels.at(0).Naam;
  EXPECT_LE(naam.size(), 200u);
  EXPECT_TRUE(lang.starts_with(naam));
  for (const auto& p : t.Printers) {
    if (p.Sleutel == kRuw) {
      EXPECT_LE(p.NaamInMorvan.size(), 200u);
      EXPECT_TRUE(lang.starts_with(p.NaamInMorvan));
    }
  }
  EXPECT_LE(t.Opdrachten.at(0).Document.size(), 1000u);
  EXPECT_TRUE(lang.starts_with(t.Opdrachten.at(0).Document));
  // In the JSON the control characters are escapes and the markup is text.
  const std::string json = kern::SchrijfJson(NaarJson(t));
  EXPECT_NE(json.find(R"(<b>\u0001\u001b[31m)"), std::string::npos);
}

// Load for the race detector: two shops with jobs arriving, the pause
// toggled, a network printer added and removed, and snapshots read from
// four threads at once.
TEST_F(Dienst_, OnderLast) {
  auto extra = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(extra) << extra.error();
  const std::string host = "proef-zebra.local";
  const bonjour::Dienst aangekondigd{.Naam = "Proef Zebra",
                                     .Soort = std::string(bonjour::kRuw),
                                     .Host = host,
                                     .Poort = (*extra)->Poort(),
                                     .Adressen = {"127.0.0.1"},
                                     .TXT = {{"ty", "Zebra ZD421"}}};
  o_->opties.Netwerk = 200ms;
  // A copy: the service, and its browse task, outlive this function's
  // locals until TearDown.
  o_->opties.Bonjour = [aangekondigd](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
    return std::vector<bonjour::Dienst>{aangekondigd};
  };
  o_->Start();
  o_->Koppel(o_->A());
  o_->Koppel(o_->B());
  ASSERT_TRUE(WachtTot(10s, [&] { return !Sleutel("Etiket").empty(); }));
  const std::string tcp = Sleutel("Etiket");
  auto& d = o_->D();

  std::atomic<bool> klaar{false};
  std::vector<std::jthread> lezers;
  std::atomic<int> gelezen{0};
  for (int i = 0; i < 4; ++i) {
    lezers.emplace_back([&] {
      while (!klaar) {
        auto t = d.Toestand();
        (void)kern::SchrijfJson(NaarJson(t));
        ++gelezen;
      }
    });
  }
  std::vector<std::pair<proefwinkel::Proefwinkel*, std::int64_t>> jobs;
  std::jthread schrijver([&] {
    for (int i = 0; i < 20; ++i) {
      auto* w = i % 2 ? &o_->A() : &o_->B();
      auto id = w->ZetInRij({.printer = tcp,
                             .document = "Last " + std::to_string(i),
                             .formaat = "zpl",
                             .inhoud = "^XA^FD" + std::to_string(i) + "^FS^XZ"});
      if (id) jobs.emplace_back(w, *id);
      std::this_thread::sleep_for(50ms);
    }
  });
  std::jthread pauze([&] {
    for (int i = 0; i < 10; ++i) {
      EXPECT_FALSE(d.Pauzeer(i % 2 == 0));
      std::this_thread::sleep_for(70ms);
    }
    EXPECT_FALSE(d.Pauzeer(false));
  });
  int toegevoegd = 0;
  std::jthread printers([&] {
    for (int i = 0; i < 5; ++i) {
      d.ZoekOpnieuw();
      if (!WachtTot(5s, [&] { return !d.Toestand().Gevonden.empty(); })) return;
      auto naam = d.Toevoegen(d.Toestand().Gevonden.at(0).ID);
      if (!naam) continue;
      ++toegevoegd;
      std::string sleutel;
      WachtTot(5s, [&] {
        sleutel = Sleutel("Proef Zebra");
        return !sleutel.empty();
      });
      auto weg = d.Weghalen(sleutel);
      EXPECT_TRUE(weg) << sleutel << ": " << weg.error();
    }
  });
  schrijver.join();
  pauze.join();
  printers.join();
  for (const auto& [w, id] : jobs) EXPECT_TRUE(WachtTot(30s, [&] { return Geprint(*w, id); })) << id << Rijen();
  klaar = true;
  lezers.clear();
  EXPECT_EQ(jobs.size(), 20u);
  EXPECT_EQ(toegevoegd, 5);
  EXPECT_GT(gelezen.load(), 0);
  EXPECT_FALSE(d.Toestand().Gepauzeerd);
}

}  // namespace
}  // namespace kavelo::dienst
