#include "menubalk/statusitem.h"

namespace kavelo::menubalk {

void ZonderIcoon::Draai(const std::function<void()>& klaar) {
  klaar();
  kern::OpSlot vast(mu_);
  wp_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return gestopt_; });
}

void ZonderIcoon::Stop() {
  kern::OpSlot vast(mu_);
  gestopt_ = true;
  wp_.SeinAlle();
}

Statusitem::Id ZonderIcoon::Voeg(const std::string&) {
  klik_.emplace_back();
  return static_cast<Id>(klik_.size() - 1);
}

}  // namespace kavelo::menubalk
