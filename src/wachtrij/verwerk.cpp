// Processing one job (what a row's worker does with it), following a sent
// job until it is printed, and test prints.
#include <algorithm>
#include <chrono>

#include "motor/fout.h"
#include "motor/motor.h"
#include "wachtrij/regels.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::wachtrij {
namespace {

const std::string kNietHier = "Deze printer staat niet (meer) op deze computer.";
const std::string kGepauzeerd = "Gepauzeerd op deze computer";
const std::string kAlAfgehandeld = "Al afgehandeld in Morvan; niet geprint.";
const std::string kMeldtNiet = "Naar de printer gestuurd. Deze printer meldt niet of het eruit kwam.";

constexpr int kMaxAantal = 100;
// Failed looks in a row after which a job followed on its label printer is
// closed as handed over: a printer that stops answering keeps no job open.
constexpr int kPrinterZwijgt = 5;
constexpr auto kPrinterlijstVraag = std::chrono::milliseconds(200);
constexpr auto kWeek = std::chrono::hours(24 * 7);

bool isLp(const Route& r) {
  return r == "lp" || r == "lp-ruw";
}

// "De Mac neemt ..." -> "de Mac neemt ...", to follow a colon.
std::string kleineEerste(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

void Wachtrij::verwerk(const kern::Context& ctx, const std::string& sleutel) {
  const std::optional<Klus> gelezen = cfg_.Journaal->Klus(sleutel);
  // A key queued twice finds its job already past waiting: nothing to do.
  if (!gelezen || (gelezen->Stap != "ontvangen" && gelezen->Stap != "wacht")) return;
  // This job, also when a new job that re-uses the number replaces its
  // record meanwhile: every change below is for this one only (the new one
  // is in the row too and gets its own turn).
  const Klus& k = *gelezen;

  const std::optional<Opgezocht> gezocht = wachtOpPrinter(ctx, k);
  if (!gezocht) return;
  if (!gezocht->Gevonden) {
    sluit(ctx, k, "fout", kNietHier);
    return;
  }
  printers::Printer printer = gezocht->Printer;

  const kern::Uitkomst<Document> doc = document(ctx, k, printer);
  if (ctx.Klaar()) return;
  if (!doc) {
    sluitMislukt(ctx, k, doc.error());
    return;
  }

  kern::Uitkomst<Gemaakt> gemaakt = cfg_.Stuurder->Maak(ctx, printer, *doc);
  if (ctx.Klaar()) return;
  if (!gemaakt) {
    sluitMislukt(ctx, k, gemaakt.error());
    return;
  }
  // The job's record is in the journal since its intake: its preview goes
  // to the store, which writes it on a task of its own.
  if (cfg_.Voorbeelden && gemaakt->Voorbeeld) cfg_.Voorbeelden->Zet(sleutel, std::move(gemaakt->Voorbeeld));
  Document klaar = std::move(gemaakt->Document);
  Route route = std::move(gemaakt->Route);

  const std::shared_ptr<kern::Sein> klaarGezien = klaarSein(k.Printer);
  int geweigerd = 0;     // failed hand-overs on an "lp" route
  bool gewacht = false;  // the printer made the job wait
  // The last hand-over did not arrive, and the job (and every job behind
  // it) shows why. A try after that is made without showing "bezig" first:
  // a printer that answers "busy" at every try would otherwise send the
  // shop "bezig" and "wacht" again every few seconds, for as long as it is
  // busy. The journal still records the step of every try, so a stop
  // during one is taken for a hand-over that may have arrived.
  bool nogEens = false;
  std::optional<Verzonden> verzonden;
  while (!verzonden) {
    if (ctx.Klaar()) return;
    const std::optional<Klus> nu = cfg_.Journaal->Klus(sleutel);
    if (!nu || nu->Ontvangen != k.Ontvangen) return;
    if (nu->Gesloten) {
      sluit(ctx, k, "fout", kAlAfgehandeld);
      return;
    }
    if (!nu->Eigen() && Gepauzeerd()) {
      wacht(k, kGepauzeerd);
      nogEens = false;
      wachtOpPauze(ctx);
      continue;
    }
    const Opgezocht opnieuw = cfg_.Printers->Printer(k.Printer);
    if (!opnieuw.Gevonden) {
      sluit(ctx, k, "fout", kNietHier);
      return;
    }
    printer = opnieuw.Printer;

    std::string reden = cfg_.Stuurder->KanNu(ctx, printer, route);
    // A check cut short by the stop says nothing about the printer.
    if (ctx.Klaar()) return;
    if (!reden.empty()) {
      wacht(k, reden);
      nogEens = false;
      slaap(ctx, cfg_.Tijden.Opnieuw);
      gewacht = true;
      continue;
    }
    if (gewacht) {
      // The printer may have changed while it could not take the job (a new
      // roll, another language): prepare the document afresh.
      if (auto vers = cfg_.Stuurder->Maak(ctx, printer, *doc)) {
        klaar = std::move(vers->Document);
        route = std::move(vers->Route);
      }
    }

    if (!werkBijVast(ctx, k, [&](Klus& x) {
          x.Stap = "versturen";
          if (nogEens) return;  // it shows the wait until this try has an outcome
          x.Stand = "bezig";
          x.Melding.clear();
        })) {
      return;
    }
    if (!nogEens) wachtenOpgelost(k.Printer);

    // A job seen done before this try says nothing about the next refusal.
    klaarGezien->Neem();
    kern::Uitkomst<Verzonden> uit = cfg_.Stuurder->Stuur(ctx, printer, route, klaar);
    if (uit) {
      verzonden = std::move(*uit);
      break;
    }
    const kern::Fout fout = uit.error();
    const NietAangekomen* na = fout.Als<NietAangekomen>();
    if (ctx.Klaar()) {
      // The queue stops: what went wrong is the stop, not the job. Nothing
      // of it is recorded; the next start takes the job up from its step.
      // Only a hand-over known not to have arrived steps back, so that it is
      // sent then instead of being closed as possibly printed.
      if (na) werkBijZelfde(k, [](Klus& x) { x.Stap = "wacht"; });
      return;
    }
    if (!na) {
      sluitMislukt(ctx, k, fout);
      return;
    }
    log_.Waarschuw("niet aangekomen; opnieuw proberen", {{"sleutel", sleutel}, {"fout", fout}});
    if (!werkBijVast(ctx, k, [](Klus& x) { x.Stap = "wacht"; })) return;
    kern::Duur pauze = cfg_.Tijden.Opnieuw;
    if (isLp(route)) {
      if (geweigerd >= static_cast<int>(cfg_.Tijden.Geweigerd.size())) {
        // The reason it waited for, as a sentence; the print system's
        // words were logged at every try.
        sluit(ctx, k, "fout", "Printen lukte niet: " + kleineEerste(na->Reden) + ".");
        return;
      }
      pauze = cfg_.Tijden.Geweigerd[static_cast<std::size_t>(geweigerd++)];
    }
    wacht(k, na->Reden);
    nogEens = true;
    if (route == "ipp") {
      // A printer busy with a job of this queue takes the next one once that
      // one is out: try then, and after the wait at the latest.
      kern::WachtOp(ctx, pauze, {klaarGezien.get()});
    } else {
      slaap(ctx, pauze);
    }
    gewacht = false;
  }

  log_.Info("verstuurd", {{"sleutel", sleutel}, {"route", route}, {"job", verzonden->Job}});
  // Handed over: this must be written, or the job would stay "bezig" in the
  // shop, and the next start would close it as perhaps not printed.
  if (!werkBijVast(ctx, k, [&](Klus& x) {
        x.Stap = "verstuurd";
        x.Verzonden = *verzonden;
        // The hand-over's number on its printer's port means something to
        // this process only: the journal keeps what a restart can use, and
        // the follower is given the number.
        x.Verzonden.Overdracht = 0;
        if (nogEens) {
          x.Stand = "bezig";
          x.Melding.clear();
        }
      })) {
    return;
  }
  if (nogEens) wachtenOpgelost(k.Printer);
  if (verzonden->TeVolgen()) {
    volg(ctx, sleutel, verzonden->Overdracht);
  } else {
    // Zebra and Brother printers say nothing more; others might, but
    // without a job number there is nothing to ask about.
    const bool stil = printer.Taal == "zpl" || printer.Taal == "brother";
    sluit(ctx, k, "geprint", stil ? "" : kMeldtNiet);
  }
}

std::optional<Opgezocht> Wachtrij::wachtOpPrinter(const kern::Context& ctx, const Klus& k) {
  std::string getoond;
  for (;;) {
    Opgezocht g = cfg_.Printers->Printer(k.Printer);
    if (g.Geladen) return g;
    // The job shows why it waits, once per reason, not at every look.
    if (!g.Reden.empty() && g.Reden != getoond) {
      wacht(k, g.Reden);
      getoond = g.Reden;
    }
    if (!slaap(ctx, kPrinterlijstVraag)) return std::nullopt;
  }
}

kern::Uitkomst<Document> Wachtrij::document(const kern::Context& ctx, const Klus& k, const printers::Printer& p) {
  if (k.Formaat == "proef") {
    return cfg_.Stuurder->Proef(ctx, p, cfg_.Computer ? cfg_.Computer() : std::string(), kern::Tijd::Nu());
  }
  if (k.Aantal > kMaxAantal) return kern::Mis(Weiger("Meer dan {} exemplaren in één keer kan niet.", kMaxAantal));
  const int aantal = static_cast<int>(std::max<std::int64_t>(k.Aantal, 1));

  for (int a = 0;; ++a) {
    kern::Uitkomst<std::string> inhoud = cfg_.Motor->Inhoud(ctx, k.ID, motor::kMaxInhoud);
    kern::Fout fout;
    if (inhoud) {
      const auto lengte = static_cast<std::int64_t>(inhoud->size());
      if (k.Grootte > 0 && lengte != k.Grootte) {
        if (a > 2) return kern::Mis(Weiger("Het document kwam niet heel aan."));
        fout = kern::Foutf("het document kwam niet heel aan ({} van {} bytes)", lengte, k.Grootte);
      } else {
        if (kern::Fout f = controleer(k.Formaat, *inhoud)) return kern::Mis(f);
        return Document{k.Document, k.Formaat, std::move(*inhoud), aantal};
      }
    } else {
      fout = inhoud.error();
    }

    // The link is gone or the queue stops: the job keeps its state and is
    // taken up again at the next start.
    if (ctx.Klaar() || weg(fout)) return kern::Mis(fout);
    if (const motor::Fout* m = motor::AlsFout(fout); m && m->Onbekend()) {
      return kern::Mis(Weiger("De winkel kent dit document niet meer."));
    }
    if (!motor::Opnieuw(fout))
      return kern::Mis(printen::WeigerOm(fout, "Het document ophalen lukte niet. {}", motor::Zin(fout)));
    const kern::Duur pauze = terugval(cfg_.Tijden.Terugval, a);
    log_.Waarschuw("document ophalen lukt nu niet", {{"id", k.ID}, {"fout", fout}, {"opnieuw over", duurTekst(pauze)}});
    if (!slaap(ctx, pauze)) return kern::Mis(fout);
  }
}

void Wachtrij::sluitMislukt(const kern::Context& ctx, const Klus& k, const kern::Fout& fout) {
  // The log gets the technical account, the job (and the shop) the
  // sentence for it.
  logboek::Velden velden{{"sleutel", k.Sleutel()}, {"fout", fout}};
  if (std::string o = oorzaakVan(fout); !o.empty()) velden.push_back({"oorzaak", std::move(o)});
  log_.Fout("printen mislukt", velden);
  sluit(ctx, k, "fout", printen::MeldingVan(fout));
}

void Wachtrij::wacht(const Klus& k, const std::string& tekst) {
  werkBijZelfde(k, [&](Klus& x) {
    x.Stap = "wacht";
    x.Stand = "wacht";
    x.Melding = tekst;
  });
  // The same reason on every job held up by this printer.
  for (const std::string& achter : achterInRij(k.Printer)) {
    werkBij(achter, [&](Klus& x) {
      if (x.Stap != "ontvangen" && x.Stap != "wacht") return;
      x.Stand = "wacht";
      x.Melding = tekst;
    });
  }
}

void Wachtrij::wachtenOpgelost(const std::string& printer) {
  for (const std::string& achter : achterInRij(printer)) {
    werkBij(achter, [](Klus& x) {
      if (x.Stand != "wacht" || x.Klaar()) return;
      x.Stand = "bezig";
      x.Melding.clear();
    });
  }
}

void Wachtrij::volg(const kern::Context& ctx, const std::string& sleutel, std::uint64_t overdracht) {
  {
    kern::OpSlot vast(mu_);
    if (!volgers_.insert(sleutel).second) return;
  }
  if (!wg_.Start([this, ctx, sleutel, overdracht] { volger(ctx, sleutel, overdracht); })) {
    kern::OpSlot vast(mu_);
    volgers_.erase(sleutel);
  }
}

std::shared_ptr<kern::Sein> Wachtrij::klaarSein(const std::string& printer) {
  kern::OpSlot vast(mu_);
  auto& s = klaarSeinen_[printer];
  if (!s) s = std::make_shared<kern::Sein>();
  return s;
}

void Wachtrij::volger(const kern::Context& ctx, const std::string& sleutel, std::uint64_t overdracht) {
  const auto begin = kern::Klok::now();
  int misluktOpRij = 0;  // failed looks in a row
  for (int n = 0;; ++n) {
    if (ctx.Klaar()) break;
    const std::optional<Klus> k = cfg_.Journaal->Klus(sleutel);
    // Also ends when the record is no longer a sent job: a new job that
    // re-uses the number has replaced it and is not this follower's.
    if (!k || k->Stap != "verstuurd") break;
    // A label printer asked itself: it is followed for a bounded time, and
    // when it does not tell, the job ends as a hand-over to it always did.
    const bool opPrinter = k->Verzonden.Job == 0 && !k->Verzonden.Socket.empty();

    Verzonden verzonden = k->Verzonden;
    verzonden.Overdracht = overdracht;
    kern::Uitkomst<Gevolgd> g = cfg_.Stuurder->Volg(ctx, verzonden);
    // A look cut short by the queue's stop is no failure of the printer's:
    // the job stays followed, and the next start asks on.
    if (!g && ctx.Klaar()) break;
    if (g && (g->Stand == "geprint" || g->Stand == "fout")) {
      if (!g->Detail.empty()) log_.Waarschuw("het printsysteem zegt", {{"sleutel", sleutel}, {"detail", g->Detail}});
      sluit(ctx, *k, g->Stand, g->Melding);
      klaarSein(k->Printer)->Stuur();
      break;
    }
    misluktOpRij = g ? 0 : misluktOpRij + 1;
    if (opPrinter && misluktOpRij >= kPrinterZwijgt) {
      log_.Waarschuw("printer zegt niet meer of het geprint is; afgesloten als verstuurd",
                     {{"sleutel", sleutel}, {"fout", g.error()}});
      sluit(ctx, *k, "geprint", "");
      klaarSein(k->Printer)->Stuur();
      break;
    }
    if (g && (g->Stand != k->Stand || g->Melding != k->Melding)) {
      werkBijZelfde(*k, [&](Klus& x) {
        x.Stand = g->Stand;
        x.Melding = g->Melding;
      });
    }
    if (!g && n % 30 == 0) log_.Waarschuw("volgen lukt niet", {{"sleutel", sleutel}, {"fout", g.error()}});

    if (kern::Tijd::Nu() > k->Ontvangen.Plus(kWeek)) {
      sluit(ctx, *k, "fout", "Na een week nog niet geprint.");
      break;
    }
    if (opPrinter && kern::Klok::now() - begin >= cfg_.Tijden.OpPrinter) {
      log_.Waarschuw("op de printer niet meer gevolgd; afgesloten als verstuurd",
                     {{"sleutel", sleutel}, {"na", duurTekst(cfg_.Tijden.OpPrinter)}});
      sluit(ctx, *k, "geprint", "");
      klaarSein(k->Printer)->Stuur();
      break;
    }
    slaap(ctx, cfg_.Tijden.Volgen(n));
  }
  kern::OpSlot vast(mu_);
  volgers_.erase(sleutel);
}

kern::Uitkomst<Klus> Wachtrij::Proefafdruk(const std::string& printer) {
  kern::Uitkomst<kern::Context> ctx = draaiContext();
  if (!ctx) return kern::Mis(ctx.error());
  const Opgezocht g = cfg_.Printers->Printer(printer);
  if (!g.Gevonden) return kern::Mis(kern::Fout::Nieuw("deze printer staat niet op deze computer"));
  if (g.Printer.Onbruikbaar) return kern::Mis(kern::Fout::Nieuw(g.Printer.Uitleg));

  Klus k;
  k.ID = eigenNummer();
  k.Koppeling = cfg_.Koppeling;
  k.Printer = printer;
  k.Document = "Proefafdruk";
  k.Formaat = "proef";
  k.Aantal = 1;
  if (kern::Fout f = eigenKlus(*ctx, k)) return kern::Mis(f);
  return k;
}

}  // namespace kavelo::wachtrij
