// Tasks: work that runs beside other work, joined by its parent.
//
//   kern::Taken taken;
//   taken.Start([&] { loop(ctx); });
//   ...
//   taken.Wacht();    // also done by the destructor
//
// A task ends when its context is cancelled; the group only joins. There
// are no detached threads: whoever starts a task waits for it. A group may
// live for days and start a task per burst of work: a task that has ended
// is joined at the next Start, so finished threads do not pile up. After
// Sluit no task starts any more, so nothing slips in after the last Wacht.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "kern/slot.h"

namespace kavelo::kern {

class Taken {
 public:
  Taken() = default;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken() { Wacht(); }

  // Starts werk on a thread of its own; false (and werk not run) after
  // Sluit. Safe to call from any thread, also from a task of this group.
  // A thread the system refuses is std::system_error, as from std::thread;
  // the group is then as it was. A task has ended once werk has returned
  // and what it captured is destroyed.
  bool Start(std::function<void()> werk) KERN_SLUIT_UIT(mu_);
  // No task starts after this.
  void Sluit() KERN_SLUIT_UIT(mu_);
  // Joins every task started so far, and those they start meanwhile.
  // REQUIRES: not called from a task of this group.
  void Wacht() KERN_SLUIT_UIT(mu_);
  // Tasks started that have not ended yet.
  int Lopend() const KERN_SLUIT_UIT(mu_);

 private:
  mutable Slot mu_;
  bool dicht_ KERN_BEWAAKT_DOOR(mu_) = false;
  std::uint64_t teller_ KERN_BEWAAKT_DOOR(mu_) = 0;
  int lopend_ KERN_BEWAAKT_DOOR(mu_) = 0;                                // started, not ended
  std::map<std::uint64_t, std::jthread> draden_ KERN_BEWAAKT_DOOR(mu_);  // started, not joined
  std::vector<std::uint64_t> klaar_ KERN_BEWAAKT_DOOR(mu_);              // ended, not joined
};

}  // namespace kavelo::kern
