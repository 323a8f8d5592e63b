// Intake: the long poll for jobs, and what happens with each job offered.
#include <algorithm>
#include <optional>

#include "motor/fout.h"
#include "wachtrij/regels.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::wachtrij {

void Wachtrij::ophalen(const kern::Context& ctx) {
  int n = 0;  // failed polls in a row
  for (;;) {
    if (ctx.Klaar()) return;
    if (Gepauzeerd()) {
      zetVerbinding("gepauzeerd", "");
      wachtOpPauze(ctx);
      continue;
    }

    auto antwoord = cfg_.Motor->Opdrachten(ctx, cfg_.Tijden.Wacht);
    if (antwoord) {
      zetVerbinding("verbonden", "");
      std::vector<motor::Opdracht> lijst = std::move(*antwoord);
      std::stable_sort(lijst.begin(), lijst.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
      for (const motor::Opdracht& o : lijst) ontvang(ctx, o);
      n = 0;
      continue;
    }

    const kern::Fout fout = antwoord.error();
    if (ctx.Klaar()) continue;
    if (weg(fout)) return;
    if (const motor::Fout* m = motor::AlsFout(fout); m && m->ModuleUit()) {
      zetVerbinding("module_uit", ingekort(m->Bericht));
      slaap(ctx, cfg_.Tijden.ModuleUit);
      continue;
    }
    const kern::Duur pauze = ophaalPauze(cfg_.Tijden, n, fout);
    zetVerbinding("geen", verbindingZin(fout));
    log_.Waarschuw("opdrachten ophalen lukt niet", {{"fout", fout}, {"opnieuw over", duurTekst(pauze)}});
    slaap(ctx, pauze);
    ++n;
  }
}

void Wachtrij::ontvang(const kern::Context& ctx, const motor::Opdracht& o) {
  // Shop numbers are positive: 0 never names a stored job and a negative
  // number is a job of this computer, which is never reported. A job with
  // such a number could only be lost or mistaken for a local one.
  if (o.ID <= 0) {
    log_.Waarschuw("opdracht met een ongeldig nummer; overgeslagen", {{"id", o.ID}, {"printer", ingekort(o.Printer)}});
    return;
  }

  // The shop's texts are bounded here, so that the journal line of the job
  // always fits what the journal reads back: a job that was accepted must
  // not vanish at the next start. A cut printer key or format fails the job
  // with its usual message.
  Klus k;
  k.ID = o.ID;
  k.Printer = ingekort(o.Printer);
  k.Document = ingekort(o.Document);
  k.Soort = ingekort(o.Soort);
  k.Formaat = ingekort(o.Formaat);
  k.Papier = ingekort(o.Papier);
  k.Grootte = o.Grootte;
  k.Aantal = o.Aantal;
  k.Door = ingekort(o.Door);
  k.GemaaktOp = o.GemaaktOp;
  k.Koppeling = cfg_.Koppeling;
  k.Ontvangen = kern::Tijd::Nu();
  k.Stap = "ontvangen";
  k.Stand = "bezig";
  const std::string sleutel = k.Sleutel();

  if (Gepauzeerd()) {
    k.Stand = "wacht";
    k.Melding = "Gepauzeerd op deze computer";
  }

  // The look-up and the store happen under the job lock, so that a change
  // of an earlier job with this number cannot land on top of the new one.
  kern::Fout fout;
  std::optional<Klus> bekend;
  std::optional<kern::Tijd> vervangen;  // creation time of the job this one replaces
  {
    kern::OpSlot vast(klusMu_);
    std::optional<Klus> oud = cfg_.Journaal->Klus(sleutel);
    if (oud && (oud->GemaaktOp.IsNul() || k.GemaaktOp.IsNul() || oud->GemaaktOp == k.GemaaktOp)) {
      bekend = std::move(oud);
    } else {
      if (oud) vervangen = oud->GemaaktOp;
      fout = cfg_.Journaal->Zet(k);
    }
  }
  if (bekend) {
    log_.Info("opdracht kwam opnieuw binnen; niet opnieuw printen",
              {{"id", o.ID}, {"stap", bekend->Stap}, {"stand", bekend->Stand}});
    // Not printed again, whatever its step; its current state goes to the
    // shop once more.
    werkBij(sleutel, [&](Klus& x) {
      x.Gemeld.clear();
      opnieuwAangeboden(sleutel);
    });
    return;
  }
  if (vervangen) {
    log_.Waarschuw("een bekend nummer met een andere maaktijd: dat is een nieuwe opdracht",
                   {{"id", o.ID}, {"oud", *vervangen}, {"nieuw", k.GemaaktOp}});
  }
  if (fout) {
    log_.Fout("opdracht niet aangenomen: journaal schrijven lukt niet", {{"id", o.ID}, {"fout", fout}});
    return;
  }
  log_.Info("opdracht ontvangen",
            {{"id", o.ID}, {"printer", k.Printer}, {"document", k.Document}, {"formaat", k.Formaat}});
  veranderd();
  inRij(ctx, k);
}

}  // namespace kavelo::wachtrij
