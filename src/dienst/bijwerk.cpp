// The update task: ask every shop where updates are published, take the
// highest offer, download and install it.
#include <algorithm>
#include <filesystem>

#include "dienst/dienst.h"
#include "motor/fout.h"
#include "versie/versie.h"

namespace kavelo::dienst {

std::string bijwerkReden(const kern::Fout& fout) {
  if (fout.Is(bijwerken::FoutHandtekening())) return "de nieuwe versie is niet door Morvan ondertekend";
  return "meer staat in het logboek";
}

namespace {

using namespace std::chrono_literals;

}  // namespace

void Dienst::zetBijwerk(BijwerkRegel b) {
  kern::OpSlot vast(mu_);
  bijwerk_ = std::move(b);
  veranderdLocked();
}

void Dienst::bijwerken(const kern::Context& ctx) {
  // A program that cannot replace itself never looks for a version that it
  // could not put in place (an archive of up to 512 MiB every 6 hours): the
  // state says why, the log says it once, and the task ends. A build without
  // the key says that first, since it could not update from an app folder
  // either; the package's program is updated by the system, key or not.
  if (opties_.Plaats == bijwerken::Plaats::Pakket) {
    log_.Info("de kavelo werkt zichzelf niet bij: hij komt uit een pakket van het systeem",
              {{"programma", opties_.Programma}});
    zetBijwerk({.Stand = "pakket"});
    return;
  }
  if (opties_.Plaats == bijwerken::Plaats::Los && bijwerken::SleutelUit(opties_.BijwerkOpties.sleutel)) {
    log_.Waarschuw("de kavelo werkt zichzelf niet bij: hij staat niet in een app-map",
                   {{"programma", opties_.Programma}});
    zetBijwerk({.Stand = "geen_app"});
    return;
  }
  if (kern::WachtOp(ctx, opties_.EersteBijwerken, {&bijwerkSein_}).ContextKlaar()) return;
  for (;;) {
    const auto [geinstalleerd, klaar] = bijwerkEenKeer(ctx);
    if (geinstalleerd || ctx.Klaar()) return;
    const kern::Duur wacht = klaar ? opties_.Bijwerken : std::min<kern::Duur>(60s, opties_.Bijwerken);
    if (kern::WachtOp(ctx, wacht, {&bijwerkSein_}).ContextKlaar()) return;
  }
}

std::pair<bool, bool> Dienst::bijwerkEenKeer(const kern::Context& ctx) {
  if (!bijwerken::SleutelUit(opties_.BijwerkOpties.sleutel)) {
    zetBijwerk({.Stand = "zonder_sleutel"});
    return {false, true};
  }
  std::vector<std::shared_ptr<Lus>> lussen;
  bool uit = false;
  {
    kern::OpSlot vast(mu_);
    lussen = actieveLussen();
    uit = inst_.BijwerkenUit;
  }
  bool beantwoord = false;
  bool adresGezien = false;
  std::set<std::string> gezien;
  std::optional<bijwerken::Aanbod> beste;
  kern::Fout fout;
  for (const auto& lus : lussen) {
    if (ctx.Klaar()) return {false, false};
    auto [dctx, stop] = kern::MetLimiet(ctx, 30s);
    auto adres = lus->client->Downloads(dctx);
    if (!adres) {
      const motor::Fout* m = motor::AlsFout(adres.error());
      if (m && m->KoppelingWeg()) koppelingWeg(lus->nummer, lus, adres.error());
      log_.Waarschuw("vragen naar een nieuwe versie lukt niet",
                     {{"winkel", lus->client->Adres()}, {"fout", adres.error()}});
      continue;
    }
    beantwoord = true;
    if (adres->empty() || gezien.contains(*adres)) continue;
    gezien.insert(*adres);
    adresGezien = true;
    auto aanbod = bijwerken::Kijk(ctx, *adres, versie::kVersie, m_.Proef, opties_.BijwerkOpties);
    if (!aanbod) {
      log_.Fout("een nieuwe versie kijken lukt niet", {{"downloads", *adres}, {"fout", aanbod.error()}});
      if (!fout || aanbod.error().Is(bijwerken::FoutHandtekening())) fout = aanbod.error();
      continue;
    }
    if (*aanbod && (!beste || bijwerken::Hoger((*aanbod)->Versie, beste->Versie))) beste = **aanbod;
  }
  if (!beantwoord) return {false, false};
  if (!beste) {
    if (fout) {
      zetBijwerk({.Stand = "fout", .Tekst = bijwerkReden(fout)});
    } else if (!adresGezien) {
      zetBijwerk({});
    } else {
      zetBijwerk({.Stand = "nieuwste"});
    }
    return {false, true};
  }
  if (uit) {
    zetBijwerk({.Stand = "uit", .Nieuw = beste->Versie});
    return {false, true};
  }
  log_.Info("nieuwe versie gevonden", {{"versie", beste->Versie}, {"adres", beste->Adres}});
  zetBijwerk({.Stand = "bezig", .Nieuw = beste->Versie});
  const std::string map = m_.Bestand("bijwerken");
  kern::Fout f;
  if (auto zip = bijwerken::Haal(ctx, *beste, map, m_.Proef, opties_.BijwerkOpties)) {
    f = opties_.Vervang(ctx, *zip, *beste);
  } else {
    f = zip.error();
  }
  std::error_code ec;
  std::filesystem::remove_all(map, ec);
  if (!f) {
    log_.Info("nieuwe versie neergezet; de kavelo start opnieuw", {{"versie", beste->Versie}});
    zetBijwerk({.Stand = "klaar", .Nieuw = beste->Versie});
    if (opties_.Herstart) opties_.Herstart();
    return {true, true};
  }
  log_.Fout("de nieuwe versie neerzetten lukt niet", {{"versie", beste->Versie}, {"fout", f}});
  zetBijwerk({.Stand = "fout", .Nieuw = beste->Versie, .Tekst = bijwerkReden(f)});
  return {false, true};
}

}  // namespace kavelo::dienst
