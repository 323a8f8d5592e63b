// Following a job on a Zebra or Brother label printer by asking the printer
// what it still has to print.
#include "brother/brother.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"
#include "zebra/zebra.h"

namespace kavelo::printen {

Gevolgd zebraGevolgd(const zebra::ZebraStand& z) {
  // A format still coming in is not among the formats in the buffer yet; it
  // may be the job handed over, taken whole but not yet read to its end.
  if (z.FormatenInBuffer == 0 && !z.HalfFormaat && z.LabelsOver.value_or(0) == 0) return {"geprint", ""};
  if (z.KopOpen || z.PapierOp || z.LintOp || z.Pauze) return {"wacht", zebraReden(z)};
  return {"bezig", ""};
}

namespace {

// True when the status holds an error: a bit other than those that say it
// is busy, whether or not it has a text of its own (the cancel key, a fan
// fault have none), or the notification that an error occurred.
bool metFout(const brother::Stand& b) {
  return (b.Fout1 & ~0x10) != 0 || (b.Fout2 & ~0x06) != 0 || b.StatusSoort == brother::kFoutGemeld;
}

}  // namespace

Gevolgd brotherGevolgd(const brother::Stand& b) {
  if (b.StatusSoort == brother::kPrintenKlaar) return {"geprint", ""};
  const std::string probleem = b.Probleem();
  if (!probleem.empty() && !b.AlleenBezig()) return {"wacht", probleem};
  if (b.Fase == brother::kFaseWacht && probleem.empty() && !metFout(b)) return {"geprint", ""};
  return {"bezig", ""};
}

bool brotherKlaarGemeld(std::string_view terug) {
  bool klaar = false;
  for (const brother::Stand& b : brotherStanden(terug)) {
    if (b.StatusSoort == brother::kPrintenKlaar) {
      klaar = true;
    } else if (metFout(b)) {
      klaar = false;  // a label printed, then the next one met an error
    }
  }
  return klaar;
}

std::vector<brother::Stand> brotherStanden(std::string_view terug) {
  std::vector<brother::Stand> uit;
  for (std::size_t i = 0; i + 32 <= terug.size();) {
    if (auto b = brother::Lees(terug.substr(i, 32))) {
      uit.push_back(*b);
      i += 32;
    } else {
      ++i;
    }
  }
  return uit;
}

kern::Uitkomst<Gevolgd> Stuurder::volgPrinter(const kern::Context& ctx, const Verzonden& verzonden) {
  // Test mode's limit may have come since the hand-over (a restart in
  // test mode): then the printer is not asked, and the look fails.
  if (kern::Fout f = Grens.Adres(verzonden.Socket)) return kern::Mis(f);
  const auto aankomst = std::chrono::steady_clock::now();
  const std::shared_ptr<kern::Slot> poort = poortSlot(verzonden.Socket);
  kern::OpSlot poortVast(*poort);
  const auto nu = std::chrono::steady_clock::now();
  {
    kern::OpSlot m(mu_);
    const Poort& p = poorten_[verzonden.Socket];
    // It said it had nothing left after this job was handed over (or, for a
    // job whose number is not known, after everything handed over there):
    // the job came out then.
    if (p.leegNa && *p.leegNa >= (verzonden.Overdracht != 0 ? verzonden.Overdracht : p.overdrachten)) {
      return Gevolgd{"geprint", ""};
    }
    if (p.laatste && p.laatsteNa == p.overdrachten) {
      // An answer, or the silence, that came while this look waited for the
      // port is as new as what it would get itself: the followers queued
      // behind a printer slow to answer (each question holds the port) take
      // it instead of asking once each. A later look shares only an answer,
      // for a moment: a failure is asked again.
      if (aankomst < p.laatsteOp) return *p.laatste;
      if (*p.laatste && nu - p.laatsteOp < Limieten.Gedeeld) return *p.laatste;
    }
  }
  kern::Uitkomst<Gevolgd> g;
  if (verzonden.Taal == "zpl") {
    if (auto z = zebra::Vraag(ctx, verzonden.Socket, Limieten.ZebraStatus)) {
      g = zebraGevolgd(*z);
    } else {
      g = kern::Mis(z.error());
    }
  } else if (auto b = brother::VraagStand(ctx, verzonden.Socket, Limieten.BrotherStatus)) {
    g = brotherGevolgd(*b);
  } else {
    g = kern::Mis(b.error());
  }
  // A look cut short by this caller's own end says nothing of the printer.
  if (!g && ctx.Klaar()) return g;
  kern::OpSlot m(mu_);
  // No hand-over there can have ended meanwhile: they hold the port's lock.
  Poort& p = poorten_[verzonden.Socket];
  p.laatste = g;
  p.laatsteOp = std::chrono::steady_clock::now();  // shared from when it came, not from when it was asked
  p.laatsteNa = p.overdrachten;
  if (g && g->Stand == "geprint") p.leegNa = p.overdrachten;
  return g;
}

}  // namespace kavelo::printen
