// For the service's tests: the whole service in this process, in test
// mode with keys in files, against two test shops over real HTTP, a
// private cupsd with a raw label queue that ends at the test label
// printer, the test label printer as a direct TCP printer, and (with
// ippeveprinter) a second private cupsd with an IPP Everywhere queue.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dienst/dienst.h"
#include "kern/sein.h"
#include "kern/slot.h"
#include "logboek/logboek.h"
#include "peers/peers.h"
#include "proefhulp/labelprinter.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo::dienst::proef {

using namespace std::chrono_literals;

// No print service: the printer search fails quickly, for the tests that
// do not need one.
constexpr std::string_view kGeenCups = "ipp://127.0.0.1:9/";

// Keeps every log line.
class Vanger final : public logboek::Schrijver {
 public:
  kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) override {
    kern::OpSlot vast(mu_);
    regels_.emplace_back(bytes);
    return bytes.size();
  }
  std::vector<std::string> Met(std::string_view deel) const {
    kern::OpSlot vast(mu_);
    std::vector<std::string> uit;
    for (const auto& r : regels_) {
      if (r.find(deel) != std::string::npos) uit.push_back(r);
    }
    return uit;
  }

 private:
  mutable kern::Slot mu_;
  std::vector<std::string> regels_ KERN_BEWAAKT_DOOR(mu_);
};

using proefhulp::WachtTot;

// Holds up the writing of the first log line that contains deel until Los.
class Ophouder final : public logboek::Schrijver {
 public:
  explicit Ophouder(std::string deel) : deel_(std::move(deel)) {}
  kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) override {
    if (bytes.find(deel_) != std::string_view::npos && !vast_.exchange(true)) {
      vastSein_.Stuur();
      los_.WachtOpEinde();
    }
    return bytes.size();
  }
  bool WachtTotVast(kern::Duur max) { return !kern::WachtOp(kern::Context::Achtergrond(), max, {&vastSein_}).TijdOm(); }
  void Los() { sluit_(); }

 private:
  const std::string deel_;
  std::atomic<bool> vast_{false};
  kern::Sein vastSein_;
  std::pair<kern::Context, kern::Annuleer> paar_ = kern::MetAnnuleren(kern::Context::Achtergrond());
  kern::Context los_ = paar_.first;
  kern::Annuleer sluit_ = paar_.second;
};

// The printer peers, shared by the tests of one suite (cupsd takes a while).
struct Peers {
  std::unique_ptr<peers::PriveCups> cups;
  std::unique_ptr<proefprinter::Proefprinter> label;   // behind the raw queue
  std::unique_ptr<proefprinter::Proefprinter> direct;  // a direct TCP printer
  std::unique_ptr<peers::IppEve> eve;                  // a direct IPP printer
  // A second cupsd whose Morvan-Proef is an IPP Everywhere queue on eve:
  // test mode prints only to the queue of that name, so each kind of queue
  // has a print service of its own.
  std::unique_ptr<peers::PriveCups> kantoor;

  static Peers* Start(bool metEve) {
    auto p = std::make_unique<Peers>();
    auto c = peers::PriveCups::Start();
    if (!c) {
      ADD_FAILURE() << c.error();
      return nullptr;
    }
    p->cups = std::move(*c);
    auto l = proefprinter::Proefprinter::Start({});
    auto d = proefprinter::Proefprinter::Start({});
    if (!l || !d) {
      ADD_FAILURE() << "the test printer does not start";
      return nullptr;
    }
    p->label = std::move(*l);
    p->direct = std::move(*d);
    if (kern::Fout f = p->cups->Wachtrij("Morvan-Proef", "beh:/0/0/5/socket://" + p->label->Adres())) {
      ADD_FAILURE() << f;
      return nullptr;
    }
    // Its description makes it a Zebra label printer.
    auto beschrijf = p->cups->Voer({"lpadmin", "-p", "Morvan-Proef", "-D", "Zebra ZD421"});
    if (beschrijf.fout) {
      ADD_FAILURE() << beschrijf.fout << beschrijf.uit;
      return nullptr;
    }
    if (metEve) {
      auto e = peers::IppEve::Start({});
      if (!e) {
        ADD_FAILURE() << e.error();
        return nullptr;
      }
      p->eve = std::move(*e);
      auto k = peers::PriveCups::Start();
      if (!k) {
        ADD_FAILURE() << k.error();
        return nullptr;
      }
      p->kantoor = std::move(*k);
      const std::string eveAdres = "ipp://localhost:" + std::to_string(p->eve->Poort()) + "/ipp/print";
      if (kern::Fout f = p->kantoor->Wachtrij("Morvan-Proef", eveAdres, "everywhere")) {
        ADD_FAILURE() << f;
        return nullptr;
      }
    }
    return p.release();
  }
};

class Opstelling {
 public:
  explicit Opstelling(const Peers* peers, std::string cups = {}, const proefwinkel::Opties& winkel = {})
      : peers_(peers), cups_(std::move(cups)), a_(winkel), b_(winkel) {
    map_ = {.Pad = tijdelijk_.Pad(), .Proef = true, .SleutelInBestand = true};
    for (auto* w : {&a_, &b_}) {
      if (kern::Fout f = w->Start()) ADD_FAILURE() << f;
    }
    b_.ZetWinkelNaam("Slagerij");
    a_.ZetWinkelNaam("Bakkerij");
    vanger_ = std::make_shared<Vanger>();
  }
  ~Opstelling() { Stop(); }

  // The options of a quick service; change them before Start.
  Opties opties;
  // A second writer for the log lines, beside the one Log() reads.
  std::shared_ptr<logboek::Schrijver> ookNaar;

  proefwinkel::Proefwinkel& A() { return a_; }
  proefwinkel::Proefwinkel& B() { return b_; }
  const instelling::Map& Map() const { return map_; }
  Dienst& D() { return *d_; }
  Vanger& Log() { return *vanger_; }

  // Keys in the keyring of the session (kluis/proefsleutelhanger.h)
  // instead of files; before Start.
  void SleutelsInDeSleutelhanger() { map_.SleutelInBestand = false; }

  // Writes the settings before the service starts.
  void Instellingen(const instelling::Instellingen& i) { ASSERT_FALSE(map_.Bewaar(i)); }

  void Start() {
    std::vector<std::shared_ptr<logboek::Schrijver>> doelen{vanger_};
    if (ookNaar) doelen.push_back(ookNaar);
    opties.Log = logboek::Logger(std::move(doelen));
    if (opties.CUPS.empty()) opties.CUPS = peers_ ? peers_->cups->Adres() : cups_;
    if (opties.Zoeken == kern::Duur::zero()) opties.Zoeken = 300ms;
    if (opties.Melden == kern::Duur::zero()) opties.Melden = 2s;
    if (!opties.Bonjour) {
      opties.Bonjour = [](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
        return kern::Mis(bonjour::FoutNietHier());
      };
    }
    if (opties.EersteBijwerken == kern::Duur::zero()) opties.EersteBijwerken = std::chrono::hours(1);
    // The tests stand in for the replacement (Vervang): the program counts
    // as one in an app folder unless a test says otherwise.
    if (!opties.Plaats) opties.Plaats = bijwerken::Plaats::App;
    if (!opties.Tijden.Volgen) {
      opties.Tijden.Wacht = 2;
      opties.Tijden.Opnieuw = 200ms;
      opties.Tijden.Melden = 100ms;
      opties.Tijden.Terugval = {100ms, 200ms};
      opties.Tijden.Volgen = [](int) -> kern::Duur { return 100ms; };
    }
    auto d = Nieuw(map_, opties);
    ASSERT_TRUE(d) << d.error();
    d_ = std::move(*d);
    auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
    stop_ = stop;
    draad_ = std::jthread([this, ctx = ctx] { einde_ = d_->Draai(ctx); });
    // A test acts on a running service: a pairing made before Draai began
    // would get its loop only when the keys are read, and the check for a
    // version that pairing asks for would find no loop yet.
    ASSERT_TRUE(WachtTot(10s, [&] { return d_->Draait(); }));
  }

  void Stop() {
    if (!draad_.joinable()) return;
    stop_();
    draad_.join();
  }

  // Pairs with a shop by a fresh code; the display name.
  // Waits until the shop's loop runs: a pairing made before Draai has
  // begun gets its loop when Draai does.
  // (A shop that waits for its key shows "verbinden" as well: the loop runs
  // once the shop has taken a poll since the pairing.)
  std::string Koppel(proefwinkel::Proefwinkel& w, const std::string& naam = "Kassa") {
    const std::int64_t gepold = w.Gepold();
    auto r = d_->Koppel(kern::Context::Achtergrond(), w.Adres(), w.MaakCode().code, naam);
    EXPECT_TRUE(r) << r.error();
    if (!r) return "";
    const bool loopt = WachtTot(10s, [&] {
      if (w.Gepold() <= gepold) return false;
      for (const WinkelRegel& rij : d_->Toestand().Winkels) {
        if (rij.Adres == w.Adres()) return !rij.Verbinding.empty() && rij.Verbinding != "koppeling_weg";
      }
      return false;
    });
    EXPECT_TRUE(loopt) << "no loop for " << w.Adres();
    return *r;
  }

  // The printer keys of the snapshot.
  std::vector<std::string> Sleutels() {
    std::vector<std::string> s;
    for (const auto& p : d_->Toestand().Printers) s.push_back(p.Sleutel);
    return s;
  }

  bool HeeftPrinter(const std::string& sleutel) {
    auto s = Sleutels();
    return std::ranges::find(s, sleutel) != s.end();
  }

  // The state of a job in the snapshot ("" when absent).
  std::string Stand(const std::string& sleutel) {
    for (const auto& o : d_->Toestand().Opdrachten) {
      if (o.Sleutel == sleutel) return o.Stand;
    }
    return "";
  }

 private:
  const Peers* peers_;
  std::string cups_;
  proefhulp::TijdelijkeMap tijdelijk_{"dienst"};
  instelling::Map map_;
  proefwinkel::Proefwinkel a_, b_;
  std::shared_ptr<Vanger> vanger_;
  std::unique_ptr<Dienst> d_;
  kern::Annuleer stop_;
  std::jthread draad_;
  kern::Fout einde_;
};

// A direct TCP printer setting for the test printer.
inline instelling::Rechtstreeks DirectePrinter(const proefprinter::Proefprinter& p, std::string naam = "Etiket") {
  return proefhulp::Labelprinter(p.Adres(), std::move(naam));
}

}  // namespace kavelo::dienst::proef
