#include "kern/taken.h"

namespace kavelo::kern {

bool Taken::Start(std::function<void()> werk) {
  std::vector<std::jthread> oud;
  {
    OpSlot vast(mu_);
    if (dicht_) return false;
    // Threads that have ended are joined outside the lock below.
    for (std::uint64_t id : klaar_) {
      auto it = draden_.find(id);
      if (it != draden_.end()) {
        oud.push_back(std::move(it->second));
        draden_.erase(it);
      }
    }
    klaar_.clear();
    const std::uint64_t id = ++teller_;
    // The place first: a thread that had started could not be given up
    // here without joining it under the lock it ends with.
    const auto plek = draden_.try_emplace(id).first;
    ++lopend_;
    try {
      plek->second = std::jthread([this, id, werk = std::move(werk)]() mutable {
        werk();
        // What the work holds goes before the task counts as ended: once
        // it is in klaar_, a Start elsewhere may join it instead of Wacht.
        werk = nullptr;
        OpSlot eind(mu_);
        klaar_.push_back(id);
        --lopend_;
      });
    } catch (...) {
      // The system gave no thread: nothing started, nothing counted.
      --lopend_;
      draden_.erase(plek);
      throw;
    }
  }
  for (auto& d : oud) d.join();
  return true;
}

void Taken::Sluit() {
  OpSlot vast(mu_);
  dicht_ = true;
}

void Taken::Wacht() {
  for (;;) {
    std::map<std::uint64_t, std::jthread> alle;
    {
      OpSlot vast(mu_);
      if (draden_.empty()) {
        klaar_.clear();
        return;
      }
      alle.swap(draden_);
    }
    for (auto& [id, d] : alle) d.join();
  }
}

int Taken::Lopend() const {
  OpSlot vast(mu_);
  // Not draden_.size() - klaar_.size(): while Wacht joins, draden_ is
  // empty and the tasks that end meanwhile still land in klaar_.
  return lopend_;
}

}  // namespace kavelo::kern
