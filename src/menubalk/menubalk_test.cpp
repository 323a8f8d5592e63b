/*
 * Runs the real Menubalk against a fake tray and a fake service and checks what a user would see
 * and what the service is asked. Opstelling ties them together and runs Draai on its own thread,
 * while the test thread changes the service's state with Zet or sends click signals. The update
 * happens on a third thread, so tests wait for a result with wachtTot before they compare, and the
 * fakes guard their state with a mutex or atomics. The last tests cover ZonderIcoon and
 * MaakStatusitem without a usable display.
 */
#include "menubalk/menubalk.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "menubalk/intern/statusitem_moduul.h"
#include "proefhulp/beeldscherm.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::menubalk {
namespace {

using namespace std::chrono_literals;

// A tray that keeps what it is told: the menu as lines, the icon history.
class ProefItem final : public Statusitem {
 public:
  // One menu line or separator, with the state a new line starts in: enabled and shown.
  struct Regel {
    std::string titel;
    bool aan = true, zichtbaar = true, scheiding = false;
    std::optional<Beeld> icoon;
  };

  // klaar runs before the lock is taken, because it calls Voeg and the setters, which lock mu_
  // themselves. The wait tests gestopt_ first, so a Stop that came earlier makes this return at
  // once.
  void Draai(const std::function<void()>& klaar) override {
    klaar();
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return gestopt_; });
  }
  void Stop() override {
    std::lock_guard l(mu_);
    ++stops_;
    gestopt_ = true;
    cv_.notify_all();
  }
  // Each call is kept, so the length of the list shows whether the icon was set again without
  // need.
  void ZetIcoon(Beeld b) override {
    std::lock_guard l(mu_);
    iconen_.push_back(b);
  }
  void ZetTooltip(const std::string& t) override {
    std::lock_guard l(mu_);
    tooltip_ = t;
  }
  Id Voeg(const std::string& titel) override {
    std::lock_guard l(mu_);
    regels_.push_back({.titel = titel});
    // Grows together with ids_. A deque keeps references to its elements valid when it grows at
    // the end, so a signal handed out by Geklikt stays good.
    klik_.emplace_back();
    ids_.push_back(static_cast<int>(regels_.size() - 1));
    return static_cast<Id>(ids_.size() - 1);
  }
  void Scheiding() override {
    std::lock_guard l(mu_);
    regels_.push_back({.scheiding = true});
  }
  void ZetTitel(Id i, const std::string& t) override {
    wijzig(i, [&](Regel& r) { r.titel = t; });
  }
  void ZetAan(Id i, bool a) override {
    wijzig(i, [&](Regel& r) { r.aan = a; });
  }
  void ZetZichtbaar(Id i, bool z) override {
    wijzig(i, [&](Regel& r) { r.zichtbaar = z; });
  }
  void ZetItemIcoon(Id i, std::optional<Beeld> b) override {
    wijzig(i, [&](Regel& r) { r.icoon = b; });
  }
  // Takes no lock, so items must all have been added before another thread asks; Opstelling::Start
  // waits for that. An id of -1 becomes a huge index here and at throws.
  kern::Sein& Geklikt(Id i) override { return klik_.at(static_cast<std::size_t>(i)); }
  kern::Sein& MenuOpen() override { return open_; }
  bool Donker() override { return donker.load(); }

  // The test thread changes this while the update task reads it.
  std::atomic<bool> donker{false};

  std::vector<Regel> Regels() {
    std::lock_guard l(mu_);
    return regels_;
  }
  // The shown lines as text: "-" a separator, "(…)" disabled.
  std::vector<std::string> Zichtbaar() {
    std::vector<std::string> uit;
    // Regels gives a copy, so mu_ is free again while the text is built.
    for (const auto& r : Regels()) {
      if (r.scheiding)
        uit.push_back("-");
      else if (r.zichtbaar)
        uit.push_back(r.aan ? r.titel : "(" + r.titel + ")");
    }
    return uit;
  }
  std::vector<Beeld> Iconen() {
    std::lock_guard l(mu_);
    return iconen_;
  }
  std::string Tooltip() {
    std::lock_guard l(mu_);
    return tooltip_;
  }
  int Stops() {
    std::lock_guard l(mu_);
    return stops_;
  }
  // The item with this title (-1 when none).
  Id Item(const std::string& titel) {
    std::lock_guard l(mu_);
    // Walks the ids, not the lines, so a separator is not found and the result fits Geklikt.
    // Hidden items count as well, and the first match wins.
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (regels_[ids_[i]].titel == titel) return static_cast<Id>(i);
    return -1;
  }

 private:
  // Runs f on the item's line under the lock, so f must not call a method that locks mu_. An
  // unknown id throws.
  template <class F>
  void wijzig(Id i, F f) {
    std::lock_guard l(mu_);
    f(regels_.at(ids_.at(i)));
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool gestopt_ = false;
  int stops_ = 0;
  std::vector<Regel> regels_;
  std::vector<int> ids_;
  std::deque<kern::Sein> klik_;
  kern::Sein open_;
  std::vector<Beeld> iconen_;
  std::string tooltip_;
};

// The service as far as the menu uses it.
class ProefBron final : public dienst::Bron {
 public:
  // The count lets tests see that an update took place. Menu is not overridden here; the tests
  // rely on its reads arriving through this method.
  dienst::Toestand Toestand() override {
    std::lock_guard l(mu_);
    ++gelezen_;
    return t_;
  }
  dienst::Abonnement Luister() override {
    std::lock_guard l(mu_);
    ++luisteraars_;
    // The subscription shares the signal and lowers the count when it ends. Its function locks mu_
    // itself, which works because it runs after this call has released the lock.
    return dienst::Abonnement(sein_, [this] {
      std::lock_guard l2(mu_);
      --luisteraars_;
    });
  }
  void Zet(dienst::Toestand t) {
    {
      std::lock_guard l(mu_);
      t_ = std::move(t);
    }
    // Sent after the lock is released, so the task it wakes can read the new state without waiting
    // for this thread.
    sein_->Stuur();
  }
  // Only records the request: the state stays as it was and no signal is sent, so a test that
  // wants the menu to change must call Zet. An empty pauzeFout_ means success.
  kern::Fout Pauzeer(bool aan) override {
    std::lock_guard l(mu_);
    pauzes_.push_back(aan);
    return pauzeFout_;
  }
  void ZoekOpnieuw() override { ++zoeken; }
  // From here on the methods only complete the interface; Menubalk does not call them.
  kern::Uitkomst<std::string> Koppel(const kern::Context&, std::string_view, std::string_view,
                                     std::string_view) override {
    return "";
  }
  kern::Fout Loskoppelen(std::int64_t) override { return {}; }
  kern::Fout ZetNaam(std::string_view) override { return {}; }
  kern::Uitkomst<std::string> Toevoegen(std::string_view) override { return ""; }
  kern::Uitkomst<std::string> Herstel(std::string_view) override { return ""; }
  kern::Uitkomst<std::string> Weghalen(std::string_view) override { return ""; }
  kern::Fout Opnieuw(std::string_view) override { return {}; }
  kern::Uitkomst<int> OpnieuwMislukt() override { return 0; }
  kern::Fout Proefafdruk(std::string_view) override { return {}; }
  kern::Fout ZetOpstart(bool) override { return {}; }
  kern::Fout ZetBijwerken(bool) override { return {}; }

  void PauzeFout(kern::Fout f) {
    std::lock_guard l(mu_);
    pauzeFout_ = std::move(f);
  }
  std::vector<bool> Pauzes() {
    std::lock_guard l(mu_);
    return pauzes_;
  }
  int Luisteraars() {
    std::lock_guard l(mu_);
    return luisteraars_;
  }
  int Gelezen() {
    std::lock_guard l(mu_);
    return gelezen_;
  }
  std::atomic<int> zoeken{0};

 private:
  std::mutex mu_;
  dienst::Toestand t_;
  std::shared_ptr<kern::Sein> sein_ = std::make_shared<kern::Sein>();
  int luisteraars_ = 0;
  int gelezen_ = 0;
  std::vector<bool> pauzes_;
  kern::Fout pauzeFout_;
};

// A log destination that joins all lines into one text, so tests can search it. It locks because
// the update task logs while the test thread reads.
class Regels : public logboek::Schrijver {
 public:
  kern::Uitkomst<std::size_t> Schrijf(std::string_view b) override {
    std::lock_guard l(mu);
    tekst += b;
    return b.size();
  }
  std::string Tekst() {
    std::lock_guard l(mu);
    return tekst;
  }
  std::mutex mu;
  std::string tekst;
};

// Polls every 5 ms until klaar holds or the time is up. The check after the loop gives a slow
// machine one last chance, and its answer is the result.
template <class F>
bool wachtTot(F klaar, std::chrono::milliseconds max = 3s) {
  for (auto tot = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < tot;) {
    if (klaar()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return klaar();
}

// In these tests stand "fout" gives a red dot, "let_op" an orange one and "klaar" no attention
// line; tekst follows the name, as in "Zebra: Uit".
dienst::PrinterRegel printer(std::string naam, std::string stand, std::string tekst) {
  dienst::PrinterRegel p;
  p.Naam = std::move(naam);
  p.Stand = std::move(stand);
  p.StandTekst = std::move(tekst);
  return p;
}

dienst::Toestand gekoppeld() {
  dienst::Toestand t;
  t.Gekoppeld = true;
  t.Verbinding = "verbonden";
  t.Winkel = "Winkel A";
  return t;
}

// The menu bar on a thread of its own that stands for the main thread.
struct Opstelling {
  // The Menubalk owns the tray; item is a plain pointer kept for the test and valid as long as
  // balk lives.
  Opstelling() {
    auto i = std::make_unique<ProefItem>();
    item = i.get();
    balk = std::make_unique<Menubalk>(
        bron, [this] { ++vensters; }, logboek::Logger({regels}), std::move(i));
  }
  void Start() {
    draad = std::thread([this] {
      // Stands in for the program's stop function. It runs on the update task, which Draai still
      // has to join, so it only ends the loop and waits for nothing.
      balk->Draai([this] {
        ++stops;
        balk->Stop();
      });
      klaar = true;
    });
    // "Stoppen" is the last item klaar adds, so from here each item can be found and clicked. The
    // read shows that the first update has begun.
    ASSERT_TRUE(wachtTot([&] { return item->Item("Stoppen") >= 0 && bron.Gelezen() > 0; }));
  }
  // The thread uses balk and the counters, so it must end before the members go. It is not
  // joinable when the test has joined it or never called Start.
  ~Opstelling() {
    balk->Stop();
    if (draad.joinable()) draad.join();
  }
  // Sends the signal a real click would send. The title is looked up as it is now, so a test must
  // first wait until the menu shows it.
  void Klik(const std::string& titel) { item->Geklikt(item->Item(titel)).Stuur(); }

  ProefBron bron;
  std::shared_ptr<Regels> regels = std::make_shared<Regels>();
  ProefItem* item = nullptr;
  std::unique_ptr<Menubalk> balk;
  std::thread draad;
  // Raised on the update task and read by the test thread.
  std::atomic<int> vensters{0}, stops{0};
  std::atomic<bool> klaar{false};
};

TEST(Menubalk, HetMenuVoorHetKoppelen) {
  Opstelling o;
  o.Start();
  // Start returns once the first state has been read, which may be before
  // the menu shows it.
  const std::vector<std::string> verwacht = {"(Morvan Kavelo)", "(Nog niet gekoppeld met een winkel)",
                                             "(0 printers op deze computer)", "-", "Kavelo openen",
                                             "Printers opnieuw zoeken", "(Pauzeren)", "-", "Stoppen"};
  ASSERT_TRUE(wachtTot([&] { return o.item->Zichtbaar() == verwacht; }))
      << ::testing::PrintToString(o.item->Zichtbaar());
  // All twelve kinds of line are there, the hidden ones too: 8 attention
  // lines, the failed-jobs line and the last-printed line.
  EXPECT_EQ(o.item->Regels().size(), 1u + 1u + 8u + 1u + 1u + 1u + 1u + 3u + 1u + 1u);
  EXPECT_EQ(o.item->Tooltip(), "Morvan Kavelo");
  // One entry: klaar sets the plain icon, and the first update finds the same choice and leaves
  // it.
  EXPECT_EQ(o.item->Iconen(), (std::vector<Beeld>{Beeld::GewoonLicht}));
  EXPECT_EQ(o.bron.Luisteraars(), 1);
}

TEST(Menubalk, AandachtRegelsEnIcoonVolgenDeWijzigingen) {
  Opstelling o;
  o.Start();
  dienst::Toestand t = gekoppeld();
  // Ten printers need attention but the menu has eight such lines: P8 and P9 get none, though the
  // count below still says 10.
  for (int i = 0; i < 10; ++i) t.Printers.push_back(printer("P" + std::to_string(i), "fout", "Uit"));
  o.bron.Zet(t);
  // werkBij sets the icon last, so once the second icon is there the lines are complete as well.
  ASSERT_TRUE(wachtTot([&] { return o.item->Iconen().size() == 2; }));
  EXPECT_EQ(o.item->Iconen().back(), Beeld::AandachtLicht);
  std::vector<std::string> verwacht = {"(Morvan Kavelo)", "(Verbonden met Winkel A)"};
  for (int i = 0; i < 8; ++i) verwacht.push_back("(P" + std::to_string(i) + ": Uit)");
  verwacht.insert(verwacht.end(), {"(10 printers op deze computer)", "-", "Kavelo openen", "Printers opnieuw zoeken",
                                   "Pauzeren", "-", "Stoppen"});
  EXPECT_EQ(o.item->Zichtbaar(), verwacht);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(o.item->Regels()[i].icoon, Beeld::RodeStip) << i;

  // One printer with a warning that then becomes ready: its line goes and
  // the icon returns to the plain mark.
  t = gekoppeld();
  t.Printers = {printer("Zebra", "let_op", "Papier bijna op"), printer("Bon", "klaar", "Klaar")};
  o.bron.Zet(t);
  // Title, status, Zebra, the count, two separators and four actions make 10; with eight attention
  // lines it was 17.
  ASSERT_TRUE(wachtTot([&] { return o.item->Zichtbaar().size() == 10; }));
  EXPECT_EQ(o.item->Zichtbaar()[2], "(Zebra: Papier bijna op)");
  EXPECT_EQ(o.item->Regels()[2].icoon, Beeld::OranjeStip);
  EXPECT_EQ(o.item->Iconen().size(), 2u) << "still attention: the icon is not set again";
  t.Printers[0].Stand = "klaar";
  o.bron.Zet(t);
  ASSERT_TRUE(wachtTot([&] { return o.item->Iconen().size() == 3; }));
  EXPECT_EQ(o.item->Iconen().back(), Beeld::GewoonLicht);
  // With every attention line hidden, the count moves up to the third place.
  EXPECT_EQ(o.item->Zichtbaar()[2], "(2 printers op deze computer)");
}

TEST(Menubalk, LaatstGeprintEnPauze) {
  Opstelling o;
  o.Start();
  dienst::Toestand t = gekoppeld();
  t.Gepauzeerd = true;
  t.Verbinding = "gepauzeerd";
  // The newest job comes first, but it is still busy, so the line names the one before it, which
  // was printed.
  t.Opdrachten = {{.Sleutel = "a#2", .Tijd = "14:10", .Document = "Label", .Stand = "bezig"},
                  {.Sleutel = "a#1", .Tijd = "14:05", .Document = "Pakbon 1042", .Stand = "geprint"}};
  o.bron.Zet(t);
  // Nine lines show before this state arrives; the last-printed line makes ten.
  ASSERT_TRUE(wachtTot([&] { return o.item->Zichtbaar().size() == 10; }));
  EXPECT_EQ(o.item->Zichtbaar(),
            (std::vector<std::string>{"(Morvan Kavelo)", "(Gepauzeerd: opdrachten wachten in Morvan)",
                                      "(0 printers op deze computer)", "(Laatst: Pakbon 1042 om 14:05)", "-",
                                      "Kavelo openen", "Printers opnieuw zoeken", "Verder gaan", "-", "Stoppen"}));
}

// Today's failed jobs that were not offered again get a line of their
// own, below the printers that need attention; it opens the window.
TEST(Menubalk, MisluktVandaagOpentHetVenster) {
  Opstelling o;
  o.Start();
  dienst::Toestand t = gekoppeld();
  t.Printers = {printer("Zebra", "fout", "Uit")};
  // Three jobs failed, but a#3 was asked for again, so the line says 2.
  t.Opdrachten = {{.Sleutel = "a#4", .Tijd = "14:20", .Document = "Label 4", .Stand = "fout"},
                  {.Sleutel = "a#3", .Tijd = "14:15", .Document = "Label 3", .Stand = "fout", .OpnieuwGevraagd = true},
                  {.Sleutel = "a#2", .Tijd = "14:10", .Document = "Label 2", .Stand = "fout"},
                  {.Sleutel = "a#1", .Tijd = "14:05", .Document = "Pakbon 1042", .Stand = "geprint"}};
  o.bron.Zet(t);
  const std::vector<std::string> verwacht = {"(Morvan Kavelo)",
                                             "(Verbonden met Winkel A)",
                                             "(Zebra: Uit)",
                                             "2 opdrachten mislukt vandaag",
                                             "(1 printer op deze computer)",
                                             "(Laatst: Pakbon 1042 om 14:05)",
                                             "-",
                                             "Kavelo openen",
                                             "Printers opnieuw zoeken",
                                             "Pauzeren",
                                             "-",
                                             "Stoppen"};
  ASSERT_TRUE(wachtTot([&] { return o.item->Zichtbaar() == verwacht; }))
      << ::testing::PrintToString(o.item->Zichtbaar());
  o.Klik("2 opdrachten mislukt vandaag");
  ASSERT_TRUE(wachtTot([&] { return o.vensters == 1; }));

  // Takes a#4 away, which leaves a#2 as the one that counts, and the text becomes singular.
  t.Opdrachten.erase(t.Opdrachten.begin());
  o.bron.Zet(t);
  ASSERT_TRUE(wachtTot([&] { return o.item->Item("1 opdracht mislukt vandaag") >= 0; }));
  // The second entry is now a#2. After this only a#3 and the printed job remain, so the line is
  // hidden and 11 of the 12 lines show.
  t.Opdrachten.erase(t.Opdrachten.begin() + 1);
  o.bron.Zet(t);
  ASSERT_TRUE(wachtTot([&] { return o.item->Zichtbaar().size() == verwacht.size() - 1; }))
      << ::testing::PrintToString(o.item->Zichtbaar());
  // Changing or hiding the line must not count as a click.
  EXPECT_EQ(o.vensters, 1);
}

TEST(Menubalk, KliksOpDeActies) {
  Opstelling o;
  // Set before the start, so the first read already finds a linked shop and "Pauzeren" is enabled.
  o.bron.Zet(gekoppeld());
  o.Start();
  o.Klik("Kavelo openen");
  ASSERT_TRUE(wachtTot([&] { return o.vensters == 1; }));
  o.Klik("Printers opnieuw zoeken");
  ASSERT_TRUE(wachtTot([&] { return o.bron.zoeken == 1; }));
  o.Klik("Pauzeren");
  ASSERT_TRUE(wachtTot([&] { return o.bron.Pauzes().size() == 1; }));
  EXPECT_EQ(o.bron.Pauzes(), (std::vector<bool>{true}));
  dienst::Toestand t = gekoppeld();
  t.Gepauzeerd = true;
  o.bron.Zet(t);  // the service's change signal after the pause
  ASSERT_TRUE(wachtTot([&] { return o.item->Item("Verder gaan") >= 0; }));
  o.Klik("Verder gaan");
  // The state now says paused, so the same menu item asks for the opposite: false.
  ASSERT_TRUE(wachtTot([&] { return o.bron.Pauzes().size() == 2; }));
  EXPECT_EQ(o.bron.Pauzes(), (std::vector<bool>{true, false}));
  EXPECT_EQ(o.stops, 0);
}

TEST(Menubalk, MisluktePauzeLaatHetMenuEnLogtDeFout) {
  Opstelling o;
  o.bron.Zet(gekoppeld());
  o.Start();
  // The first read may still be on its way to the menu: the menu before the
  // click is the one that shows the linked state.
  const std::vector<std::string> voor = {"(Morvan Kavelo)",
                                         "(Verbonden met Winkel A)",
                                         "(0 printers op deze computer)",
                                         "-",
                                         "Kavelo openen",
                                         "Printers opnieuw zoeken",
                                         "Pauzeren",
                                         "-",
                                         "Stoppen"};
  ASSERT_TRUE(wachtTot([&] { return o.item->Zichtbaar() == voor; })) << ::testing::PrintToString(o.item->Zichtbaar());
  // Set before the click, so that the click is the call that fails.
  o.bron.PauzeFout(kern::Fout::Nieuw("de wachtrij is weg"));
  o.Klik("Pauzeren");
  ASSERT_TRUE(wachtTot([&] { return o.regels->Tekst().find("pauzeren lukt niet") != std::string::npos; }));
  EXPECT_NE(o.regels->Tekst().find("level=ERROR msg=\"pauzeren lukt niet\" fout=\"de wachtrij is weg\""),
            std::string::npos)
      << o.regels->Tekst();
  // An update reads the unchanged state. The count is taken before the
  // opening: the read may be done before this thread looks again.
  const int gelezen = o.bron.Gelezen();
  o.item->MenuOpen().Stuur();
  ASSERT_TRUE(wachtTot([&] { return o.bron.Gelezen() > gelezen; }));
  EXPECT_EQ(o.item->Zichtbaar(), voor);
}

TEST(Menubalk, DonkerThemaBinnenVijfSeconden) {
  Opstelling o;
  dienst::Toestand t = gekoppeld();
  t.Printers = {printer("Zebra", "fout", "Uit")};
  o.bron.Zet(t);
  o.Start();
  // The plain icon from klaar and then the attention icon from the first update.
  ASSERT_TRUE(wachtTot([&] { return o.item->Iconen().size() == 2; }));
  EXPECT_EQ(o.item->Iconen().back(), Beeld::AandachtLicht);
  // The change signal sent before the start is taken too (a second read).
  ASSERT_TRUE(wachtTot([&] { return o.bron.Gelezen() >= 2; }));
  // Gives the update of that second read time to finish, so the task is waiting again when the
  // count is taken.
  std::this_thread::sleep_for(50ms);
  const int gelezen = o.bron.Gelezen();
  // No change of the service, no menu opening: the 5-second timer finds it.
  o.item->donker = true;
  const auto begin = std::chrono::steady_clock::now();
  // Longer than the usual 3 seconds, because the timer needs 5.
  ASSERT_TRUE(wachtTot([&] { return o.item->Iconen().size() == 3; }, 7s));
  EXPECT_LE(std::chrono::steady_clock::now() - begin, 5500ms);
  // The task began its wait a little before begin was taken, so somewhat less than 5 seconds may
  // be measured.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 4000ms) << "found by the timer, not by another wake";
  // Exactly one more read: the timer woke the task once and nothing else did.
  EXPECT_EQ(o.bron.Gelezen(), gelezen + 1);
  EXPECT_EQ(o.item->Iconen().back(), Beeld::AandachtDonker);
}

TEST(Menubalk, StoppenEindigtDeLus) {
  Opstelling o;
  o.Start();
  o.Klik("Stoppen");
  // klaar is set after Draai has returned, so by then the update task has been joined and the
  // subscription ended.
  ASSERT_TRUE(wachtTot([&] { return o.klaar.load(); }));
  // Joined here so that all is over before the checks; the destructor then skips its own join.
  o.draad.join();
  EXPECT_EQ(o.stops, 1);
  EXPECT_NE(o.regels->Tekst().find("level=INFO msg=\"gestopt via de menubalk\""), std::string::npos);
  EXPECT_EQ(o.bron.Luisteraars(), 0) << "the subscription ended with the loop";
}

TEST(Menubalk, StopVanElders) {
  Opstelling o;
  o.Start();
  // A thread that is neither the loop's nor the update task's, like one that handles a termination
  // signal.
  std::thread([&] { o.balk->Stop(); }).join();
  ASSERT_TRUE(wachtTot([&] { return o.klaar.load(); }));
  o.draad.join();
  o.balk->Stop();  // again: nothing
  EXPECT_EQ(o.stops, 0) << "the stop function is for \"Stoppen\"";
  EXPECT_EQ(o.regels->Tekst().find("gestopt via de menubalk"), std::string::npos);
  EXPECT_EQ(o.bron.Luisteraars(), 0);
}

TEST(ZonderIcoon, DraaitTotStop) {
  ZonderIcoon z;
  std::atomic<bool> klaarGeroepen{false}, terug{false};
  std::thread t([&] {
    z.Draai([&] {
      z.Voeg("Stoppen");
      klaarGeroepen = true;
    });
    terug = true;
  });
  ASSERT_TRUE(wachtTot([&] { return klaarGeroepen.load(); }));
  // Leaves time for a Draai that wrongly returned right after klaar to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(terug.load());
  z.Geklikt(0).Stuur();  // its signals exist
  z.Stop();
  // A second Stop must change nothing.
  z.Stop();
  t.join();
  EXPECT_TRUE(terug.load());
  // Stopped before it runs: klaar, then back at once.
  ZonderIcoon vooraf;
  vooraf.Stop();
  bool geroepen = false;
  vooraf.Draai([&] { geroepen = true; });
  EXPECT_TRUE(geroepen);
}

}  // namespace
}  // namespace kavelo::menubalk

namespace kavelo::menubalk {
namespace {

// Without a display (or in a build without the tray) there is no icon, the
// log says why, and the menu bar still runs until it is stopped.
TEST(MaakStatusitem, ZonderBeeldschermGeenIcoon) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const proefhulp::TijdelijkeMap tijdelijk("menubalk");
  const std::string pad = tijdelijk.Pad();
  auto regels = std::make_shared<Regels>();
  auto item = MaakStatusitem(instelling::Proefmap(pad, false).value(), logboek::Logger({regels}));
  // The class tells whether there is an icon: the factory answers with ZonderIcoon, not with null.
  EXPECT_NE(dynamic_cast<ZonderIcoon*>(item.get()), nullptr);
  const std::string log = regels->Tekst();
  EXPECT_NE(log.find("msg=\"geen icoon in de menubalk\""), std::string::npos) << log;
  // Which reason appears depends on whether the tray was built in.
  EXPECT_TRUE(log.find("reden=\"geen beeldscherm\"") != std::string::npos ||
              log.find("reden=\"gebouwd zonder menubalk\"") != std::string::npos)
      << log;

  ProefBron bron;
  // The tray moves into balk, while regels is shared and goes on collecting lines.
  Menubalk balk(
      bron, [] {}, logboek::Logger({regels}), std::move(item));
  std::thread stop([&] {
    // Waits for the first read so that the menu has been built before the loop ends. The result is
    // not used: after 3 seconds Stop follows anyway, so the test cannot hang.
    wachtTot([&] { return bron.Gelezen() > 0; });
    balk.Stop();
  });
  balk.Draai([&] { balk.Stop(); });
  stop.join();
  EXPECT_EQ(bron.Luisteraars(), 0);
}

// With a display named but not there, the built-in tray module loads and
// finds no display; a damaged module gives no icon either, with the
// loader's reason in a warning. (A build without the tray says so instead.)
TEST(MaakStatusitem, ModuulDatNietLaadtGeenIcoon) {
  // Must stay alive for the whole test, since each attempt below needs a display that is named but
  // missing.
  const proefhulp::GeenBeeldscherm geen;
  const proefhulp::TijdelijkeMap tijdelijk("menubalk");
  const auto map = instelling::Proefmap(tijdelijk.Pad(), false).value();
  // Without bytes it tries the module of the build, otherwise the given ones. Each try has its own
  // log, so the reasons do not mix.
  const auto logVan = [&](std::optional<std::string_view> moduul) {
    auto regels = std::make_shared<Regels>();
    const logboek::Logger log({regels});
    auto item = moduul ? MaakStatusitemUit(*moduul, map, log) : MaakStatusitem(map, log);
    EXPECT_NE(dynamic_cast<ZonderIcoon*>(item.get()), nullptr);
    return regels->Tekst();
  };
  // A build without the tray ignores the bytes and gives this reason in both cases.
  const std::string zonder = "msg=\"geen icoon in de menubalk\" reden=\"gebouwd zonder menubalk\"";
  const std::string eigen = logVan(std::nullopt);
  EXPECT_TRUE(eigen.find("msg=\"geen icoon in de menubalk\" reden=\"geen beeldscherm\"") != std::string::npos ||
              eigen.find(zonder) != std::string::npos)
      << eigen;
  // These bytes are not a library, so loading must fail; the expected reason then names a path
  // under /proc/self/fd/.
  const std::string kapot = logVan("geen ELF");
  EXPECT_TRUE(kapot.find("level=WARN msg=\"geen icoon in de menubalk\" reden=\"het moduul menubalk laden lukt niet: "
                         "/proc/self/fd/") != std::string::npos ||
              kapot.find(zonder) != std::string::npos)
      << kapot;
}

}  // namespace
}  // namespace kavelo::menubalk
