// The queue prints for real: the test shop over HTTP, the job queue, the
// real output layer, and real printers behind it: a private cupsd with a
// raw queue to the test label printer and an IPP Everywhere queue on
// ippeveprinter, ippeveprinter as a direct IPP printer, and the test label
// printer as a direct TCP printer. Every job is followed to its end and the
// shop hears its final state.
//
// The last test runs the queue in a child process (this program started
// again with "--kind") and kills it between the hand-over and its journal
// record: the journal decides, and nothing is printed twice.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "afdrukken/uitvoer.h"
#include "ipp/ipp.h"
#include "kern/bestand.h"
#include "kern/taken.h"
#include "logboek/logboek.h"
#include "motor/motor.h"
#include "pdf/pdf.h"
#include "peers/peers.h"
#include "printers/direct.h"
#include "printtaal/lees.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefipp/proefipp.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klantmotor.h"
#include "wachtrij/wachtrij.h"

extern char** environ;

namespace kavelo::afdrukken {
namespace {

using namespace std::chrono_literals;
using printers::Printer;

constexpr double kMM = 72 / 25.4;

wachtrij::Tijden SnelleTijden() {
  wachtrij::Tijden t;
  t.Wacht = 1;
  t.Hartslag = 5s;
  t.Opnieuw = 100ms;
  t.Melden = 50ms;
  t.ModuleUit = 100ms;
  t.Terugval = {10ms, 20ms, 50ms};
  t.Geweigerd = {20ms, 20ms, 20ms, 20ms, 20ms};
  t.Volgen = [](int) -> kern::Duur { return 50ms; };
  return t;
}

std::string LabelPdf(double b, double h) {
  pdf::Pagina p(b, h);
  EXPECT_FALSE(p.Plaatje(1, 1, std::string(1, '\0'), 20, 20, b - 40, h - 40));
  p.Tekst(true, "Pakbon 42", 30, h - 60, 24);
  return pdf::Bestand({p});
}

Printer Zebra(const std::string& socket) {
  Printer p;
  p.Sleutel = "net:zebra";
  p.Naam = "Zebra";
  p.Taal = "zpl";
  p.Soort = "label";
  p.Socket = socket;
  p.DPI = 203;
  p.BreedteMM = 100;
  p.HoogteMM = 150;
  return p;
}

// One link to the test shop: paired, with its key and pairing identity.
struct Koppeling {
  std::string adres, sleutel, identiteit;
};

Koppeling Koppel(proefwinkel::Proefwinkel& w) {
  auto k = motor::Koppel(kern::Context::Achtergrond(), w.Adres(), w.MaakCode().code,
                         motor::Apparaat{"Kassa", "Debian 12 (amd64)", "1.6.0"});
  EXPECT_TRUE(k) << k.error();
  if (!k) return {};
  return {w.Adres(), k->Sleutel,
          w.Adres() + "#" + std::to_string(k->Computer.ID) + "#" + kern::Tijd::NuUTC().RFC3339()};
}

// A queue on the journal in map, running until Stop.
class Draaiend {
 public:
  Draaiend(const Koppeling& k, const std::string& map, std::vector<Printer> lijst,
           std::shared_ptr<wachtrij::Stuurder> stuurder) {
    auto j = wachtrij::OpenJournaal(map);
    EXPECT_TRUE(j) << j.error();
    journaal_ = std::shared_ptr<wachtrij::Journaal>(std::move(*j));
    log_ = ::open((map + "/wachtrij.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    wachtrij::Config c;
    c.Motor = std::make_shared<wachtrij::KlantMotor>(motor::Nieuw(k.adres, [s = k.sleutel] { return s; }));
    c.Koppeling = k.identiteit;
    c.Printers = std::make_shared<VasteLijst>(std::move(lijst));
    c.Stuurder = std::move(stuurder);
    c.Journaal = journaal_;
    c.Computer = [] { return std::string("Kassa"); };
    c.Log = logboek::Logger({std::make_shared<logboek::FdSchrijver>(log_)});
    c.Tijden = SnelleTijden();
    q_ = wachtrij::Nieuw(std::move(c));
    auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
    stop_ = stop;
    taken_.Start([this, ctx = ctx] {
      kern::Fout f = q_->Draai(ctx);
      EXPECT_FALSE(f) << f;
    });
  }
  ~Draaiend() { Stop(); }
  void Stop() {
    stop_();
    taken_.Wacht();
    if (journaal_) {
      kern::Fout f = journaal_->Sluit();
      EXPECT_FALSE(f) << f;
    }
    if (log_ >= 0) ::close(log_);
    log_ = -1;
  }

 private:
  std::shared_ptr<wachtrij::Journaal> journaal_;
  int log_ = -1;
  std::unique_ptr<wachtrij::Wachtrij> q_;
  kern::Annuleer stop_;
  kern::Taken taken_;
};

std::optional<proefwinkel::StandMelding> Laatste(const proefwinkel::Proefwinkel& w, std::int64_t id) {
  auto s = w.Standen(id);
  if (s.empty()) return std::nullopt;
  return s.back();
}

bool Klaar(const proefwinkel::Proefwinkel& w, std::int64_t id) {
  auto l = Laatste(w, id);
  return l && (l->stand == "geprint" || l->stand == "fout");
}

std::string Verloop(const proefwinkel::Proefwinkel& w, std::int64_t id) {
  std::string uit;
  for (const auto& s : w.Standen(id)) uit += "[" + s.stand + " | " + s.melding + "] ";
  return uit;
}

int Tel(const std::string& pad, std::string_view woord) {
  auto inhoud = kern::LeesBestand(pad, 16 << 20);
  if (!inhoud) return 0;
  int n = 0;
  for (std::size_t i = inhoud->find(woord); i != std::string::npos; i = inhoud->find(woord, i + 1)) ++n;
  return n;
}

class Afdrukken : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(winkel_.Start());
    koppeling_ = Koppel(winkel_);
    auto p = proefprinter::Proefprinter::Start({});
    ASSERT_TRUE(p) << p.error();
    zebra_ = std::move(*p);
    auto eve = peers::IppEve::Start({});
    ASSERT_TRUE(eve) << eve.error();
    eve_ = std::move(*eve);
    auto cups = peers::PriveCups::Start();
    ASSERT_TRUE(cups) << cups.error();
    cups_ = std::move(*cups);
    ASSERT_FALSE(cups_->Wachtrij("Morvan-Proef", "beh:/0/0/5/socket://" + zebra_->Adres()));
    ASSERT_FALSE(
        cups_->Wachtrij("Eve", "ipp://localhost:" + std::to_string(eve_->Poort()) + "/ipp/print", "everywhere"));
    stuurder_ = std::make_shared<printen::Stuurder>();
    stuurder_->CUPS = cups_->Adres();
  }

  std::vector<Printer> Printers() const {
    Printer ruw;
    ruw.Sleutel = "cups:Morvan-Proef";
    ruw.Naam = ruw.Wachtrij = "Morvan-Proef";
    ruw.Taal = "zpl";
    ruw.Soort = "label";
    Printer kantoor;
    kantoor.Sleutel = "cups:Eve";
    kantoor.Naam = kantoor.Wachtrij = "Eve";
    kantoor.Taal = "pdf";
    kantoor.Soort = "a4";
    kantoor.Stuurprogramma = true;
    Printer direct;
    direct.Sleutel = "net:eve";
    direct.Naam = "Eve direct";
    direct.Taal = "pdf";
    direct.Soort = "a4";
    direct.IPP = eve_->Adres();
    direct.Formaten = {"application/pdf", "image/pwg-raster"};
    return {ruw, kantoor, direct, Zebra(zebra_->Adres())};
  }

  std::string Journaalmap() const { return map_.Pad(); }

  proefhulp::TijdelijkeMap map_{"afdrukken"};
  proefwinkel::Proefwinkel winkel_;
  Koppeling koppeling_;
  std::unique_ptr<proefprinter::Proefprinter> zebra_;
  std::unique_ptr<peers::IppEve> eve_;
  std::unique_ptr<peers::PriveCups> cups_;
  std::shared_ptr<printen::Stuurder> stuurder_;
};

TEST_F(Afdrukken, ElkeRouteTotGeprint) {
  Draaiend q(koppeling_, Journaalmap(), Printers(), std::make_shared<Uitvoer>(stuurder_));
  const std::string zpl = "^XA^FO20,20^GB200,200,200^FS^XZ";
  auto ids = winkel_.ZetInRij(std::vector<proefwinkel::NieuweOpdracht>{
      {.printer = "cups:Morvan-Proef", .document = "Ruw", .formaat = "zpl", .inhoud = zpl, .aantal = 2},
      {.printer = "cups:Eve", .document = "Kantoor", .formaat = "pdf", .inhoud = LabelPdf(595, 842)},
      {.printer = "net:eve", .document = "Direct", .formaat = "pdf", .inhoud = LabelPdf(595, 842), .aantal = 2},
      {.printer = "net:zebra", .document = "Label", .formaat = "pdf", .inhoud = LabelPdf(100 * kMM, 150 * kMM)},
  });
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_TRUE(winkel_.WachtTot(30s,
                               [&] {
                                 for (std::int64_t id : *ids) {
                                   if (!Klaar(winkel_, id)) return false;
                                 }
                                 return true;
                               }))
      << Verloop(winkel_, (*ids)[0]) << " / " << Verloop(winkel_, (*ids)[1]) << " / " << Verloop(winkel_, (*ids)[2])
      << " / " << Verloop(winkel_, (*ids)[3]);
  for (std::int64_t id : *ids) {
    EXPECT_EQ(Laatste(winkel_, id)->stand, "geprint") << id << ": " << Verloop(winkel_, id);
    EXPECT_EQ(Laatste(winkel_, id)->melding, "") << id;
  }
  // The label printer has the raw job twice over (through cupsd) and the
  // converted label (straight over TCP), in either order.
  ASSERT_EQ(zebra_->Opdrachten().size(), 2u);
  int ruw = 0, omgezet = 0;
  for (const std::string& job : zebra_->Opdrachten()) {
    if (job == zpl + zpl) {
      ++ruw;
    } else if (auto b = printtaal::LeesZPL(job); b && b->Beelden.size() == 1 && b->Beelden[0].Breedte() == 799) {
      ++omgezet;
    }
  }
  EXPECT_EQ(ruw, 1);
  EXPECT_EQ(omgezet, 1);
  // ippeveprinter has the direct job and the one through the CUPS queue.
  EXPECT_EQ(eve_->Documenten().size(), 2u);
}

TEST_F(Afdrukken, WeigerendeWachtrijVolgensHetSchemaDanFout) {
  ASSERT_FALSE(cups_->Voer({"cupsreject", "Morvan-Proef"}).fout);
  Draaiend q(koppeling_, Journaalmap(), Printers(), std::make_shared<Uitvoer>(stuurder_));
  auto id = winkel_.ZetInRij({.printer = "cups:Morvan-Proef", .document = "Ruw", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(winkel_.WachtTot(20s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  q.Stop();
  const auto laatste = *Laatste(winkel_, *id);
  EXPECT_EQ(laatste.stand, "fout");
  // The shop gets the sentence; lp's own words are in the log.
  EXPECT_EQ(laatste.melding, "Printen lukte niet: de Mac neemt de opdracht nu niet aan.");
  EXPECT_GE(Tel(Journaalmap() + "/wachtrij.log", "not accepting jobs"), 1);
  // The first try and one more for each of the five waits of the refusal
  // schedule.
  EXPECT_EQ(Tel(Journaalmap() + "/wachtrij.log", "niet aangekomen; opnieuw proberen"), 6);
  bool wachtte = false;
  for (const auto& s : winkel_.Standen(*id))
    wachtte |= s.stand == "wacht" && s.melding == "De Mac neemt de opdracht nu niet aan";
  EXPECT_TRUE(wachtte) << Verloop(winkel_, *id);
  EXPECT_TRUE(zebra_->Opdrachten().empty());
}

TEST_F(Afdrukken, OnbereikbarePrinterWachtEnPrintAlsHijTerugIs) {
  eve_->Stop();
  Draaiend q(koppeling_, Journaalmap(), Printers(), std::make_shared<Uitvoer>(stuurder_));
  auto id =
      winkel_.ZetInRij({.printer = "net:eve", .document = "Direct", .formaat = "pdf", .inhoud = LabelPdf(595, 842)});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(winkel_.WachtTot(10s, [&] {
    auto l = Laatste(winkel_, *id);
    return l && l->stand == "wacht" && l->melding == "Niet bereikbaar";
  })) << Verloop(winkel_, *id);
  std::this_thread::sleep_for(300ms);  // a few retries
  ASSERT_FALSE(eve_->Herstart());
  ASSERT_TRUE(winkel_.WachtTot(20s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  EXPECT_EQ(Laatste(winkel_, *id)->stand, "geprint") << Verloop(winkel_, *id);
  EXPECT_EQ(eve_->Documenten().size(), 1u) << "één keer geprint";
}

TEST_F(Afdrukken, UitgeschakeldeIppPrinterInDeLijstWachtEnPrint) {
  // Off when the printer list was made: discovery could not ask its formats.
  // That is no refusal of a PDF; the job waits until the printer is back.
  eve_->Stop();
  Printer direct = printers::rechtstreeks(kern::Context::Achtergrond(), false,
                                          instelling::Rechtstreeks{.Adres = eve_->Adres(), .Sleutel = "net:eve"});
  ASSERT_TRUE(direct.Formaten.empty());
  Draaiend q(koppeling_, Journaalmap(), {direct}, std::make_shared<Uitvoer>(stuurder_));
  auto id =
      winkel_.ZetInRij({.printer = "net:eve", .document = "Direct", .formaat = "pdf", .inhoud = LabelPdf(595, 842)});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(winkel_.WachtTot(10s, [&] {
    auto l = Laatste(winkel_, *id);
    return Klaar(winkel_, *id) || (l && l->stand == "wacht" && l->melding == "Niet bereikbaar");
  })) << Verloop(winkel_, *id);
  ASSERT_FALSE(Klaar(winkel_, *id)) << Verloop(winkel_, *id);
  ASSERT_FALSE(eve_->Herstart());
  ASSERT_TRUE(winkel_.WachtTot(20s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  EXPECT_EQ(Laatste(winkel_, *id)->stand, "geprint") << Verloop(winkel_, *id);
  EXPECT_EQ(eve_->Documenten().size(), 1u);
}

// A direct IPP printer behind the fake IPP printer, as the printer list has it.
Printer NepIpp(const proefipp::Proefipp& nep, std::string sleutel = "net:nep") {
  Printer p;
  p.Sleutel = std::move(sleutel);
  p.Naam = "Kantoor";
  p.Taal = "pdf";
  p.Soort = "a4";
  p.IPP = nep.Adres();
  p.Formaten = {"application/pdf"};
  return p;
}

TEST_F(Afdrukken, IppPrinterDieNietAntwoordtKrijgtDeOpdrachtEenKeer) {
  // It answers the readiness question, then takes the Print-Job and keeps
  // silent, or closes the connection after it. The job may have printed:
  // it is never sent again, and fails with a sentence of its own; curl's
  // words and the address go to the log only.
  struct Geval {
    std::string sleutel;
    proefipp::Gedrag gedrag;
    std::string melding;
    std::string inLog;
    std::unique_ptr<proefipp::Proefipp> nep;
    std::int64_t id = 0;
  } gevallen[] = {
      {"net:zwijgt", proefipp::Gedrag::Zwijg,
       "De printer gaf geen antwoord nadat hij de opdracht had ontvangen. Kijk of de opdracht eruit kwam.",
       "context deadline exceeded"},
      {"net:sluit", proefipp::Gedrag::Sluit,
       "De printer brak de verbinding af nadat hij de opdracht had ontvangen. Kijk of de opdracht eruit kwam.",
       "Empty reply from server"},
  };
  std::vector<Printer> lijst;
  for (Geval& g : gevallen) {
    auto nep = proefipp::Proefipp::Start();
    ASSERT_TRUE(nep) << nep.error();
    g.nep = std::move(*nep);
    g.nep->Zet(ipp::kPrintJob, g.gedrag);
    lijst.push_back(NepIpp(*g.nep, g.sleutel));
  }
  stuurder_->Limieten.PrintJob = 1s;
  {
    Draaiend q(koppeling_, Journaalmap(), lijst, std::make_shared<Uitvoer>(stuurder_));
    for (Geval& g : gevallen) {
      auto id = winkel_.ZetInRij(
          {.printer = g.sleutel, .document = "Factuur", .formaat = "pdf", .inhoud = LabelPdf(595, 842)});
      ASSERT_TRUE(id) << id.error();
      g.id = *id;
    }
    for (const Geval& g : gevallen) {
      ASSERT_TRUE(winkel_.WachtTot(20s, [&] { return Klaar(winkel_, g.id); }))
          << g.sleutel << ": " << Verloop(winkel_, g.id);
    }
  }
  const std::string log = kern::LeesBestand(Journaalmap() + "/wachtrij.log", 1 << 20).value_or("");
  for (const Geval& g : gevallen) {
    const auto laatste = *Laatste(winkel_, g.id);
    EXPECT_EQ(laatste.stand, "fout") << g.sleutel;
    EXPECT_EQ(laatste.melding, g.melding) << g.sleutel;
    EXPECT_EQ(g.nep->Aantal(ipp::kPrintJob), 1u) << g.sleutel << ": " << Verloop(winkel_, g.id);
    // The log line of the failure holds the detail: the address and curl's words.
    const std::string sleutel = "sleutel=" + koppeling_.identiteit + "#" + std::to_string(g.id) + " ";
    std::string_view regel;
    for (std::size_t i = log.find("msg=\"printen mislukt\""); i != std::string::npos;
         i = log.find("msg=\"printen mislukt\"", i + 1)) {
      const std::size_t begin = log.rfind('\n', i) + 1;
      const std::string_view r = std::string_view(log).substr(begin, log.find('\n', i) - begin);
      if (r.find(sleutel) != std::string_view::npos) regel = r;
    }
    ASSERT_FALSE(regel.empty()) << g.sleutel << ": " << log;
    EXPECT_NE(regel.find("127.0.0.1:" + std::to_string(g.nep->Poort())), std::string_view::npos) << regel;
    EXPECT_NE(regel.find(g.inLog), std::string_view::npos) << regel;
  }
}

TEST_F(Afdrukken, StoppenTijdensPrintJobWachtNietOpDePrinter) {
  // The printer takes the job and never answers; the queue stops meanwhile.
  // The stop does not wait for the Print-Job's two minutes, and the job,
  // which may have printed, is closed at the next start, not sent again.
  auto nep = proefipp::Proefipp::Start();
  ASSERT_TRUE(nep) << nep.error();
  (*nep)->Zet(ipp::kPrintJob, proefipp::Gedrag::Zwijg);
  auto q = std::make_unique<Draaiend>(koppeling_, Journaalmap(), std::vector<Printer>{NepIpp(**nep)},
                                      std::make_shared<Uitvoer>(stuurder_));
  auto id =
      winkel_.ZetInRij({.printer = "net:nep", .document = "Factuur", .formaat = "pdf", .inhoud = LabelPdf(595, 842)});
  ASSERT_TRUE(id) << id.error();
  auto [binnen, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 20s);
  ASSERT_TRUE((*nep)->WachtOp(binnen, ipp::kPrintJob, 1)) << Verloop(winkel_, *id);
  std::atomic<bool> gestopt{false};
  kern::Taken t;
  t.Start([&] {
    q->Stop();
    gestopt = true;
  });
  EXPECT_TRUE(winkel_.WachtTot(10s, [&] { return gestopt.load(); })) << "de stop wachtte op de printer";
  t.Wacht();
  q.reset();

  Draaiend weer(koppeling_, Journaalmap(), {NepIpp(**nep)}, std::make_shared<Uitvoer>(stuurder_));
  ASSERT_TRUE(winkel_.WachtTot(20s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  const auto laatste = *Laatste(winkel_, *id);
  EXPECT_EQ(laatste.stand, "fout");
  EXPECT_EQ(laatste.melding,
            "De kavelo stopte tijdens het versturen. Kijk of het uit de printer kwam; zo niet, print het opnieuw.");
  EXPECT_EQ((*nep)->Aantal(ipp::kPrintJob), 1u);
}

// ---- a kill between the hand-over and its record ----

// The output layer of the child: the real one, and after a hand-over that
// arrived it writes "verstuurd" to the marker file and, when asked, waits
// there until it is killed, before the queue can record the hand-over.
class BlijftHangen : public Uitvoer {
 public:
  BlijftHangen(std::shared_ptr<printen::Stuurder> s, std::string merker, bool hangen)
      : Uitvoer(std::move(s)), merker_(std::move(merker)), hangen_(hangen) {}
  kern::Uitkomst<printen::Verzonden> Stuur(const kern::Context& ctx, const printers::Printer& p,
                                           const printen::Route& r, const printen::Document& d) override {
    auto v = Uitvoer::Stuur(ctx, p, r, d);
    if (v) {
      const int fd = ::open(merker_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      [[maybe_unused]] ssize_t n = ::write(fd, "verstuurd\n", 10);
      ::close(fd);
      while (hangen_) std::this_thread::sleep_for(1s);
    }
    return v;
  }

 private:
  const std::string merker_;
  const bool hangen_;
};

// argv: --kind <map> <shop> <key> <pairing> <printer socket> <hangen 0|1>
int Kind(char** argv) {
  const std::string map = argv[2];
  const Koppeling k{argv[3], argv[4], argv[5]};
  auto s = std::make_shared<printen::Stuurder>();
  auto uit = std::make_shared<BlijftHangen>(s, map + "/merker", std::string(argv[7]) == "1");
  Draaiend q(k, map, {Zebra(argv[6])}, uit);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  int sig = 0;
  sigwait(&term, &sig);
  q.Stop();
  return 0;
}

pid_t StartKind(const std::string& map, const Koppeling& k, const std::string& socket, bool hangen) {
  std::vector<std::string> args = {"/proc/self/exe", "--kind",     map,    k.adres,
                                   k.sleutel,        k.identiteit, socket, hangen ? "1" : "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string uit = map + "/kind.out";
  posix_spawn_file_actions_addopen(&fa, 1, uit.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &term);  // it waits for SIGTERM with sigwait
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::optional<wachtrij::Klus> UitJournaal(const std::string& map, const std::string& sleutel) {
  auto inhoud = kern::LeesBestand(map + "/opdrachten.jsonl", 64 << 20);
  if (!inhoud) return std::nullopt;
  std::optional<wachtrij::Klus> laatste;
  std::string_view rest = *inhoud;
  for (std::size_t eind; (eind = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(eind + 1)) {
    if (auto k = wachtrij::LeesRegel(rest.substr(0, eind)); k && k->Sleutel() == sleutel) laatste = *k;
  }
  return laatste;
}

TEST(NietTweeKeer, KindGedoodTussenOverdrachtEnJournaal) {
  const proefhulp::TijdelijkeMap m("kill");
  const std::string map = m.Pad();
  // The killed child's long poll may still be open in the shop and take the
  // next offer with it; the shop offers a job again after herbieden.
  proefwinkel::Opties o;
  o.herbieden = 500ms;
  proefwinkel::Proefwinkel winkel(o);
  ASSERT_FALSE(winkel.Start());
  const Koppeling k = Koppel(winkel);
  auto p = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(p) << p.error();
  auto& zebra = *p;

  pid_t kind = StartKind(map, k, zebra->Adres(), true);
  auto id =
      winkel.ZetInRij({.printer = "net:zebra", .document = "Label", .formaat = "zpl", .inhoud = "^XA^FDeen^FS^XZ"});
  ASSERT_TRUE(id) << id.error();
  const std::string sleutel = k.identiteit + "#" + std::to_string(*id);
  // The printer has it and the child says so; the journal still says "versturen".
  const auto tot = kern::Klok::now() + 20s;
  while (Tel(map + "/merker", "verstuurd") == 0 && kern::Klok::now() < tot) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(Tel(map + "/merker", "verstuurd"), 1);
  ASSERT_TRUE(zebra->WachtOpOpdracht(kern::Context::Achtergrond(), 1));
  auto voor = UitJournaal(map, sleutel);
  ASSERT_TRUE(voor);
  EXPECT_EQ(voor->Stap, "versturen");
  ::kill(kind, SIGKILL);
  ::waitpid(kind, nullptr, 0);

  // Started again on the same journal: the job may have reached the printer,
  // so it is closed and never sent again.
  kind = StartKind(map, k, zebra->Adres(), false);
  const bool klaar = winkel.WachtTot(20s, [&] { return Klaar(winkel, *id); });
  // A job after the restart prints as always.
  auto nog =
      winkel.ZetInRij({.printer = "net:zebra", .document = "Label", .formaat = "zpl", .inhoud = "^XA^FDtwee^FS^XZ"});
  const bool ookKlaar = nog && winkel.WachtTot(20s, [&] { return Klaar(winkel, *nog); });
  ::kill(kind, SIGTERM);
  ::waitpid(kind, nullptr, 0);

  ASSERT_TRUE(klaar) << Verloop(winkel, *id);
  const auto laatste = *Laatste(winkel, *id);
  EXPECT_EQ(laatste.stand, "fout");
  EXPECT_EQ(laatste.melding,
            "De kavelo stopte tijdens het versturen. Kijk of het uit de printer kwam; zo niet, print het opnieuw.");
  ASSERT_TRUE(ookKlaar) << (nog ? Verloop(winkel, *nog) : nog.error().Tekst()) << "\n"
                        << kern::LeesBestand(map + "/wachtrij.log", 1 << 20).value_or("") << "\n"
                        << kern::LeesBestand(map + "/kind.out", 1 << 20).value_or("");
  EXPECT_EQ(Laatste(winkel, *nog)->stand, "geprint");
  // The printer closes a connection before it stores its job, so the sender
  // (and the shop) may know of the second job a moment before the printer
  // lists it.
  auto [binnen, stop] = kern::MetDeadline(kern::Context::Achtergrond(), kern::Klok::now() + 10s);
  EXPECT_TRUE(zebra->WachtOpOpdracht(binnen, 2));
  stop();
  const auto jobs = zebra->Opdrachten();
  ASSERT_EQ(jobs.size(), 2u) << "de eerste één keer, de tweede één keer";
  EXPECT_EQ(jobs[0], "^XA^FDeen^FS^XZ");
  EXPECT_EQ(jobs[1], "^XA^FDtwee^FS^XZ");
}

// A label printer that prints at its own pace and tells how far it is: the
// job is followed on the printer itself until its labels came out.
class OpHetPapier : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(winkel_.Start());
    koppeling_ = Koppel(winkel_);
    auto p = proefprinter::Proefprinter::Start({.LabelsPerSeconde = 40});
    ASSERT_TRUE(p) << p.error();
    printer_ = std::move(*p);
    stuurder_ = std::make_shared<printen::Stuurder>();
  }
  void zet(proefprinter::Staat s) { ASSERT_FALSE(printer_->ZetStaat(std::move(s))); }
  std::size_t tel(std::int64_t id, const std::string& stand, const std::string& melding) const {
    std::size_t n = 0;
    for (const auto& s : winkel_.Standen(id)) n += s.stand == stand && s.melding == melding;
    return n;
  }
  bool laatsteIs(std::int64_t id, const std::string& stand, const std::string& melding) const {
    auto l = Laatste(winkel_, id);
    return l && l->stand == stand && l->melding == melding;
  }
  // Waits until the printer was asked n more times than now.
  bool nogGevraagd(std::size_t n) const {
    const std::size_t tot = printer_->Vragen().size() + n;
    return winkel_.WachtTot(10s, [&] { return printer_->Vragen().size() >= tot; });
  }

  proefhulp::TijdelijkeMap map_{"ophetpapier"};
  proefwinkel::Proefwinkel winkel_;
  Koppeling koppeling_;
  std::unique_ptr<proefprinter::Proefprinter> printer_;
  std::shared_ptr<printen::Stuurder> stuurder_;
};

TEST_F(OpHetPapier, ZebraLabelsOpNaTweeVanVijfDanGeprint) {
  zet({.PapierOpNa = 2});
  Draaiend q(koppeling_, map_.Pad(), {Zebra(printer_->Adres())}, std::make_shared<Uitvoer>(stuurder_));
  auto id = winkel_.ZetInRij(
      {.printer = "net:zebra", .document = "Label", .formaat = "zpl", .inhoud = "^XA^FDvijf^FS^XZ", .aantal = 5});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(winkel_.WachtTot(10s, [&] { return laatsteIs(*id, "wacht", "Labels op"); })) << Verloop(winkel_, *id);
  EXPECT_EQ(printer_->Voortgang().Gedrukt, 2);
  ASSERT_TRUE(nogGevraagd(3));
  EXPECT_TRUE(laatsteIs(*id, "wacht", "Labels op")) << "no news while the labels are out";

  zet({});  // a new roll
  ASSERT_TRUE(winkel_.WachtTot(10s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  EXPECT_TRUE(laatsteIs(*id, "geprint", "")) << Verloop(winkel_, *id);
  EXPECT_EQ(printer_->Voortgang().Gedrukt, 5);
  EXPECT_EQ(tel(*id, "wacht", "Labels op"), 1u) << Verloop(winkel_, *id);
  EXPECT_EQ(winkel_.Standen(*id).front().stand, "bezig");
  EXPECT_EQ(printer_->Opdrachten().size(), 1u) << "sent once";
}

TEST_F(OpHetPapier, BrotherKlepOpenTijdensHetPrintenDanGeprint) {
  Printer b;
  b.Sleutel = "net:brother";
  b.Naam = "Brother";
  b.Taal = "brother";
  b.Soort = "etiket";
  b.Model = "Brother QL-820NWB";
  b.Socket = printer_->Adres();
  // Held, so that the job is certain to be printing when the head opens.
  zet({.Pauze = true});
  Draaiend q(koppeling_, map_.Pad(), {b}, std::make_shared<Uitvoer>(stuurder_));
  auto id = winkel_.ZetInRij(
      {.printer = "net:brother", .document = "Etiket", .formaat = "pdf", .inhoud = LabelPdf(62 * kMM, 29 * kMM)});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(printer_->WachtOpOpdracht(kern::Context::Achtergrond(), 1));
  ASSERT_TRUE(nogGevraagd(3));
  EXPECT_TRUE(laatsteIs(*id, "bezig", "")) << Verloop(winkel_, *id);

  zet({.KopOpen = true});
  ASSERT_TRUE(winkel_.WachtTot(10s, [&] { return laatsteIs(*id, "wacht", "Klep open"); })) << Verloop(winkel_, *id);
  zet({});
  ASSERT_TRUE(winkel_.WachtTot(10s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  EXPECT_TRUE(laatsteIs(*id, "geprint", "")) << Verloop(winkel_, *id);
  EXPECT_EQ(tel(*id, "wacht", "Klep open"), 1u) << Verloop(winkel_, *id);
  EXPECT_EQ(printer_->Voortgang().Gedrukt, 1);
  EXPECT_EQ(printer_->Opdrachten().size(), 1u);
}

TEST_F(OpHetPapier, PrinterDieStilValtNaVijfVragenAlsVerstuurd) {
  stuurder_->Limieten.ZebraStatus = 300ms;
  // Busy with a format whatever it prints: it takes the job, and the job
  // stays open while the printer answers.
  zet({.Bezig = true});
  Draaiend q(koppeling_, map_.Pad(), {Zebra(printer_->Adres())}, std::make_shared<Uitvoer>(stuurder_));
  auto id = winkel_.ZetInRij({.printer = "net:zebra", .document = "Label", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(printer_->WachtOpOpdracht(kern::Context::Achtergrond(), 1));
  ASSERT_TRUE(nogGevraagd(3));
  EXPECT_FALSE(Klaar(winkel_, *id)) << Verloop(winkel_, *id);
  zet({.Zwijgen = true, .Bezig = true});
  const std::size_t voor = printer_->Vragen().size();
  ASSERT_TRUE(winkel_.WachtTot(20s, [&] { return Klaar(winkel_, *id); })) << Verloop(winkel_, *id);
  EXPECT_TRUE(laatsteIs(*id, "geprint", "")) << Verloop(winkel_, *id);
  // The look that was under way may have been answered still.
  const std::size_t vragen = printer_->Vragen().size() - voor;
  EXPECT_GE(vragen, 5u);
  EXPECT_LE(vragen, 6u);
  EXPECT_EQ(Tel(map_.Pad() + "/wachtrij.log", "printer zegt niet meer of het geprint is"), 1);
}

}  // namespace
}  // namespace kavelo::afdrukken

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--kind") return kavelo::afdrukken::Kind(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
