// Shop links: pairing, the loops, unpairing, renaming and key renewal.
#include <utility>

#include <fmt/format.h>

#include "dienst/dienst.h"
#include "dienst/intern/tekst.h"
#include "kluis/kluis.h"
#include "motor/fout.h"
#include "versie/versie.h"
#include "wachtrij/klantmotor.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kOnbekend401 = "De winkel kent deze computer niet meer. Koppel hem opnieuw.";

// The service seen as the queues' printer list, without owning it.
std::shared_ptr<wachtrij::Printerlijst> alsLijst(wachtrij::Printerlijst* d) {
  return std::shared_ptr<wachtrij::Printerlijst>(std::shared_ptr<void>(), d);
}

bool is401(const kern::Fout& f) {
  const motor::Fout* m = motor::AlsFout(f);
  return m && m->KoppelingWeg();
}

}  // namespace

std::string koppeling(const instelling::Winkel& w) {
  return w.Adres + "#" + std::to_string(w.ComputerID) + "#" + w.GekoppeldOp.RFC3339();
}

kern::Fout koppelFout(std::string_view adres, const kern::Fout& fout) {
  const motor::Fout* m = motor::AlsFout(fout);
  if (!m || m->Status == 0) {
    return Meld(fmt::format("De winkel is niet bereikbaar op {}. Klopt het adres, en is er internet?", adres));
  }
  if (m->Status == 401) {
    return Meld("Deze code kent de winkel niet, of hij is al gebruikt of verlopen. Maak in Morvan een nieuwe code.");
  }
  if (m->ModuleUit()) {
    return Meld("Printen via de kavelo staat uit in deze winkel. Zet het aan in Morvan onder Instellingen › Printers.");
  }
  if (m->Status == 429) return Meld("Te vaak geprobeerd. Wacht even en probeer het dan opnieuw.");
  if (!m->Bericht.empty()) return Meld(eersteLetter(begrensd(m->Bericht, kMaxTekst)));
  // The shop's status and the transport's words stay in the chain, for the log.
  return kern::Fout::Van(Melding("Koppelen lukte niet. " + m->Zin()), fout);
}

std::string wegTekst(const kern::Fout& fout) {
  const motor::Fout* m = motor::AlsFout(fout);
  if (m && m->Code == "kavelo_ontkoppeld") return "Deze computer is in Morvan losgekoppeld.";
  if (m && !m->Bericht.empty()) return eersteLetter(begrensd(m->Bericht, kMaxTekst));
  return "De winkel kent deze computer niet meer.";
}

std::vector<std::shared_ptr<Dienst::Lus>> Dienst::actieveLussen() const {
  std::vector<std::shared_ptr<Lus>> l;
  l.reserve(lussen_.size());
  for (const auto& [n, lus] : lussen_) l.push_back(lus);
  return l;
}

void Dienst::startLus(const std::string& sleutel, const instelling::Winkel& w) {
  if (lussen_.contains(w.Nummer) || !ctx_) return;
  auto lus = std::make_shared<Lus>();
  lus->nummer = w.Nummer;
  lus->koppeling = koppeling(w);
  {
    kern::OpSlot lusVast(lus->mu);
    lus->sleutel = sleutel;
  }

  std::string adres = w.Adres;
  while (adres.ends_with('/')) adres.pop_back();
  std::weak_ptr<Lus> zwak = lus;
  lus->client = motor::Nieuw(
      adres,
      [zwak]() -> std::string {
        auto l = zwak.lock();
        if (!l) return {};
        kern::OpSlot vast(l->mu);
        return l->sleutel;
      },
      opties_.Motor);

  bool oudeEigen = true;
  for (const instelling::Winkel& ander : inst_.Winkels) {
    if (ander.Nummer < w.Nummer && ander.Actief()) oudeEigen = false;
  }
  lus->w = wachtrij::Nieuw(wachtrij::Config{
      .Motor = std::make_shared<wachtrij::KlantMotor>(lus->client),
      .Koppeling = lus->koppeling,
      .Printers = alsLijst(this),
      .Stuurder = uitvoer_,
      .Journaal = journaal_,
      .Voorbeelden = voorbeelden_,
      .Computer = [this] { return computerNaam(); },
      .Log = log_.Met({{"winkel", w.Adres}}),
      .Veranderd = [this] { veranderd(); },
      .Tijden = opties_.Tijden,
      .Gepauzeerd = inst_.Gepauzeerd,
      .OudeEigen = oudeEigen,
  });

  auto [lctx, stop] = kern::MetAnnuleren(*ctx_);
  auto [klaar, sluit] = kern::MetAnnuleren(kern::Context::Achtergrond());
  lus->stop = stop;
  lus->klaar = klaar;
  lus->sluitKlaar = sluit;
  lussen_[w.Nummer] = lus;

  const bool gestart = lusTaken_.Start([this, lus, lctx = lctx] {
    kern::Fout f = lus->w->Draai(lctx);
    if (f.Is(wachtrij::FoutWeg())) koppelingWeg(lus->nummer, lus, f);
    lus->sluitKlaar();
  });
  if (!gestart) lus->sluitKlaar();
  zoekNu();
  veranderdLocked();
}

void Dienst::stopLus(int nummer) {
  std::shared_ptr<Lus> lus;
  {
    kern::OpSlot vast(mu_);
    auto it = lussen_.find(nummer);
    if (it == lussen_.end()) return;
    lus = it->second;
    lussen_.erase(it);
  }
  lus->stop();
  lus->klaar.WachtOpEinde();
}

void Dienst::stopAlles() {
  std::vector<int> nummers;
  {
    kern::OpSlot vast(mu_);
    for (const auto& [n, lus] : lussen_) nummers.push_back(n);
  }
  for (int n : nummers) stopLus(n);
}

void Dienst::koppelingWeg(int nummer, const std::shared_ptr<Lus>& lus, const kern::Fout& fout) {
  std::string adres;
  {
    kern::OpSlot vast(mu_);
    auto it = lussen_.find(nummer);
    if (lus && (it == lussen_.end() || it->second != lus)) return;  // a stale loop
    if (it != lussen_.end()) lussen_.erase(it);
    if (auto w = inst_.Winkel(nummer)) {
      w->KoppelingWeg = true;
      w->WegTekst = wegTekst(fout);
      adres = w->Adres;
      inst_.ZetWinkel(*w);
    }
  }
  if (lus) lus->stop();  // no waiting: this may be the loop's own task
  log_.Waarschuw("de winkel kent deze computer niet meer; opnieuw koppelen", {{"winkel", adres}});
  if (kern::Fout f = wisWeggevallen(nummer)) {
    log_.Fout("de oude sleutel weghalen lukt niet", {{"fout", f}});
  }
  bewaar("instellingen bewaren lukt niet");
  veranderd();
}

kern::Fout Dienst::wisWeggevallen(int nummer) {
  kern::OpSlot kluisVast(kluisMu_);
  kern::Context ctx = kern::Context::Achtergrond();
  {
    kern::OpSlot vast(mu_);
    // Paired anew since it was found gone: the key is the new pairing's.
    if (lussen_.contains(nummer)) return {};
    if (auto w = inst_.Winkel(nummer); w && w->Actief()) return {};
    if (ctx_) ctx = *ctx_;
  }
  return kluis::KluisVoor(m_, nummer, {.Ctx = ctx})->Wis();
}

kern::Uitkomst<Dienst::Gewist> Dienst::wisSleutel(int nummer) {
  kern::OpSlot kluisVast(kluisMu_);
  kern::Context ctx = kern::Context::Achtergrond();
  bool wacht = false;
  {
    kern::OpSlot vast(mu_);
    if (ctx_) ctx = *ctx_;
    wacht = wachtOpSleutel_.contains(nummer) && !lussen_.contains(nummer);
  }
  auto kluis = kluis::KluisVoor(m_, nummer, {.Ctx = ctx});
  Gewist weg;
  if (wacht) {
    // Read before it goes, so that the shop can be told. Locked, it could
    // not go either.
    auto s = kluis->Lees();
    if (!s && s.error().Is(kluis::FoutOpSlot())) return kern::Mis(s.error());
    if (s) weg.sleutel = *s;
  }
  if (kern::Fout f = kluis->Wis()) return kern::Mis(f);
  kern::OpSlot vast(mu_);
  wachtOpSleutel_.erase(nummer);
  auto it = lussen_.find(nummer);
  if (it == lussen_.end()) return weg;
  weg.lus = it->second;  // started meanwhile: its own client tells the shop
  weg.sleutel.clear();
  lussen_.erase(it);
  return weg;
}

kern::Fout Dienst::motorFout(const std::shared_ptr<Lus>& lus, const kern::Fout& fout, std::string_view voorvoegsel) {
  const motor::Fout* m = motor::AlsFout(fout);
  if (m && m->KoppelingWeg()) {
    koppelingWeg(lus->nummer, lus, fout);
    return Meld(std::string(kOnbekend401));
  }
  if (m && m->Status != 0 && !m->Bericht.empty()) return Meld(eersteLetter(begrensd(m->Bericht, kMaxTekst)));
  // The shop's status and the transport's words stay in the chain, for the log.
  if (m && m->Status != 0) return kern::Fout::Van(Melding(fmt::format("{}. {}", voorvoegsel, m->Zin())), fout);
  return kern::Fout::Van(
      Melding(fmt::format("{}: de winkel is nu niet bereikbaar. Probeer het zo nog eens.", voorvoegsel)), fout);
}

kern::Uitkomst<std::string> Dienst::Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                           std::string_view naam) {
  auto schoon = motor::SchoonAdres(adres);
  if (!schoon) return kern::Mis(eerste(schoon.error()));
  const std::string c = getrimd(code);
  const std::string n = getrimd(naam);
  if (c.empty()) return kern::Mis(Meld("Vul de koppelcode in."));
  if (n.empty()) return kern::Mis(Meld("Vul de naam van deze computer in."));

  int nummer = 0;
  bool eenActief = false;
  {
    kern::OpSlot vast(mu_);
    eenActief = inst_.Gekoppeld();
    for (const instelling::Winkel& w : inst_.Winkels) {
      if (w.Adres != *schoon) continue;
      if (w.Actief()) {
        return kern::Mis(
            Meld(fmt::format("Deze computer is al gekoppeld met {}. Opnieuw koppelen kan pas na Loskoppelen.",
                             WinkelNaam(w.Naam, w.Adres))));
      }
      nummer = w.Nummer;
      break;
    }
    // A second pairing with the same shop while the first still waits for
    // the shop would make a second computer there, overwrite the first's
    // key and leave its loop on a record that is no longer its own.
    for (const auto& [bezigNummer, bezigAdres] : koppelBezig_) {
      if (bezigAdres == *schoon) {
        return kern::Mis(Meld(
            fmt::format("Deze computer wordt al gekoppeld met {}. Wacht tot dat klaar is.", WinkelNaam("", *schoon))));
      }
    }
    // Pairings with two new shops at once each get a number of their own.
    if (nummer == 0) {
      nummer = inst_.VrijNummer();
      while (koppelBezig_.contains(nummer) || inst_.Winkel(nummer)) ++nummer;
    }
    koppelBezig_[nummer] = *schoon;
  }
  auto r = koppelMet(ctx, *schoon, c, n, nummer, eenActief);
  {
    kern::OpSlot vast(mu_);
    koppelBezig_.erase(nummer);
  }
  return r;
}

kern::Uitkomst<std::string> Dienst::koppelMet(const kern::Context& ctx, const std::string& schoon, const std::string& c,
                                              const std::string& n, int nummer, bool eenActief) {
  auto [kctx, stop] = kern::MetLimiet(ctx, 30s);
  const motor::Apparaat apparaat{.Naam = n, .Platform = systeemTekst_, .AppVersie = std::string(versie::kVersie)};
  auto k = motor::Koppel(kctx, schoon, c, apparaat, opties_.Motor);
  if (!k) return kern::Mis(koppelFout(schoon, k.error()));

  stopLus(nummer);
  auto kluis = kluis::KluisVoor(m_, nummer, {.Ctx = ctx});
  const instelling::Winkel w{
      .Nummer = nummer,
      .Adres = schoon,
      .ComputerID = k->Computer.ID,
      .Naam = begrensd(k->Winkel.Naam, kMaxNaam),
      .GekoppeldOp = nu(),
      .VervaltOp = k->VervaltOp,
  };
  {
    // The new key and the active record it belongs to appear together, so
    // a pairing found gone meanwhile never deletes this key (wisWeggevallen).
    kern::OpSlot kluisVast(kluisMu_);
    if (kern::Fout f = kluis->Bewaar(k->Sleutel)) {
      log_.Fout("de sleutel bewaren lukt niet", {{"plek", kluis->Plek()}, {"fout", f}});
      return kern::Mis(kern::Fout::Van(Melding("De sleutel kan niet veilig worden bewaard in de sleutelhanger."), f));
    }
    kern::OpSlot vast(mu_);
    inst_.ZetWinkel(w);
    inst_.ComputerNaam = begrensd(k->Computer.Naam, kMaxNaam);
    inst_.LaatsteAdres = schoon;
    inst_.NogInMorvan.clear();
    if (!eenActief) inst_.Gepauzeerd = false;
    startLus(k->Sleutel, w);
    veranderdLocked();
  }
  if (kern::Fout f = bewaarNu()) {
    return kern::Mis(kern::Fout::Van(Melding("De instellingen kunnen niet worden bewaard."), f));
  }
  log_.Info("gekoppeld", {{"winkel", w.Naam},
                          {"adres", w.Adres},
                          {"computer", w.ComputerID},
                          {"nummer", w.Nummer},
                          {"sleutel in", kluis->Plek()}});
  kijkNaarVersie();
  sleutelSein_.Stuur();  // the keyring took a key, so it is open: read the keys that waited for it
  return WinkelNaam(w.Naam, w.Adres);
}

kern::Fout Dienst::Loskoppelen(std::int64_t nummer64) {
  if (nummer64 < 1 || nummer64 > std::numeric_limits<int>::max()) {
    return Meld("Deze winkel staat niet (meer) op deze computer.");
  }
  const int nummer = static_cast<int>(nummer64);
  std::optional<instelling::Winkel> w;
  {
    kern::OpSlot vast(mu_);
    w = inst_.Winkel(nummer);
  }
  if (!w) return Meld("Deze winkel staat niet (meer) op deze computer.");
  // The key goes first, while nothing else has changed: a keyring that
  // keeps it (locked, or a delete that did not happen) leaves the pairing
  // as it was, its loop running and the shop not told, so that the user
  // can unlock it and unpair again.
  auto weg = wisSleutel(nummer);
  if (!weg) {
    log_.Fout("de sleutel weghalen lukt niet", {{"winkel", w->Adres}, {"fout", weg.error()}});
    veranderd();  // nothing changed: the page shows the pairing again
    if (weg.error().Is(kluis::FoutOpSlot())) {
      return Meld(
          "De sleutelhanger is op slot, dus de sleutel kan er niet uit. Ontgrendel hem en probeer het opnieuw.");
    }
    // The vault's error is in the keyring's own words: the log has it.
    return kern::Fout::Van(Melding("De sleutel van deze winkel wissen lukte niet. Probeer het zo nog eens."),
                           weg.error());
  }
  const std::shared_ptr<Lus> lus = weg->lus;
  if (lus) {
    lus->stop();
    lus->klaar.WachtOpEinde();
  }
  // A shop that waited for its key is paired as much as one whose loop
  // runs: it is told too, with the key read before it went.
  std::shared_ptr<motor::Client> client = lus ? lus->client : nullptr;
  if (!client && !weg->sleutel.empty()) {
    std::string adres = w->Adres;
    while (adres.ends_with('/')) adres.pop_back();
    client = motor::Nieuw(
        adres, [sleutel = weg->sleutel] { return sleutel; }, opties_.Motor);
  }

  std::string nogIn;
  if (client) {
    auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 15s);
    if (kern::Fout f = client->Loskoppelen(ctx); f && !is401(f)) {
      log_.Waarschuw("loskoppelen in de winkel lukte niet; de sleutel gaat toch weg",
                     {{"winkel", w->Adres}, {"fout", f}});
      nogIn = WinkelNaam(w->Naam, w->Adres);
    }
  }

  {
    kern::OpSlot vast(mu_);
    inst_.HaalWeg(nummer);
    inst_.LaatsteAdres = w->Adres;
    inst_.NogInMorvan = nogIn;
    if (inst_.Winkels.empty()) inst_.Gepauzeerd = false;
  }
  log_.Info("losgekoppeld", {{"winkel", w->Adres}, {"in de winkel gemeld", nogIn.empty()}});
  veranderd();
  // The shop and the key are gone already: this change cannot be put back.
  if (kern::Fout f = bewaarNu()) {
    log_.Fout("instellingen bewaren lukt niet", {{"fout", f}});
    return kern::Fout::Van(
        Melding("De winkel is losgekoppeld, maar de instellingen bewaren lukte niet; na een herstart staat hij er "
                "weer bij."),
        f);
  }
  return {};
}

kern::Fout Dienst::ZetNaam(std::string_view naam) {
  const std::string n = getrimd(naam);
  const std::size_t aantal = tekens(n);
  if (aantal < 1 || aantal > 80) return Meld("Een naam heeft 1 tot 80 tekens.");
  std::vector<std::shared_ptr<Lus>> lussen;
  bool wacht = false;   // a paired shop waits for its key
  bool opSlot = false;  // ... because the keyring is locked
  {
    kern::OpSlot vast(mu_);
    lussen = actieveLussen();
    for (const auto& [nummer, w] : wachtOpSleutel_) {
      wacht = true;
      opSlot = opSlot || w.stand == "sleutelhanger_op_slot";
    }
  }
  // The window shows a shop that waits for its key as paired: it is not
  // told to pair first.
  if (lussen.empty() && opSlot) return Meld("De sleutelhanger is op slot. Ontgrendel hem en probeer het opnieuw.");
  if (lussen.empty() && wacht) return Meld("De kavelo is nog niet verbonden met de winkel. Probeer het zo nog eens.");
  if (lussen.empty()) return Meld("Koppel deze computer eerst met een winkel.");

  // Saved before any shop hears of it: a name that cannot be saved
  // changes nothing, here or in a shop.
  {
    kern::OpSlot volgorde(bewaarMu_);
    if (kern::Fout f = bewaarMet([&n](instelling::Instellingen& i) { i.ComputerNaam = n; })) {
      veranderd();  // a fresh snapshot puts the page's field back
      return nietBewaard(f);
    }
  }

  kern::Fout eersteFout;
  std::string opslaan = n;
  for (const auto& lus : lussen) {
    auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 15s);
    auto r = lus->client->ZetNaam(ctx, n);
    if (!r) {
      kern::Fout f = motorFout(lus, r.error(), "De naam bewaren lukte niet");
      if (!eersteFout) eersteFout = f;
      continue;
    }
    if (!r->Naam.empty()) opslaan = begrensd(r->Naam, kMaxNaam);
  }
  bool anders = false;
  {
    kern::OpSlot vast(mu_);
    anders = inst_.ComputerNaam != opslaan;
    inst_.ComputerNaam = opslaan;
  }
  log_.Info("nieuwe naam", {{"naam", opslaan}});
  veranderd();
  // The shop's own form of the name: the shops hold it already, so it
  // stays in memory even when it cannot be saved, as a name a printer
  // report brings back does.
  if (anders) bewaar("instellingen bewaren lukt niet");
  return eersteFout;
}

// ---- key renewal ----

void Dienst::vernieuwen(const kern::Context& ctx) {
  for (;;) {
    vernieuwAlsNodig(ctx);
    if (!ctx.Slaap(opties_.Vernieuwen)) return;
  }
}

void Dienst::vernieuwAlsNodig(const kern::Context& ctx) {
  const kern::Tijd grens = nu().Plus(std::chrono::hours(24 * 60));
  std::vector<std::shared_ptr<Lus>> teDoen;
  {
    kern::OpSlot vast(mu_);
    for (const auto& lus : actieveLussen()) {
      auto w = inst_.Winkel(lus->nummer);
      if (w && !w->VervaltOp.IsNul() && w->VervaltOp <= grens) teDoen.push_back(lus);
    }
  }
  for (const auto& lus : teDoen) {
    if (ctx.Klaar()) return;
    vernieuwVoor(ctx, lus);
  }
}

void Dienst::vernieuwVoor(const kern::Context& ctx, const std::shared_ptr<Lus>& lus) {
  auto kluis = kluis::KluisVoor(m_, lus->nummer, {.Ctx = ctx});
  // The shop lets the old key go soon after it gave a new one (a day), and
  // a locked keyring cannot keep the new one: asked now, the shop would end
  // the key in use and the pairing with it. So a locked keyring waits for
  // the next round; the key in use keeps working meanwhile. The user is
  // not asked to unlock for this: a renewal has weeks.
  if (auto nu = kluis::KluisVoor(m_, lus->nummer, {.Ctx = ctx, .Vragen = false})->Lees();
      !nu && nu.error().Is(kluis::FoutOpSlot())) {
    log_.Waarschuw("de sleutelhanger is op slot; sleutel vernieuwen later opnieuw",
                   {{"nummer", lus->nummer}, {"plek", kluis->Plek()}});
    return;
  }
  auto [vctx, stop] = kern::MetLimiet(ctx, 30s);
  auto r = lus->client->Vernieuw(vctx);
  if (!r) {
    if (is401(r.error())) {
      koppelingWeg(lus->nummer, lus, r.error());
    } else {
      log_.Waarschuw("sleutel vernieuwen lukt nu niet; later opnieuw", {{"nummer", lus->nummer}, {"fout", r.error()}});
    }
    return;
  }
  auto nogDeze = [&]() KERN_VEREIST(mu_) {
    auto it = lussen_.find(lus->nummer);
    return it != lussen_.end() && it->second == lus;
  };
  {
    kern::OpSlot kluisVast(kluisMu_);
    {
      // Unpaired or paired anew meanwhile: this key belongs to no pairing.
      kern::OpSlot vast(mu_);
      if (!nogDeze()) return;
    }
    if (kern::Fout f = kluis->Bewaar(r->Sleutel)) {
      log_.Fout("de nieuwe sleutel bewaren lukt niet; de oude blijft in gebruik, later opnieuw",
                {{"plek", kluis->Plek()}, {"fout", f}});
      return;
    }
    kern::OpSlot vast(mu_);
    if (!nogDeze()) return;
    {
      kern::OpSlot lusVast(lus->mu);
      lus->sleutel = r->Sleutel;
    }
    if (auto w = inst_.Winkel(lus->nummer)) {
      w->VervaltOp = r->VervaltOp;
      inst_.ZetWinkel(*w);
    }
  }
  bewaar("instellingen bewaren lukt niet");
  log_.Info("sleutel vernieuwd", {{"nummer", lus->nummer}, {"vervalt_op", r->VervaltOp}});
  veranderd();
}

}  // namespace kavelo::dienst
