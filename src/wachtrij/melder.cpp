// The reporter: tells the shop the state of every job of this link.
//
// It works from the journal alone: a record is due when its state differs
// from what the shop last accepted, or when an unfinished job's state has
// not been repeated for a heartbeat. A pass walks only the records of its
// link that may be due (Openstaand, which the journal keeps as records
// change), so it costs what waits, not the size of the journal. Changes
// anywhere wake it through meldSein_; otherwise it looks at every tick. Its own bookkeeping (what
// the shop accepted or refused, and when) does not wake it, and a report
// the shop refused is tried again at the next tick: a refusal costs one
// request per tick, not a loop.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "motor/fout.h"
#include "wachtrij/regels.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::wachtrij {

void Wachtrij::melder(const kern::Context& ctx) {
  using Klok = kern::Klok;
  const kern::Duur tik = std::max<kern::Duur>(cfg_.Tijden.Melden, std::chrono::milliseconds(1));
  auto volgendeTik = Klok::now() + tik;
  int n = 0;  // failed reports in a row
  // Reports the shop refused, by job key: what was refused and when. The
  // same state goes again only a tick later, however often other jobs wake
  // the reporter meanwhile; a changed state goes at once.
  struct Geweigerd {
    std::string teMelden;
    Klok::time_point op;
  };
  std::map<std::string, Geweigerd> geweigerd;

  for (;;) {
    // A ticker: wake-ups do not move the ticks; a tick missed during a long
    // pass is taken at once, the ones before it are dropped.
    const auto nu = Klok::now();
    const kern::Gewekt g = kern::WachtOp(ctx, volgendeTik > nu ? volgendeTik - nu : kern::Duur::zero(), {&meldSein_});
    if (g.ContextKlaar() || ctx.Klaar()) return;
    if (g.TijdOm()) {
      while (volgendeTik <= Klok::now()) volgendeTik += tik;
    }

    // A refusal older than a tick no longer holds its job back.
    std::erase_if(geweigerd, [&](const auto& paar) { return Klok::now() - paar.second.op >= tik; });

    // Only the link's records that may be due, newest first: the finished
    // and accepted bulk of the journal costs the pass nothing.
    const std::vector<Klus> open = cfg_.Journaal->Openstaand(cfg_.Koppeling);
    houdOnbewaard(open);
    for (const Klus& k : open) {
      if (ctx.Klaar()) return;
      if (k.Koppeling != cfg_.Koppeling || k.Eigen() || k.Gesloten) continue;
      const std::string sleutel = k.Sleutel();
      const std::string t = k.teMelden();
      // The shop has this state; only the journal could not take that in.
      // It is written down now if it can be, and is due again only as a
      // heartbeat, as if it had been written then.
      Klus gezien = k;
      if (const std::optional<Aangenomen> a = onbewaard(sleutel, t)) {
        gezien.Gemeld = t;
        gezien.GemeldOp = a->op;
        bewaarGemeld(k, *a);
      }
      if (!teMeldenNu(gezien, kern::Tijd::Nu(), cfg_.Tijden.Hartslag)) continue;

      if (auto it = geweigerd.find(sleutel); it != geweigerd.end() && it->second.teMelden == t) continue;
      meldingOnderweg(sleutel);
      const kern::Fout fout = cfg_.Motor->MeldStand(ctx, k.ID, k.Stand, k.Melding);
      if (!fout) {
        // What was sent, even if the record changed meanwhile: the next
        // pass then sees the difference and reports again. Only on this
        // job's record: a newer job that re-uses the number has not been
        // reported by this answer. When the shop
        // offered the job once more while this report was on its way, the
        // shop may not have the state after that offer: it stays due. The
        // intake's own write wakes the next pass.
        // Until the journal has it, the reporter keeps in mind what the
        // shop accepted (taken in here, under the job lock, so that a new
        // offer after this write finds it and drops it). It replaces what
        // was kept for the job before: what is kept is always the state
        // the shop accepted last.
        const kern::Tijd op = kern::Tijd::Nu();
        const kern::Uitkomst<bool> b = bijwerkenZelfde(
            k,
            [&](Klus& x) {
              if (opnieuwAangebodenOnderweg()) {
                x.Gemeld.clear();
              } else {
                x.Gemeld = t;
                zetOnbewaard(sleutel, {t, op});
              }
              x.GemeldOp = op;
            },
            Wek::Niet);
        if (b) {
          wisOnbewaard(sleutel, t);
        } else {
          schrijfFout(sleutel, b.error());
        }
        n = 0;
        continue;
      }

      if (weg(fout)) return;
      const motor::Fout* m = motor::AlsFout(fout);
      if (m && (m->AlKlaar() || m->Onbekend())) {
        log_.Info("de motor neemt geen stand meer aan voor deze opdracht", {{"id", k.ID}, {"code", m->Code}});
        werkBijZelfde(
            k,
            [&](Klus& x) {
              x.Gesloten = true;
              x.Gemeld = t;
            },
            Wek::Niet);
        continue;
      }
      if (!motor::Opnieuw(fout)) {
        // Refused for this job only: the jobs behind it still get their turn.
        log_.Fout("stand melden geweigerd", {{"id", k.ID}, {"fout", fout}});
        werkBijZelfde(
            k, [](Klus& x) { x.GemeldOp = kern::Tijd::Nu(); }, Wek::Niet);
        geweigerd[sleutel] = {t, Klok::now()};
        continue;
      }
      if (!ctx.Klaar()) {
        log_.Waarschuw("stand melden lukt nu niet", {{"id", k.ID}, {"fout", fout}});
        slaap(ctx, terugval(cfg_.Tijden.Terugval, n));
        ++n;
      }
      break;  // a temporary failure holds up the whole pass: the rest waits for the next tick or wake-up
    }
  }
}

// Both the intake's offer and the reporter's record of an answer are
// read-modify-writes under klusMu_, so one of them comes first: either the
// offer comes first and the answer sees it here, or the answer comes first
// and the offer empties Gemeld after it. A report that set off after the
// offer needs nothing more.
void Wachtrij::meldingOnderweg(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  onderweg_ = sleutel;
  onderwegAangeboden_ = false;
}

bool Wachtrij::opnieuwAangebodenOnderweg() {
  kern::OpSlot vast(mu_);
  const bool aangeboden = onderwegAangeboden_;
  onderweg_.clear();
  onderwegAangeboden_ = false;
  return aangeboden;
}

void Wachtrij::opnieuwAangeboden(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  if (sleutel == onderweg_) onderwegAangeboden_ = true;
  onbewaard_.erase(sleutel);
}

std::optional<Wachtrij::Aangenomen> Wachtrij::onbewaard(const std::string& sleutel, const std::string& t) const {
  kern::OpSlot vast(mu_);
  auto it = onbewaard_.find(sleutel);
  if (it == onbewaard_.end() || it->second.teMelden != t) return std::nullopt;
  return it->second;
}

void Wachtrij::zetOnbewaard(const std::string& sleutel, Aangenomen a) {
  kern::OpSlot vast(mu_);
  onbewaard_[sleutel] = std::move(a);
}

void Wachtrij::wisOnbewaard(const std::string& sleutel, const std::string& t) {
  kern::OpSlot vast(mu_);
  if (auto it = onbewaard_.find(sleutel); it != onbewaard_.end() && it->second.teMelden == t) onbewaard_.erase(it);
}

void Wachtrij::houdOnbewaard(const std::vector<Klus>& open) {
  kern::OpSlot vast(mu_);
  if (onbewaard_.empty()) return;
  std::set<std::string> sleutels;
  for (const Klus& k : open) sleutels.insert(k.Sleutel());
  std::erase_if(onbewaard_, [&](const auto& paar) { return !sleutels.contains(paar.first); });
}

void Wachtrij::bewaarGemeld(const Klus& k, const Aangenomen& a) {
  const std::string sleutel = k.Sleutel();
  const kern::Uitkomst<bool> b = bijwerkenZelfde(
      k,
      [&](Klus& x) {
        if (!onbewaard(sleutel, a.teMelden)) return;  // offered again meanwhile: it is to go once more
        x.Gemeld = a.teMelden;
        x.GemeldOp = a.op;
      },
      Wek::Niet);
  if (!b) {
    schrijfFout(sleutel, b.error());
    return;
  }
  wisOnbewaard(sleutel, a.teMelden);
}

}  // namespace kavelo::wachtrij
