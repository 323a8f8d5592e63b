// Printers: the search and its report to every shop, the network browse,
// and adding, repairing and removing direct printers.
#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "dienst/dienst.h"
#include "dienst/intern/tekst.h"
#include "motor/fout.h"
#include "printers/direct.h"
#include "printers/netwerk.h"
#include "printers/zoeker.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;

std::string lijstJson(const std::vector<printers::Printer>& lijst) {
  kern::Json j = kern::Json::array();
  for (const printers::Printer& p : lijst) j.push_back(printers::NaarJson(p));
  return j.dump();
}

}  // namespace

motor::PrinterMelding voorDeMotor(bool proef, bool gepauzeerd, const std::vector<printers::Printer>& lijst) {
  motor::PrinterMelding m{.Gepauzeerd = gepauzeerd};
  m.Printers.reserve(lijst.size());
  for (const printers::Printer& p : lijst) {
    std::string uitleg = p.Uitleg;
    if (printers::KanHerstellen(proef, p)) uitleg += " Kies Herstellen in de kavelo op deze Mac.";
    m.Printers.push_back(motor::Printer{
        .Sleutel = p.Sleutel,
        .Naam = p.Naam,
        .OSNaam = p.Wachtrij.empty() ? p.Vervangt : p.Wachtrij,
        .Model = p.Model,
        .Soort = p.Soort,
        .Papier = p.Papier,
        .BreedteMM = p.BreedteMM,
        .HoogteMM = p.HoogteMM,
        .DPI = p.DPI,
        .Taal = p.Taal,
        .Verbinding = p.Verbinding,
        .Standaard = p.Standaard,
        .Stand = p.Stand,
        .StandTekst = p.StandTekst,
        .Uitleg = uitleg,
    });
  }
  return m;
}

void Dienst::ZoekOpnieuw() {
  zoekNu();
  netwerkSein_.Stuur();
}

void Dienst::zoeken(const kern::Context& ctx) {
  // The computer's queues as last read: they stand in while the print
  // system cannot be read, beside direct printers that are asked afresh.
  std::vector<printers::Printer> wachtrijen;
  // Reports run beside the search, one at most per shop at a time, so a
  // shop that hangs holds up neither the search nor the other shops; they
  // end with the context and are joined before this returns.
  kern::Taken meldingen;
  for (;;) {
    zoekEenKeer(ctx, wachtrijen);
    if (ctx.Klaar()) break;
    meldPrinters(ctx, meldingen);
    if (kern::WachtOp(ctx, opties_.Zoeken, {&zoekSein_}).ContextKlaar()) break;
  }
  meldingen.Sluit();
  meldingen.Wacht();
}

std::string zoekZin() {
  // lpstat and the IPP request say why in words of their own; the user can
  // do one thing about all of them.
  return "Het printsysteem van deze computer (CUPS) antwoordt niet. Herstart de computer als dit zo blijft.";
}

void Dienst::zoekEenKeer(const kern::Context& ctx, std::vector<printers::Printer>& wachtrijen) {
  printers::Zoeker z{.CUPS = opties_.CUPS, .AlleenProef = m_.Proef, .Systeem = opties_.Systeem};
  {
    kern::OpSlot vast(mu_);
    z.Rechtstreeks = inst_.Rechtstreeks;
  }
  auto gelezen = z.computer(ctx);
  if (ctx.Klaar()) return;
  if (gelezen) wachtrijen = std::move(*gelezen);
  // The direct printers need no print system: they are asked every time,
  // so a stopped one shows while the queues cannot be read.
  std::vector<printers::Printer> lijst = z.MetRechtstreeks(ctx, wachtrijen);
  if (ctx.Klaar()) return;
  const std::string nieuw = lijstJson(lijst);

  bool nieuweFout = false;
  {
    kern::OpSlot vast(mu_);
    bool anders = !gezocht_ || nieuw != lijstJson(printers_);
    if (gelezen) {
      if (!geladen_ || !zoekFout_.empty()) anders = true;
      geladen_ = true;
      zoekFout_.clear();
    } else if (gelezen.error().Tekst() != zoekFout_) {
      nieuweFout = true;
      zoekFout_ = gelezen.error().Tekst();
      anders = true;
    }
    if (anders) {
      printers_ = std::move(lijst);
      gezocht_ = true;
      veranderdLocked();
    }
    if (!voorbereid_ &&
        std::ranges::any_of(printers_, [](const printers::Printer& p) { return printen::moetOmzetten("pdf", p); })) {
      voorbereid_ = true;
      lusTaken_.Start([this, ctx] {
        if (kern::Fout f = stuurder_->Voorbereid(ctx)) {
          log_.Waarschuw("de vertaling voor het omzetten klaarzetten lukte niet", {{"fout", f}});
        }
      });
    }
  }
  // Written without the lock: the log is a file.
  if (nieuweFout) log_.Fout("printers zoeken lukt niet", {{"fout", gelezen.error()}});
}

void Dienst::meldPrinters(const kern::Context& ctx, kern::Taken& meldingen) {
  motor::PrinterMelding melding;
  std::string json;
  std::vector<std::shared_ptr<Lus>> teMelden;
  {
    kern::OpSlot vast(mu_);
    if (!gezocht_) return;
    melding = voorDeMotor(m_.Proef, inst_.Gepauzeerd, printers_);
    melding.Systeem = systeemTekst_;
    json = motor::NaarJson(melding).dump();
    const kern::Tijdstip nu = kern::Klok::now();
    for (const auto& lus : actieveLussen()) {
      kern::OpSlot lusVast(lus->mu);
      // A shop whose last report is still under way gets this list at the
      // first search after it ended: never two reports at once, so a late
      // answer cannot overtake a newer list.
      if (lus->melden) continue;
      if (lus->gemeld != json || !lus->gemeldOp || nu - *lus->gemeldOp >= opties_.Melden) {
        lus->melden = true;
        teMelden.push_back(lus);
      }
    }
  }
  auto gedeeld =
      std::make_shared<const std::pair<motor::PrinterMelding, std::string>>(std::move(melding), std::move(json));
  for (const auto& lus : teMelden) {
    bool gestart = false;
    try {
      gestart = meldingen.Start([this, ctx, lus, gedeeld] { meldAan(ctx, lus, gedeeld->first, gedeeld->second); });
    } catch (const std::system_error&) {
      // No thread for it now: the shop is due again at the next search.
    }
    if (!gestart) {
      kern::OpSlot lusVast(lus->mu);
      lus->melden = false;
    }
  }
}

void Dienst::meldAan(const kern::Context& ctx, const std::shared_ptr<Lus>& lus, const motor::PrinterMelding& melding,
                     const std::string& json) {
  // However this ends, the shop may be reported to again.
  struct Vrij {
    Lus& lus;
    ~Vrij() {
      kern::OpSlot vast(lus.mu);
      lus.melden = false;
    }
  } vrij{*lus};
  auto [mctx, stop] = kern::MetLimiet(ctx, 30s);
  auto r = lus->client->MeldPrinters(mctx, melding.Systeem, melding.Gepauzeerd, melding.Printers);
  if (!r) {
    const motor::Fout* m = motor::AlsFout(r.error());
    if (m && m->KoppelingWeg()) {
      koppelingWeg(lus->nummer, lus, r.error());
    } else if (!ctx.Klaar()) {
      log_.Waarschuw("printers melden lukt niet", {{"nummer", lus->nummer}, {"fout", r.error()}});
    }
    return;
  }
  lus->w->Bereikt();
  std::map<std::string, std::string> namen;
  for (const motor::PrinterInMorvan& p : r->Printers) namen[p.Sleutel] = begrensd(p.Naam, kMaxNaam);
  const std::string computer = begrensd(r->Computer.Naam, kMaxNaam);
  const std::string winkel = begrensd(r->Winkel.Naam, kMaxNaam);

  bool bewaren = false;
  {
    kern::OpSlot vast(mu_);
    bool anders = false;
    {
      kern::OpSlot lusVast(lus->mu);
      lus->gemeld = json;
      lus->gemeldOp = kern::Klok::now();
      if (namen != lus->inMorvan) {
        lus->inMorvan = std::move(namen);
        anders = true;
      }
    }
    auto w = inst_.Winkel(lus->nummer);
    if (w && !computer.empty() && r->Computer.ID == w->ComputerID &&
        (computer != inst_.ComputerNaam || (!winkel.empty() && winkel != w->Naam))) {
      inst_.ComputerNaam = computer;
      if (!winkel.empty()) {
        w->Naam = winkel;
        inst_.ZetWinkel(*w);
      }
      bewaren = true;
      anders = true;
    }
    if (anders) veranderdLocked();
  }
  if (bewaren) bewaar("instellingen bewaren lukt niet");
}

// ---- the network ----

void Dienst::netwerk(const kern::Context& ctx) {
  for (;;) {
    netwerkEenKeer(ctx);
    if (kern::WachtOp(ctx, opties_.Netwerk, {&netwerkSein_}).ContextKlaar()) return;
  }
}

void Dienst::netwerkEenKeer(const kern::Context& ctx) {
  auto r = opties_.Bonjour(ctx, m_.Proef);
  if (ctx.Klaar()) return;
  if (!r) {
    if (!r.error().Is(bonjour::FoutNietHier())) {
      log_.Waarschuw("printers in het netwerk zoeken lukt niet", {{"fout", r.error()}});
    }
    return;
  }
  std::set<std::string> eigen = printers::EigenAdressen();
  bool bewaren = false;
  std::vector<std::string> namen;
  {
    kern::OpSlot vast(mu_);
    bonjour_ = std::move(*r);
    eigen_ = std::move(eigen);
    printers::Verhuizing v = printers::NieuweAdressen(inst_.Rechtstreeks, bonjour_, m_.Proef);
    if (v.instellingen) {
      inst_.Rechtstreeks = std::move(*v.instellingen);
      bewaren = true;
      namen = std::move(v.namen);
    }
  }
  if (bewaren) {
    log_.Info("printer met een nieuw adres", {{"printers", namen}});
    bewaar("het nieuwe adres bewaren lukt niet");
    zoekNu();
  }
  veranderd();
}

// ---- the user's printer actions ----

kern::Uitkomst<std::string> Dienst::Toevoegen(std::string_view id) {
  std::optional<printers::Gevonden> g;
  instelling::Rechtstreeks nieuw;
  {
    kern::OpSlot volgorde(bewaarMu_);
    {
      kern::OpSlot vast(mu_);
      for (const printers::Gevonden& kandidaat : gevondenLocked()) {
        if (kandidaat.ID == id) {
          g = kandidaat;
          break;
        }
      }
      if (!g) return kern::Mis(Meld("Deze printer is niet meer te vinden in het netwerk. Zoek opnieuw."));
      nieuw = g->Rechtstreeks();
    }
    if (kern::Fout f = bewaarMet([&nieuw](instelling::Instellingen& i) { i.Rechtstreeks.push_back(nieuw); })) {
      veranderd();  // a fresh snapshot for the page that asked
      return kern::Mis(nietBewaard(f));
    }
  }
  log_.Info("printer uit het netwerk toegevoegd", {{"naam", g->Naam}, {"adres", g->Adres}});
  zoekNu();
  veranderd();
  return g->Naam;
}

kern::Uitkomst<std::string> Dienst::Herstel(std::string_view sleutel) {
  const wachtrij::Opgezocht o = Printer(std::string(sleutel));
  if (!o.Gevonden) return kern::Mis(Meld("Deze printer staat niet op deze computer."));
  if (!printers::KanHerstellen(m_.Proef, o.Printer)) {
    return kern::Mis(Meld("Deze printer hoeft de kavelo niet te herstellen."));
  }
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 40s);
  auto r = printers::Herstel(ctx, m_.Proef, o.Printer);
  if (!r) return kern::Mis(eerste(r.error()));
  {
    kern::OpSlot volgorde(bewaarMu_);
    const instelling::Rechtstreeks& nieuw = *r;
    if (kern::Fout f = bewaarMet([&nieuw](instelling::Instellingen& i) {
          std::erase_if(i.Rechtstreeks,
                        [&](const instelling::Rechtstreeks& x) { return x.Vervangt == nieuw.Vervangt; });
          i.Rechtstreeks.push_back(nieuw);
        })) {
      veranderd();  // a fresh snapshot for the page that asked
      return kern::Mis(nietBewaard(f));
    }
  }
  log_.Info("printer hersteld", {{"wachtrij", r->Vervangt}, {"adres", r->Adres}, {"taal", r->Taal}});
  zoekNu();
  veranderd();
  return o.Printer.Naam;
}

kern::Uitkomst<std::string> Dienst::Weghalen(std::string_view sleutel) {
  instelling::Rechtstreeks weg;
  std::string naam;
  {
    kern::OpSlot volgorde(bewaarMu_);
    {
      kern::OpSlot vast(mu_);
      auto it = std::ranges::find_if(
          inst_.Rechtstreeks, [&](const instelling::Rechtstreeks& r) { return printers::SleutelVan(r) == sleutel; });
      if (it == inst_.Rechtstreeks.end()) return kern::Mis(Meld("Deze printer staat er niet meer."));
      weg = *it;
      naam = weg.Naam;
      for (const printers::Printer& p : printers_) {
        if (p.Sleutel == sleutel) naam = p.Naam;
      }
    }
    // The entry found goes, the others keep their order (an entry that an
    // address update changed meanwhile is another printer now, and stays).
    if (kern::Fout f = bewaarMet([&weg](instelling::Instellingen& i) {
          auto it = std::ranges::find(i.Rechtstreeks, weg);
          if (it != i.Rechtstreeks.end()) i.Rechtstreeks.erase(it);
        })) {
      veranderd();  // a fresh snapshot for the page that asked
      return kern::Mis(nietBewaard(f));
    }
  }
  log_.Info("rechtstreekse printer weggehaald", {{"adres", weg.Adres}});
  zoekNu();
  veranderd();
  return naam.empty() ? weg.Adres : naam;
}

}  // namespace kavelo::dienst
