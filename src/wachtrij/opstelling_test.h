// For the queue's tests: a test shop over real HTTP that the queue is
// paired with, a journal in a fresh folder, a printer list and an output
// layer that follow a script, and a log that the test can read.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/slot.h"
#include "logboek/logboek.h"
#include "motor/motor.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klantmotor.h"
#include "wachtrij/proefkoppeling_test.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::wachtrij::proef {

using namespace std::chrono_literals;

// Keeps every log line.
class Vanger final : public logboek::Schrijver {
 public:
  kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) override {
    kern::OpSlot vast(mu_);
    regels_.emplace_back(bytes);
    return bytes.size();
  }
  std::vector<std::string> Regels() const {
    kern::OpSlot vast(mu_);
    return regels_;
  }
  // The lines that contain every one of these parts.
  std::vector<std::string> Met(std::initializer_list<std::string_view> delen) const {
    std::vector<std::string> uit;
    for (const auto& r : Regels()) {
      bool alle = true;
      for (auto d : delen) alle = alle && r.find(d) != std::string::npos;
      if (alle) uit.push_back(r);
    }
    return uit;
  }

 private:
  mutable kern::Slot mu_;
  std::vector<std::string> regels_ KERN_BEWAAKT_DOOR(mu_);
};

// A printer record as the printer search would make it.
inline printers::Printer MaakPrinter(const std::string& sleutel, const std::string& taal = "zpl") {
  printers::Printer p;
  p.Sleutel = sleutel;
  p.Naam = sleutel;
  p.Taal = taal;
  p.Soort = taal == "pdf" ? "a4" : "label";
  p.Stand = "klaar";
  return p;
}

class ProefPrinters final : public Printerlijst {
 public:
  Opgezocht Printer(const std::string& sleutel) override {
    kern::OpSlot vast(mu_);
    Opgezocht g;
    g.Geladen = geladen_;
    if (!geladen_) return g;
    if (auto it = printers_.find(sleutel); it != printers_.end()) {
      g.Printer = it->second;
      g.Gevonden = true;
    }
    return g;
  }
  void Zet(printers::Printer p) {
    kern::OpSlot vast(mu_);
    printers_[p.Sleutel] = std::move(p);
  }
  void ZetGeladen(bool g) {
    kern::OpSlot vast(mu_);
    geladen_ = g;
  }

 private:
  kern::Slot mu_;
  bool geladen_ KERN_BEWAAKT_DOOR(mu_) = true;
  std::map<std::string, printers::Printer> printers_ KERN_BEWAAKT_DOOR(mu_);
};

// One call of Stuur.
struct Poging {
  std::string printer;
  Route route;
  Document document;
  kern::Klok::time_point op;
  bool aangekomen = false;
};

// An output layer that does what the test says, per printer:
// - Maak keeps the document and picks the printer's route ("tcp" unless
//   set); a printer with a width gets "@<width>" after the content, so a
//   test sees which printer record a document was prepared for;
// - KanNu answers the reason set for the printer (empty: can take it);
// - Stuur fails with the errors queued for the printer, then succeeds, with
//   a job number to follow when the printer is set to give one;
// - Volg answers what the test set for the job number ("geprint" unless set).
class ProefStuurder final : public Stuurder {
 public:
  kern::Uitkomst<Gemaakt> Maak(const kern::Context&, const printers::Printer& p, const Document& d) override {
    kern::OpSlot vast(mu_);
    ++maak_[p.Sleutel];
    if (auto it = maakFout_.find(p.Sleutel); it != maakFout_.end()) return kern::Mis(it->second);
    Gemaakt g{d, routes_.contains(p.Sleutel) ? routes_[p.Sleutel] : "tcp"};
    if (p.BreedteMM > 0) g.Document.Inhoud += "@" + std::to_string(p.BreedteMM);
    if (auto it = voorbeelden_.find(p.Sleutel); it != voorbeelden_.end()) g.Voorbeeld = it->second;
    return g;
  }
  std::string KanNu(const kern::Context&, const printers::Printer& p, const Route&) override {
    std::function<void(const std::string&)> haak;
    {
      kern::OpSlot vast(mu_);
      haak = bijKanNu_;
    }
    if (haak) haak(p.Sleutel);
    kern::OpSlot vast(mu_);
    return redenen_[p.Sleutel];
  }
  kern::Uitkomst<Verzonden> Stuur(const kern::Context&, const printers::Printer& p, const Route& r,
                                  const Document& d) override {
    std::function<void(const std::string&)> haak;
    {
      kern::OpSlot vast(mu_);
      haak = bijStuur_;
    }
    if (haak) haak(p.Sleutel);
    kern::OpSlot vast(mu_);
    Poging poging{p.Sleutel, r, d, kern::Klok::now(), false};
    auto& fouten = fouten_[p.Sleutel];
    if (!fouten.empty()) {
      kern::Fout f = fouten.front();
      if (fouten.size() > 1 || !blijvend_[p.Sleutel]) fouten.erase(fouten.begin());
      pogingen_.push_back(poging);
      return kern::Mis(f);
    }
    poging.aangekomen = true;
    pogingen_.push_back(poging);
    Verzonden v{r, metJob_[p.Sleutel] ? ++volgendeJob_ : 0, p.Wachtrij, p.IPP, p.Soort};
    if (auto it = opPrinter_.find(p.Sleutel); it != opPrinter_.end()) {
      v.Socket = "socket-van-" + p.Sleutel;
      v.Taal = it->second;
      v.Overdracht = ++overdrachten_;
    }
    return v;
  }
  kern::Uitkomst<Gevolgd> Volg(const kern::Context&, const Verzonden& v) override {
    std::function<void(int)> haak;
    int n = 0;
    {
      kern::OpSlot vast(mu_);
      haak = bijVolg_;
      n = ++volgVragen_[v.Job];
      gevolgd_.push_back(v.Overdracht);
    }
    if (haak) haak(n);
    kern::OpSlot vast(mu_);
    if (auto it = volgFout_.find(v.Job); it != volgFout_.end()) return kern::Mis(it->second);
    if (auto it = volg_.find(v.Job); it != volg_.end()) return it->second;
    return Gevolgd{"geprint", ""};
  }
  kern::Uitkomst<Document> Proef(const kern::Context&, const printers::Printer& p, const std::string& computer,
                                 const kern::Tijd&) override {
    kern::OpSlot vast(mu_);
    proefVoor_.push_back(p.Sleutel + "@" + computer);
    return Document{"Proefafdruk", "pdf", "%PDF-1.4 proef", 1};
  }

  // ---- the script ----
  void ZetRoute(const std::string& p, Route r) {
    kern::OpSlot vast(mu_);
    routes_[p] = std::move(r);
  }
  // Maak gives this preview with every document for the printer, as for
  // one it drew.
  void ZetVoorbeeld(const std::string& p, std::shared_ptr<const voorbeeld::Plaatje> v) {
    kern::OpSlot vast(mu_);
    voorbeelden_[p] = std::move(v);
  }
  void ZetReden(const std::string& p, std::string reden) {
    kern::OpSlot vast(mu_);
    redenen_[p] = std::move(reden);
  }
  // The next n hand-overs to p fail with f; n < 0: every one.
  void ZetFouten(const std::string& p, int n, kern::Fout f) {
    kern::OpSlot vast(mu_);
    fouten_[p].assign(n < 0 ? 1 : static_cast<std::size_t>(n), f);
    blijvend_[p] = n < 0;
  }
  void ZetMetJob(const std::string& p, bool ja) {
    kern::OpSlot vast(mu_);
    metJob_[p] = ja;
  }
  // Hand-overs to p are followed by asking the printer itself (a label
  // printer of this language); Volg answers them as job number 0.
  void ZetOpPrinter(const std::string& p, std::string taal) {
    kern::OpSlot vast(mu_);
    opPrinter_[p] = std::move(taal);
  }
  void ZetMaakFout(const std::string& p, kern::Fout f) {
    kern::OpSlot vast(mu_);
    maakFout_[p] = std::move(f);
  }
  void ZetVolg(std::int64_t job, Gevolgd g) {
    kern::OpSlot vast(mu_);
    volg_[job] = std::move(g);
  }
  void ZetVolgFout(std::int64_t job, kern::Fout f) {
    kern::OpSlot vast(mu_);
    volgFout_[job] = std::move(f);
  }
  // Called at the start of every Stuur, before anything is recorded.
  void BijStuur(std::function<void(const std::string&)> haak) {
    kern::OpSlot vast(mu_);
    bijStuur_ = std::move(haak);
  }
  // Called at the start of every Volg, with how many looks that job
  // number had, this one counted.
  void BijVolg(std::function<void(int)> haak) {
    kern::OpSlot vast(mu_);
    bijVolg_ = std::move(haak);
  }
  // Called at the start of every KanNu.
  void BijKanNu(std::function<void(const std::string&)> haak) {
    kern::OpSlot vast(mu_);
    bijKanNu_ = std::move(haak);
  }

  // ---- what happened ----
  std::vector<Poging> Pogingen() const {
    kern::OpSlot vast(mu_);
    return pogingen_;
  }
  // The hand-overs that arrived.
  std::vector<Poging> Aangekomen() const {
    std::vector<Poging> uit;
    for (auto& p : Pogingen()) {
      if (p.aangekomen) uit.push_back(p);
    }
    return uit;
  }
  int MaakAantal(const std::string& p) const {
    kern::OpSlot vast(mu_);
    auto it = maak_.find(p);
    return it == maak_.end() ? 0 : it->second;
  }
  // The hand-over's number of each look, in order (Verzonden::Overdracht).
  std::vector<std::uint64_t> GevolgdeOverdrachten() const {
    kern::OpSlot vast(mu_);
    return gevolgd_;
  }
  int VolgVragen(std::int64_t job) const {
    kern::OpSlot vast(mu_);
    auto it = volgVragen_.find(job);
    return it == volgVragen_.end() ? 0 : it->second;
  }
  std::int64_t LaatsteJob() const {
    kern::OpSlot vast(mu_);
    return volgendeJob_;
  }
  std::vector<std::string> ProefVoor() const {
    kern::OpSlot vast(mu_);
    return proefVoor_;
  }

 private:
  mutable kern::Slot mu_;
  std::map<std::string, Route> routes_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, std::shared_ptr<const voorbeeld::Plaatje>> voorbeelden_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, std::string> redenen_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, std::vector<kern::Fout>> fouten_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, bool> blijvend_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, bool> metJob_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, std::string> opPrinter_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, kern::Fout> maakFout_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, int> maak_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::int64_t, Gevolgd> volg_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::int64_t, kern::Fout> volgFout_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::int64_t, int> volgVragen_ KERN_BEWAAKT_DOOR(mu_);
  std::uint64_t overdrachten_ KERN_BEWAAKT_DOOR(mu_) = 0;  // hand-overs to label printers that are asked
  std::vector<std::uint64_t> gevolgd_ KERN_BEWAAKT_DOOR(mu_);
  std::function<void(const std::string&)> bijStuur_ KERN_BEWAAKT_DOOR(mu_);
  std::function<void(const std::string&)> bijKanNu_ KERN_BEWAAKT_DOOR(mu_);
  std::function<void(int)> bijVolg_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<Poging> pogingen_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<std::string> proefVoor_ KERN_BEWAAKT_DOOR(mu_);
  std::int64_t volgendeJob_ KERN_BEWAAKT_DOOR(mu_) = 100;
};

// Waits until voorwaarde() holds, at most max; returns its last value.
inline bool WachtTot(const std::function<bool()>& voorwaarde, std::chrono::milliseconds max = 15s) {
  const auto tot = std::chrono::steady_clock::now() + max;
  while (!voorwaarde()) {
    if (std::chrono::steady_clock::now() >= tot) return voorwaarde();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A small valid content per format.
inline std::string InhoudVoor(const std::string& formaat) {
  if (formaat == "pdf") return "%PDF-1.4\n1 0 obj<<>>endobj\n%%EOF\n";
  if (formaat == "png") return std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  if (formaat == "zpl") return "^XA^FO50,50^FDKavelo^FS^XZ";
  if (formaat == "escpos") return "\x1b@Bon\n";
  return "?";
}

// The shop, the pairing, the journal and one queue at a time.
class WachtrijTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin({}); }

  void TearDown() override {
    if (loper_.valid()) {
      kern::Fout f = Stop();
      EXPECT_FALSE(f) << f;
    }
  }

  // (Re)starts the shop with these options and pairs with it.
  void Begin(proefwinkel::Opties o) {
    Opruimen();
    printers = std::make_shared<ProefPrinters>();
    stuurder = std::make_shared<ProefStuurder>();
    vanger = std::make_shared<Vanger>();
    {
      kern::OpSlot vast(mu_);
      verbindingen_.clear();
    }
    o.herbieden = o.herbieden == proefwinkel::Opties{}.herbieden ? std::chrono::milliseconds::zero() : o.herbieden;
    winkel = std::make_unique<proefwinkel::Proefwinkel>(std::move(o));
    ASSERT_FALSE(winkel->Start());
    map = tijdelijk.emplace("wachtrij").Pad();
    const Gekoppeld g = Koppel(*winkel);
    ASSERT_FALSE(g.sleutel.empty());
    sleutel = g.sleutel;
    computer = g.computer;
    koppeling = g.koppeling;
    klant = motor::Nieuw(winkel->Adres(), [s = sleutel] { return s; });
    auto j = OpenJournaal(map);
    ASSERT_TRUE(j) << j.error();
    journaal = std::shared_ptr<Journaal>(std::move(*j));
  }

  ~WachtrijTest() override { Opruimen(); }

  // The client lets go of its connections before the shop stops, so that
  // the shop does not wait for them to time out.
  void Opruimen() {
    {
      kern::OpSlot vast(mu_);
      q.reset();
    }
    klant.reset();
    if (winkel) winkel->Stop();
    journaal.reset();
    tijdelijk.reset();
    map.clear();
  }

  Config MaakConfig() {
    Config c;
    c.Motor = std::make_shared<KlantMotor>(klant);
    c.Koppeling = koppeling;
    c.Printers = printers;
    c.Stuurder = stuurder;
    c.Journaal = journaal;
    c.Computer = [] { return std::string("Kassa"); };
    c.Log = logboek::Logger({vanger});
    c.Veranderd = [this] { nieuweVerbinding(); };
    c.Tijden = SnelleTijden();
    return c;
  }

  // Makes a queue and runs it on a thread of its own.
  void Start(Config c) {
    {
      kern::OpSlot vast(mu_);
      q = Nieuw(std::move(c));
    }
    auto paar = kern::MetAnnuleren(kern::Context::Achtergrond());
    stop_ = paar.second;
    loper_ = std::async(std::launch::async, [this, ctx = paar.first] { return q->Draai(ctx); });
  }
  void Start() { Start(MaakConfig()); }

  // Stops the queue and returns what Draai returned.
  kern::Fout Stop() {
    stop_();
    return Uitkomst();
  }
  // Ends the queue's context without waiting for Draai to return (from
  // inside a call of the queue, as a stop at that moment would).
  void StopNu() { stop_(); }
  // What Draai returned, waiting for it to return by itself.
  kern::Fout Uitkomst(std::chrono::seconds max = 15s) {
    if (loper_.wait_for(max) != std::future_status::ready) {
      ADD_FAILURE() << "Draai kwam niet terug";
      stop_();
    }
    return loper_.get();
  }

  // Queues a job in the shop for this computer.
  std::int64_t InRij(proefwinkel::NieuweOpdracht o) {
    if (!o.inhoud || o.inhoud->empty()) o.inhoud = InhoudVoor(o.formaat);
    auto id = winkel->ZetInRij(std::move(o));
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  std::string Sleutel(std::int64_t id) const { return koppeling + "#" + std::to_string(id); }
  std::optional<Klus> Record(std::int64_t id) const { return journaal->Klus(Sleutel(id)); }
  // The job's step; empty while it is not in the journal.
  std::string Stap(std::int64_t id) const {
    auto k = Record(id);
    return k ? k->Stap : std::string();
  }
  bool IsKlaar(std::int64_t id) const {
    auto k = Record(id);
    return k && k->Klaar();
  }
  // The shop's state reports of a job as "stand|melding".
  std::vector<std::string> Standen(std::int64_t id) const {
    std::vector<std::string> uit;
    for (const auto& s : winkel->Standen(id)) uit.push_back(s.stand + "|" + s.melding);
    return uit;
  }
  // True once the shop accepted a report of this state as the job's last one.
  bool LaatsteStand(std::int64_t id, const std::string& stand) const {
    auto s = winkel->Standen(id);
    return !s.empty() && s.back().status < 300 && s.back().stand + "|" + s.back().melding == stand;
  }
  // Every journal line of a job, as written (the file keeps each change).
  std::vector<Klus> Geschiedenis(std::int64_t id) const {
    std::vector<Klus> uit;
    for (auto& k : JournaalRegels(journaal->Pad())) {
      if (k.Sleutel() == Sleutel(id)) uit.push_back(std::move(k));
    }
    return uit;
  }
  std::vector<std::string> Verbindingen() const {
    kern::OpSlot vast(mu_);
    return verbindingen_;
  }

  std::unique_ptr<proefwinkel::Proefwinkel> winkel;
  std::optional<proefhulp::TijdelijkeMap> tijdelijk;
  std::string map, sleutel, koppeling;
  std::int64_t computer = 0;
  std::shared_ptr<motor::Client> klant;
  std::shared_ptr<Journaal> journaal;
  std::shared_ptr<ProefPrinters> printers = std::make_shared<ProefPrinters>();
  std::shared_ptr<ProefStuurder> stuurder = std::make_shared<ProefStuurder>();
  std::shared_ptr<Vanger> vanger = std::make_shared<Vanger>();
  std::unique_ptr<Wachtrij> q;

 private:
  void nieuweVerbinding() {
    kern::OpSlot vast(mu_);
    if (!q) return;
    const std::string s = q->Verbinding().Stand;
    if (verbindingen_.empty() || verbindingen_.back() != s) verbindingen_.push_back(s);
  }

  mutable kern::Slot mu_;
  std::vector<std::string> verbindingen_ KERN_BEWAAKT_DOOR(mu_);
  kern::Annuleer stop_;
  std::future<kern::Fout> loper_;
};

}  // namespace kavelo::wachtrij::proef
