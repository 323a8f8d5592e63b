/*
 * Keeps one pending flag per signal and lets a thread sleep on several signals at once. WachtOp
 * registers one waiter on its own stack with each signal; Stuur sets the flag and wakes the
 * waiters, which then compete for it through Neem. Locks nest from a signal's mu_ to the waiter's
 * mu, never the other way.
 */
#include "kern/sein.h"

#include <algorithm>
#include <utility>

namespace kavelo::kern {

struct Sein::Wachter {
  Slot mu;
  Wachtpunt cv;
  bool gewekt KERN_BEWAAKT_DOOR(mu) = false;

  void wek() KERN_SLUIT_UIT(mu) {
    {
      OpSlot vast(mu);
      gewekt = true;
    }
    cv.SeinAlle();
  }
};

bool Sein::Stuur() {
  OpSlot vast(mu_);
  if (vol_) return false;
  vol_ = true;
  // Wake under the lock: a waiter unregisters under it before it goes.
  for (Wachter* w : wachters_) w->wek();
  return true;
}

bool Sein::Neem() {
  OpSlot vast(mu_);
  return std::exchange(vol_, false);
}

void Sein::meld(Wachter* w) {
  OpSlot vast(mu_);
  wachters_.push_back(w);
  // A signal sent between WachtOp's first neem and this registration would otherwise wake nobody.
  if (vol_) w->wek();
}

void Sein::vergeet(Wachter* w) {
  OpSlot vast(mu_);
  std::erase(wachters_, w);
}

bool Sein::Wacht(const Context& ctx, std::optional<Duur> max) {
  return WachtOp(ctx, max, {this}).index == 0;
}

Gewekt WachtOp(const Context& ctx, std::optional<Duur> max, std::initializer_list<Sein*> seinen) {
  auto neem = [&]() -> int {
    int i = 0;
    for (Sein* s : seinen) {
      if (s && s->Neem()) return i;
      ++i;
    }
    return -1;
  };
  if (int i = neem(); i >= 0) return {i};
  if (ctx.Klaar()) return {Gewekt::kContext};

  std::optional<Tijdstip> tot;
  if (max) tot = Klok::now() + *max;
  Sein::Wachter w;
  for (Sein* s : seinen) {
    if (s) s->meld(&w);
  }
  Haak haak = ctx.BijEinde([&w] { w.wek(); });
  Gewekt uit{Gewekt::kTijdOm};
  for (;;) {
    {
      OpSlot vast(w.mu);
      auto klaar = [&]() KERN_VEREIST(w.mu) { return w.gewekt; };
      if (tot) {
        w.cv.WachtTot(vast, *tot, klaar);
      } else {
        w.cv.Wacht(vast, klaar);
      }
      // Cleared before neem looks: a Stuur after this point sets it again, so no wake-up is lost.
      w.gewekt = false;
    }
    if (int i = neem(); i >= 0) {
      uit = {i};
      break;
    }
    if (ctx.Klaar()) {
      uit = {Gewekt::kContext};
      break;
    }
    if (tot && Klok::now() >= *tot) break;
  }
  // The hook and the signals point at w, which dies on return.
  haak = Haak();
  for (Sein* s : seinen) {
    if (s) s->vergeet(&w);
  }
  return uit;
}

}  // namespace kavelo::kern
