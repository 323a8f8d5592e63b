// Signal queues of capacity one.
//
// Stuur() never blocks: a signal sent while one is pending is dropped, so
// repeated requests ("search now", "something changed") coalesce. Wacht()
// takes the pending signal, waiting for one until the context ends or the
// time runs out. WachtOp() waits for the first of several signals.
//
//   kern::Sein zoek;
//   zoek.Stuur();
//   switch (kern::WachtOp(ctx, 10s, {&zoek, &stop})) { ... }
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <vector>

#include "kern/context.h"
#include "kern/slot.h"

namespace kavelo::kern {

class Sein;

// What WachtOp returned: the index of the signal that was taken, or why
// none was.
struct Gewekt {
  static constexpr int kTijdOm = -1;   // the time ran out
  static constexpr int kContext = -2;  // the context ended
  int index;
  bool TijdOm() const { return index == kTijdOm; }
  bool ContextKlaar() const { return index == kContext; }
};

class Sein {
 public:
  Sein() = default;
  Sein(const Sein&) = delete;
  Sein& operator=(const Sein&) = delete;

  // Sends without waiting; false when a signal was already pending.
  bool Stuur() KERN_SLUIT_UIT(mu_);
  // Takes a pending signal without waiting.
  bool Neem() KERN_SLUIT_UIT(mu_);
  // Waits for a signal; true when one was taken.
  bool Wacht(const Context& ctx, std::optional<Duur> max = std::nullopt);

 private:
  friend Gewekt WachtOp(const Context&, std::optional<Duur>, std::initializer_list<Sein*>);
  struct Wachter;
  void meld(Wachter* w) KERN_SLUIT_UIT(mu_);
  void vergeet(Wachter* w) KERN_SLUIT_UIT(mu_);

  Slot mu_;
  bool vol_ KERN_BEWAAKT_DOOR(mu_) = false;
  std::vector<Wachter*> wachters_ KERN_BEWAAKT_DOOR(mu_);
};

// Waits for the first of several signals (nullptr entries are skipped),
// the end of the context, or max (nullopt: no limit). Takes at most one
// signal: the first one, in list order, that is pending.
Gewekt WachtOp(const Context& ctx, std::optional<Duur> max, std::initializer_list<Sein*> seinen);

}  // namespace kavelo::kern
