#include "wachtrij/taakgroep.h"

#include <list>

namespace kavelo::wachtrij {

bool Taakgroep::Start(std::function<void()> werk) {
  std::list<std::jthread> oogst;
  {
    kern::OpSlot vast(mu_);
    if (dicht_) return false;
    // Threads that reported their end are done with their work; joining
    // them is quick, but happens outside the lock.
    for (std::uint64_t nr : klaar_) {
      if (auto it = draden_.find(nr); it != draden_.end()) {
        oogst.push_back(std::move(it->second));
        draden_.erase(it);
      }
    }
    klaar_.clear();
    const std::uint64_t nr = ++teller_;
    // The thread reports its end under mu_, which this Start holds until
    // the thread is in draden_, so the report always finds it there.
    draden_.emplace(nr, std::jthread([this, nr, werk = std::move(werk)] {
                      werk();
                      kern::OpSlot v(mu_);
                      klaar_.push_back(nr);
                    }));
  }
  for (auto& t : oogst) t.join();
  return true;
}

void Taakgroep::Sluit() {
  kern::OpSlot vast(mu_);
  dicht_ = true;
}

void Taakgroep::Wacht() {
  for (;;) {
    std::map<std::uint64_t, std::jthread> alle;
    {
      kern::OpSlot vast(mu_);
      if (draden_.empty()) {
        klaar_.clear();
        return;
      }
      alle.swap(draden_);
    }
    for (auto& [nr, t] : alle) t.join();
  }
}

int Taakgroep::Lopend() const {
  kern::OpSlot vast(mu_);
  int n = static_cast<int>(draden_.size());
  for (std::uint64_t nr : klaar_) n -= static_cast<int>(draden_.count(nr));
  return n;
}

}  // namespace kavelo::wachtrij
