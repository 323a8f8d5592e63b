// The queue's task group: every task the queue starts, joined before Draai
// returns.
//
// A queue runs for days and starts a task for every burst of jobs on a
// printer (its worker) and for every sent job (its follower). A task that
// has ended is joined at the next Start, so finished threads do not pile up
// for the life of the queue; Wacht joins the rest. After Sluit no task is
// started any more, so nothing can slip in after the final Wacht.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "kern/slot.h"

namespace kavelo::wachtrij {

class Taakgroep {
 public:
  Taakgroep() = default;
  Taakgroep(const Taakgroep&) = delete;
  Taakgroep& operator=(const Taakgroep&) = delete;
  ~Taakgroep() { Wacht(); }

  // Starts werk on a thread of its own; false (and werk not run) after
  // Sluit. Safe from any thread, also from a task of this group.
  bool Start(std::function<void()> werk) KERN_SLUIT_UIT(mu_);
  // No task starts after this.
  void Sluit() KERN_SLUIT_UIT(mu_);
  // Joins every task, also those started meanwhile.
  // REQUIRES: not called from a task of this group.
  void Wacht() KERN_SLUIT_UIT(mu_);
  // Tasks started and not yet ended.
  int Lopend() const KERN_SLUIT_UIT(mu_);

 private:
  mutable kern::Slot mu_;
  bool dicht_ KERN_BEWAAKT_DOOR(mu_) = false;
  std::uint64_t teller_ KERN_BEWAAKT_DOOR(mu_) = 0;
  std::map<std::uint64_t, std::jthread> draden_ KERN_BEWAAKT_DOOR(mu_);  // started, not joined
  std::vector<std::uint64_t> klaar_ KERN_BEWAAKT_DOOR(mu_);              // ended, not joined
};

}  // namespace kavelo::wachtrij
