// The user's other actions: pause, print again, test page, start at login,
// self-update and the window's port.
#include "dienst/dienst.h"
#include "installeer/installeer.h"
#include "motor/fout.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;

const kern::Fout& foutIngebouwd() {
  static const kern::Fout f = kern::Fout::Nieuw("dat regelt het programma Morvan");
  return f;
}

}  // namespace

kern::Fout Dienst::Pauzeer(bool aan) {
  std::vector<std::shared_ptr<Lus>> lussen;
  {
    kern::OpSlot volgorde(bewaarMu_);
    if (kern::Fout f = bewaarMet([aan](instelling::Instellingen& i) { i.Gepauzeerd = aan; })) {
      veranderd();  // a fresh snapshot puts the page's switch back
      return nietBewaard(f);
    }
    kern::OpSlot vast(mu_);
    lussen = actieveLussen();
  }
  for (const auto& lus : lussen) lus->w->Pauzeer(aan);
  log_.Info("pauze", {{"aan", aan}});
  zoekNu();
  veranderd();
  return {};
}

kern::Fout Dienst::Proefafdruk(std::string_view sleutel) {
  std::shared_ptr<Lus> lus;
  {
    kern::OpSlot vast(mu_);
    if (!lussen_.empty()) lus = lussen_.begin()->second;
  }
  if (!lus) return wachtrij::FoutNietVerbonden();
  const wachtrij::Opgezocht o = Printer(std::string(sleutel));
  if (!o.Gevonden) return Meld("Deze printer staat niet op deze computer.");
  if (!proefKan(m_.Proef, o.Printer)) return Meld("Een proefafdruk kan op deze printer niet.");
  auto r = lus->w->Proefafdruk(o.Printer.Sleutel);
  if (r) return {};
  if (r.error().Is(wachtrij::FoutNietVerbonden()) || r.error().Als<Melding>()) return r.error();
  // The queue's other errors are the journal's, in the system's words.
  return kern::Fout::Van(Melding("De proefafdruk klaarzetten lukte niet."), r.error());
}

kern::Fout Dienst::Opnieuw(std::string_view sleutel) {
  auto k = journaal_->Klus(std::string(sleutel));
  if (!k) return Meld("Deze opdracht is er niet meer.");
  // One request per job at a time: another window's, or "all failed again"
  // meanwhile, would have the shop hand the job out twice.
  if (!neemOnderweg(k->Sleutel())) return Meld("Deze opdracht gaat al opnieuw naar de printer.");
  kern::Fout f = opnieuw(*k);
  laatOnderweg(k->Sleutel());
  return f;
}

kern::Fout Dienst::opnieuw(const wachtrij::Klus& k) {
  if (k.Eigen()) {
    kern::Fout f = Proefafdruk(k.Printer);
    if (f) return f;
    const bool nieuw = noteerGevraagd(k.Sleutel());
    bewaarGevraagd();
    if (nieuw) veranderd();
    return {};
  }
  std::shared_ptr<Lus> lus;
  {
    kern::OpSlot vast(mu_);
    for (const auto& [n, l] : lussen_) {
      if (l->koppeling == k.Koppeling) lus = l;
    }
  }
  if (!lus) return Meld("De winkel van deze opdracht is niet (meer) gekoppeld.");
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 15s);
  auto r = lus->client->Opnieuw(ctx, k.ID);
  if (!r) {
    const motor::Fout* m = motor::AlsFout(r.error());
    if (m && m->Onbekend()) {
      return Meld(
          "Morvan heeft deze opdracht niet meer: hij is ouder dan een week, of hij hoort niet bij deze computer.");
    }
    if (m && m->PrinterWeg()) return Meld("De printer van deze opdracht staat niet meer op deze computer.");
    return motorFout(lus, r.error(), "Opnieuw printen lukte niet");
  }
  log_.Info("opnieuw gevraagd bij de winkel", {{"id", k.ID}, {"nieuwe opdracht", *r}});
  const bool nieuw = noteerGevraagd(k.Sleutel());
  bewaarGevraagd();
  if (nieuw) veranderd();
  return {};
}

kern::Fout Dienst::ZetOpstart(bool aan) {
  if (opties_.Ingebouwd) return foutIngebouwd();
  if (kern::Fout f = installeer::ZetOpstart(m_, opties_.Programma, aan, systeem())) {
    veranderd();  // a fresh snapshot puts the page's switch back
    // The login agent's errors are files' and systemctl's, in their words.
    return kern::Fout::Van(
        Melding(aan ? "Starten bij inloggen aanzetten lukte niet." : "Starten bij inloggen uitzetten lukte niet."), f);
  }
  log_.Info("starten bij inloggen", {{"aan", aan}});
  veranderd();
  return {};
}

kern::Fout Dienst::ZetBijwerken(bool aan) {
  if (opties_.Ingebouwd) return foutIngebouwd();
  {
    kern::OpSlot volgorde(bewaarMu_);
    if (kern::Fout f = bewaarMet([aan](instelling::Instellingen& i) { i.BijwerkenUit = !aan; })) {
      veranderd();  // a fresh snapshot puts the page's switch back
      return nietBewaard(f);
    }
  }
  log_.Info("zelf bijwerken", {{"aan", aan}});
  if (aan) kijkNaarVersie();
  veranderd();
  return {};
}

kern::Fout Dienst::ZetPoort(int poort) {
  {
    kern::OpSlot vast(mu_);
    inst_.Poort = poort;
  }
  return bewaarNu();
}

}  // namespace kavelo::dienst
