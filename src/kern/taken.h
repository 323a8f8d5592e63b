// Tasks: work that runs beside other work, joined by its parent.
//
//   kern::Taken taken;
//   taken.Start([&] { loop(ctx); });
//   ...
//   taken.Wacht();    // also done by the destructor
//
// A task ends when its context is cancelled; the group only joins. There
// are no detached threads: whoever starts a task waits for it.
#pragma once

#include <functional>
#include <list>
#include <thread>

#include "kern/slot.h"

namespace kavelo::kern {

class Taken {
 public:
  Taken() = default;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  ~Taken() { Wacht(); }

  // Starts werk on a thread of its own. Safe to call from any thread,
  // also from a task of this group.
  void Start(std::function<void()> werk) KERN_SLUIT_UIT(mu_) {
    OpSlot vast(mu_);
    draden_.emplace_back(std::move(werk));
  }

  // Joins every task started so far, and those they start meanwhile.
  // REQUIRES: not called from a task of this group.
  void Wacht() KERN_SLUIT_UIT(mu_) {
    for (;;) {
      std::list<std::jthread> klaar;
      {
        OpSlot vast(mu_);
        if (draden_.empty()) return;
        klaar.swap(draden_);
      }
      for (auto& d : klaar) d.join();
    }
  }

 private:
  Slot mu_;
  std::list<std::jthread> draden_ KERN_BEWAAKT_DOOR(mu_);
};

}  // namespace kavelo::kern
