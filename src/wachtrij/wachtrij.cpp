// The queue's life: making it, running it, resuming journalled jobs, the
// rows and their workers, the pause, the connection state, local jobs and
// the job operations that intake, processing and reporting share.
#include "wachtrij/wachtrij.h"

#include <chrono>
#include <utility>

#include "motor/fout.h"
#include "wachtrij/regels.h"

namespace kavelo::wachtrij {
namespace {

constexpr std::string_view kHerstart =
    "De kavelo stopte tijdens het versturen. Kijk of het uit de printer kwam; zo niet, print het opnieuw.";

// The change that finishes a job with this state and message.
std::function<void(Klus&)> klaarMet(std::string stand, std::string melding) {
  return [stand = std::move(stand), melding = std::move(melding)](Klus& x) {
    x.Stap = "klaar";
    x.Stand = stand;
    x.Melding = melding;
  };
}

logboek::Logger standaardLog() {
  return logboek::Logger({std::make_shared<logboek::FdSchrijver>(2)});
}

}  // namespace

const kern::Fout& FoutWeg() {
  static const kern::Fout f = kern::Fout::Nieuw("de winkel kent deze computer niet meer: koppel hem opnieuw");
  return f;
}

const kern::Fout& FoutNietVerbonden() {
  static const kern::Fout f = kern::Fout::Nieuw("de kavelo is niet verbonden met een winkel");
  return f;
}

Tijden Tijden::Standaard() {
  Tijden t;
  t.Volgen = [](int n) -> Duur {
    if (n < 10) return std::chrono::seconds(1);
    if (n < 30) return std::chrono::seconds(3);
    return std::chrono::seconds(10);
  };
  return t;
}

std::unique_ptr<Wachtrij> Nieuw(Config cfg) {
  if (!cfg.Tijden.Volgen) cfg.Tijden = Tijden::Standaard();
  // The back-off is indexed by the failure count; an empty table has no entry to take.
  if (cfg.Tijden.Terugval.empty()) cfg.Tijden.Terugval = Tijden::Standaard().Terugval;
  return std::unique_ptr<Wachtrij>(new Wachtrij(std::move(cfg)));
}

Wachtrij::Wachtrij(Config cfg)
    : cfg_(std::move(cfg)),
      log_(cfg_.Log ? *cfg_.Log : standaardLog()),
      gepauzeerd_(cfg_.Gepauzeerd),
      pauzeSein_(nieuweWissel()),
      verbinding_{"verbinden", "", kern::Tijd::Nu()} {}

Wachtrij::~Wachtrij() = default;

Wachtrij::PauzeWissel Wachtrij::nieuweWissel() {
  auto paar = kern::MetAnnuleren(kern::Context::Achtergrond());
  return PauzeWissel{paar.first, paar.second};
}

// ---- the run ----

kern::Fout Wachtrij::Draai(const kern::Context& ouder) {
  auto paar = kern::MetAnnuleren(ouder);
  const kern::Context ctx = paar.first;
  const kern::Annuleer stop = paar.second;
  {
    kern::OpSlot vast(mu_);
    if (gedraaid_) return kern::Fout::Nieuw("deze wachtrij heeft al gedraaid");
    gedraaid_ = true;
    ctx_ = ctx;
    stop_ = stop;
  }

  // Oldest first, so that each row is in the order the jobs came in. Only
  // jobs not finished have anything to take up: a warehouse's journal is
  // almost all finished jobs, which the start need not look at.
  const std::vector<Klus> onaf = cfg_.Journaal->Onaf();
  for (auto k = onaf.rbegin(); k != onaf.rend(); ++k) hervat(ctx, *k);
  wg_.Start([this, ctx] { melder(ctx); });
  ophalen(ctx);

  stop();
  wg_.Sluit();
  wg_.Wacht();
  kern::Fout oorzaak = ctx.Oorzaak();
  if (oorzaak.Is(FoutWeg())) return oorzaak;
  return {};
}

void Wachtrij::hervat(const kern::Context& ctx, const Klus& k) {
  const bool oudEigen = k.Eigen() && k.Koppeling.empty() && cfg_.OudeEigen;
  if (k.Koppeling != cfg_.Koppeling && !oudEigen) return;
  if (k.Stap == "wacht" || k.Stap == "ontvangen") {
    inRij(ctx, k);
  } else if (k.Stap == "versturen") {
    // It may or may not have reached the printer: never send it twice.
    // When the journal cannot take that now (a full disk), a task of its
    // own closes it once it can: the start must go on meanwhile, or the
    // link would neither poll nor report while the disk stays full.
    const std::string melding(kHerstart);
    const kern::Uitkomst<bool> b = bijwerkenZelfde(k, klaarMet("fout", melding), Wek::Ja);
    if (!b) {
      wg_.Start([this, ctx, k, melding] { sluit(ctx, k, "fout", melding); });
    } else if (*b) {
      gesloten(k, "fout", melding);
    }
  } else if (k.Stap == "verstuurd") {
    volg(ctx, k.Sleutel());
  }
}

kern::Uitkomst<kern::Context> Wachtrij::draaiContext() const {
  kern::OpSlot vast(mu_);
  if (!ctx_ || ctx_->Klaar()) return kern::Mis(FoutNietVerbonden());
  return *ctx_;
}

// ---- rows and workers ----

void Wachtrij::inRij(const kern::Context& ctx, const Klus& k) {
  bool nieuw = false;
  {
    kern::OpSlot vast(mu_);
    auto [it, gemaakt] = rijen_.try_emplace(k.Printer);
    it->second.push_back(k.Sleutel());
    nieuw = gemaakt;
  }
  // Only the worker removes its row, so no second worker can start for
  // this printer meanwhile. After the queue stopped nothing starts; the
  // job stays in the journal for the next run.
  if (nieuw) wg_.Start([this, ctx, printer = k.Printer] { werker(ctx, printer); });
}

void Wachtrij::werker(const kern::Context& ctx, const std::string& printer) {
  for (;;) {
    std::string sleutel;
    {
      kern::OpSlot vast(mu_);
      auto it = rijen_.find(printer);
      if (it == rijen_.end()) return;
      if (it->second.empty() || ctx.Klaar()) {
        rijen_.erase(it);
        return;
      }
      sleutel = it->second.front();
    }
    verwerk(ctx, sleutel);
    {
      kern::OpSlot vast(mu_);
      auto it = rijen_.find(printer);
      if (it != rijen_.end() && !it->second.empty() && it->second.front() == sleutel) it->second.pop_front();
    }
  }
}

std::vector<std::string> Wachtrij::achterInRij(const std::string& printer) const {
  kern::OpSlot vast(mu_);
  auto it = rijen_.find(printer);
  if (it == rijen_.end() || it->second.size() < 2) return {};
  return std::vector<std::string>(std::next(it->second.begin()), it->second.end());
}

// ---- pause and connection state ----

void Wachtrij::Pauzeer(bool gepauzeerd) {
  kern::Annuleer oud;
  bool anders = false;
  {
    kern::OpSlot vast(mu_);
    if (gepauzeerd == gepauzeerd_) return;
    gepauzeerd_ = gepauzeerd;
    oud = pauzeSein_.meld;
    pauzeSein_ = nieuweWissel();
    anders = zetVerbindingVast(gepauzeerd ? "gepauzeerd" : "verbinden", "");
  }
  // The new state is set and published before anybody waiting for the
  // pause wakes: the intake's next poll may set "geen" or "verbonden" at
  // once, and that must come after "verbinden", not be overwritten by it.
  if (anders) veranderd();
  oud();  // wakes every task waiting for the pause to change
}

bool Wachtrij::Gepauzeerd() const {
  kern::OpSlot vast(mu_);
  return gepauzeerd_;
}

void Wachtrij::wachtOpPauze(const kern::Context& ctx) {
  kern::Context sein = kern::Context::Achtergrond();
  {
    kern::OpSlot vast(mu_);
    if (!gepauzeerd_) return;
    sein = pauzeSein_.gewisseld;
  }
  kern::Sein wek;
  kern::Haak haak = sein.BijEinde([&wek] { wek.Stuur(); });
  wek.Wacht(ctx);
}

bool Wachtrij::zetVerbindingVast(const std::string& stand, const std::string& tekst) {
  if (verbinding_.Stand == stand && verbinding_.Tekst == tekst) return false;
  verbinding_ = {stand, tekst, kern::Tijd::Nu()};
  return true;
}

void Wachtrij::zetVerbinding(const std::string& stand, const std::string& tekst) {
  bool anders = false;
  {
    kern::OpSlot vast(mu_);
    anders = zetVerbindingVast(stand, tekst);
  }
  if (anders) veranderd();
}

void Wachtrij::Bereikt() {
  bool anders = false;
  {
    kern::OpSlot vast(mu_);
    if (verbinding_.Stand == "verbinden") anders = zetVerbindingVast("verbonden", "");
  }
  if (anders) veranderd();
}

Verbinding Wachtrij::Verbinding() const {
  kern::OpSlot vast(mu_);
  return verbinding_;
}

// ---- local jobs ----

std::int64_t Wachtrij::eigenNummer() {
  const std::int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  kern::OpSlot vast(mu_);
  volgend_ = eigenNummerNa(micros, volgend_);
  return volgend_;
}

kern::Fout Wachtrij::eigenKlus(const kern::Context& ctx, Klus& k) {
  k.Ontvangen = kern::Tijd::Nu();
  k.Stap = "ontvangen";
  k.Stand = "bezig";
  if (kern::Fout f = cfg_.Journaal->Zet(k)) return f;
  veranderd();
  inRij(ctx, k);
  return {};
}

// ---- shared job operations ----

kern::Uitkomst<bool> Wachtrij::bijwerken(const std::string& sleutel, const std::function<void(Klus&)>& wijzig,
                                         Wek wek) {
  std::optional<Klus> oud;
  Klus nieuw;
  bool gewijzigd = false;
  kern::Fout fout;
  {
    kern::OpSlot vast(klusMu_);
    oud = cfg_.Journaal->Klus(sleutel);
    if (!oud) return false;
    nieuw = *oud;
    wijzig(nieuw);
    if (!(nieuw == *oud)) {
      gewijzigd = true;
      fout = cfg_.Journaal->Zet(nieuw);
    }
  }
  if (fout) return kern::Mis(fout);
  if (wek == Wek::Ja && (nieuw.teMelden() != oud->teMelden() || nieuw.Gemeld.empty())) meldSein_.Stuur();
  if (gewijzigd) veranderd();
  return true;
}

bool Wachtrij::werkBij(const std::string& sleutel, const std::function<void(Klus&)>& wijzig, Wek wek) {
  const kern::Uitkomst<bool> b = bijwerken(sleutel, wijzig, wek);
  if (!b) schrijfFout(sleutel, b.error());
  return b.value_or(false);
}

kern::Uitkomst<bool> Wachtrij::bijwerkenZelfde(const Klus& k, const std::function<void(Klus&)>& wijzig, Wek wek) {
  bool zelfde = false;
  const kern::Uitkomst<bool> b = bijwerken(
      k.Sleutel(),
      [&](Klus& x) {
        zelfde = x.Ontvangen == k.Ontvangen;
        if (zelfde) wijzig(x);
      },
      wek);
  if (!b) return b;
  return *b && zelfde;
}

bool Wachtrij::werkBijZelfde(const Klus& k, const std::function<void(Klus&)>& wijzig, Wek wek) {
  const kern::Uitkomst<bool> b = bijwerkenZelfde(k, wijzig, wek);
  if (!b) schrijfFout(k.Sleutel(), b.error());
  return b.value_or(false);
}

void Wachtrij::schrijfFout(const std::string& sleutel, const kern::Fout& fout) {
  constexpr auto kElke = std::chrono::minutes(1);
  int stil = 0;
  {
    kern::OpSlot vast(mu_);
    const kern::Tijdstip nu = kern::Klok::now();
    if (schrijfFoutGelogd_ && nu - *schrijfFoutGelogd_ < kElke) {
      ++schrijfFoutenStil_;
      return;
    }
    schrijfFoutGelogd_ = nu;
    stil = std::exchange(schrijfFoutenStil_, 0);
  }
  logboek::Velden velden{{"sleutel", sleutel}, {"fout", fout}};
  if (stil > 0) velden.push_back({"overgeslagen", stil});
  log_.Fout("journaal schrijven lukt niet", velden);
}

bool Wachtrij::werkBijVast(const kern::Context& ctx, const Klus& k, const std::function<void(Klus&)>& wijzig) {
  // One line for the first failure and one a minute after it (at the usual
  // 5 s): a disk that stays full for an hour must not fill the log as well.
  constexpr int kLogElke = 12;
  const std::string sleutel = k.Sleutel();
  for (int poging = 0;; ++poging) {
    const kern::Uitkomst<bool> b = bijwerkenZelfde(k, wijzig, Wek::Ja);
    if (b) {
      if (*b && poging > 0) log_.Info("journaal schrijven lukt weer", {{"sleutel", sleutel}, {"pogingen", poging + 1}});
      return *b;
    }
    if (poging % kLogElke == 0) {
      log_.Fout("journaal schrijven lukt niet",
                {{"sleutel", sleutel}, {"fout", b.error()}, {"opnieuw over", duurTekst(cfg_.Tijden.Opnieuw)}});
    }
    if (!slaap(ctx, cfg_.Tijden.Opnieuw)) return false;
  }
}

void Wachtrij::sluit(const kern::Context& ctx, const Klus& k, const std::string& stand, const std::string& melding) {
  if (werkBijVast(ctx, k, klaarMet(stand, melding))) gesloten(k, stand, melding);
}

void Wachtrij::gesloten(const Klus& k, const std::string& stand, const std::string& melding) const {
  log_.Info("klaar", {{"sleutel", k.Sleutel()}, {"stand", stand}, {"melding", melding}, {"document", k.Document}});
}

bool Wachtrij::weg(const kern::Fout& fout) {
  const motor::Fout* m = motor::AlsFout(fout);
  if (!m || !m->KoppelingWeg()) return false;
  zetVerbinding("koppeling_weg", verbindingZin(fout));
  // The cause carries both: Is(FoutWeg()) holds, and the shop's error can
  // still be read from it (the service shows why the link is gone).
  kern::Fout oorzaak = kern::Fout::Omhul(FoutWeg().Tekst() + ": " + m->Tekst(), kern::Fout::Van(*m, FoutWeg()));
  kern::Annuleer stop;
  {
    kern::OpSlot vast(mu_);
    stop = stop_;
  }
  stop(oorzaak);
  return true;
}

bool Wachtrij::slaap(const kern::Context& ctx, kern::Duur d) {
  return ctx.Slaap(d);
}

void Wachtrij::veranderd() const {
  if (cfg_.Veranderd) cfg_.Veranderd();
}

}  // namespace kavelo::wachtrij
