// Reading the keys of the paired shops, at the start and again while the
// keyring will not give them.
//
// Only a key that is truly absent means pairing again. A locked keyring
// keeps the pairing: the shop is shown as "sleutelhanger_op_slot" (ranked
// like "verbinden"), nothing is saved, and the key is read again every
// SleutelOpnieuw until the user has unlocked it; then its loop starts as
// at any start. A keyring that cannot be reached at all (no session bus
// yet) is tried again the same way and shown as no connection, with a
// sentence of its own; why is in the log.
#include <chrono>

#include "dienst/dienst.h"
#include "kluis/kluis.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kOpSlot = "De sleutelhanger is op slot. Ontgrendel hem om te printen.";
// The keyring's own words (GLib's and D-Bus's, in English) go to the log.
constexpr std::string_view kOnbereikbaar =
    "De sleutel van deze winkel is nu niet te lezen: de sleutelhanger is niet bereikbaar.";

// The keyring asks the user to unlock it at the start and then at most
// this often: a prompt every half minute that someone dismissed would be
// a nag, and reading without one still sees an unlock made elsewhere.
constexpr kern::Duur kVraagOpnieuw = 5min;

}  // namespace

void Dienst::sleutels(const kern::Context& ctx) {
  std::optional<kern::Tijdstip> gevraagd;  // the last round that could ask the user
  for (;;) {
    const bool vragen = !gevraagd || kern::Klok::now() - *gevraagd >= kVraagOpnieuw;
    if (leesSleutels(ctx, vragen) && vragen) gevraagd = kern::Klok::now();
    bool wachtend = false;
    {
      kern::OpSlot vast(mu_);
      wachtend = !wachtOpSleutel_.empty();
    }
    const std::optional<kern::Duur> max = wachtend ? std::optional<kern::Duur>(opties_.SleutelOpnieuw) : std::nullopt;
    if (kern::WachtOp(ctx, max, {&sleutelSein_}).ContextKlaar()) return;
  }
}

bool Dienst::leesSleutels(const kern::Context& ctx, bool vragen) {
  std::vector<instelling::Winkel> teLezen;
  {
    kern::OpSlot vast(mu_);
    for (auto it = wachtOpSleutel_.begin(); it != wachtOpSleutel_.end();) {
      auto w = inst_.Winkel(it->first);
      if (!w || !w->Actief() || lussen_.contains(it->first)) {
        it = wachtOpSleutel_.erase(it);
        continue;
      }
      teLezen.push_back(*w);
      ++it;
    }
  }
  bool opSlot = false;
  for (const instelling::Winkel& w : teLezen) {
    if (ctx.Klaar()) break;
    // One prompt per round: the shops' items are in one keyring.
    auto kluis = kluis::KluisVoor(
        m_, w.Nummer, {.Ctx = ctx, .Vragen = vragen && !opSlot ? std::nullopt : std::optional<bool>(false)});
    auto sleutel = kluis->Lees();
    // Still this pairing, still waiting: not unpaired or started meanwhile.
    auto nogDeze = [&]() KERN_VEREIST(mu_) {
      auto nu = inst_.Winkel(w.Nummer);
      return wachtOpSleutel_.contains(w.Nummer) && nu && nu->Actief() && koppeling(*nu) == koppeling(w);
    };
    if (sleutel) {
      kern::OpSlot vast(mu_);
      if (!nogDeze()) continue;
      wachtOpSleutel_.erase(w.Nummer);
      startLus(*sleutel, w);
      continue;
    }
    if (sleutel.error().Is(kluis::FoutGeenSleutel())) {
      log_.Fout("de sleutel is niet te lezen; opnieuw koppelen",
                {{"winkel", w.Adres}, {"plek", kluis->Plek()}, {"fout", sleutel.error()}});
      {
        kern::OpSlot vast(mu_);
        if (!nogDeze()) continue;
        wachtOpSleutel_.erase(w.Nummer);
      }
      koppelingWeg(w.Nummer, nullptr, {});
      continue;
    }
    // Locked, or the keyring not there: the pairing stays as it is.
    const bool slot = sleutel.error().Is(kluis::FoutOpSlot());
    opSlot = opSlot || slot;
    // The window gets a sentence; the keyring's own words go to the log.
    Wachtend nieuw{.stand = slot ? "sleutelhanger_op_slot" : "geen",
                   .tekst = std::string(slot ? kOpSlot : kOnbereikbaar),
                   .detail = sleutel.error().Tekst()};
    bool anders = false;
    {
      kern::OpSlot vast(mu_);
      if (!nogDeze()) continue;
      Wachtend& oud = wachtOpSleutel_[w.Nummer];
      anders = oud.stand != nieuw.stand || oud.tekst != nieuw.tekst || oud.detail != nieuw.detail;
      oud = nieuw;
      if (anders) veranderdLocked();
    }
    // Once per change, not every round.
    if (anders) {
      log_.Waarschuw(
          slot ? "de sleutelhanger is op slot; later opnieuw" : "de sleutel is nu niet te lezen; later opnieuw",
          {{"winkel", w.Adres}, {"plek", kluis->Plek()}, {"fout", sleutel.error()}});
    }
  }
  return opSlot;
}

}  // namespace kavelo::dienst
