#include "kern/fout.h"

#include <ostream>

namespace kavelo::kern {

struct Fout::Kern {
  std::string tekst;
  Fout oorzaak;
  std::shared_ptr<const FoutSoort> soort;
};

Fout Fout::Nieuw(std::string tekst) {
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), {}, nullptr}));
}

Fout Fout::Wikkel(std::string_view voorvoegsel, const Fout& oorzaak) {
  std::string tekst(voorvoegsel);
  if (oorzaak) tekst += ": " + oorzaak.Tekst();
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), oorzaak, nullptr}));
}

Fout Fout::Omhul(std::string tekst, const Fout& oorzaak) {
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), oorzaak, nullptr}));
}

Fout Fout::maakSoort(std::shared_ptr<const FoutSoort> s, const Fout& oorzaak) {
  std::string tekst = s->Tekst();
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), oorzaak, std::move(s)}));
}

const std::string& Fout::Tekst() const {
  static const std::string leeg;
  return kern_ ? kern_->tekst : leeg;
}

Fout Fout::Oorzaak() const { return kern_ ? kern_->oorzaak : Fout(); }

bool Fout::Is(const Fout& doel) const {
  if (!doel) return !*this;
  for (const Kern* k = kern_.get(); k; k = k->oorzaak.kern_.get()) {
    if (k == doel.kern_.get()) return true;
  }
  return false;
}

const FoutSoort* Fout::soort() const { return kern_ ? kern_->soort.get() : nullptr; }

std::ostream& operator<<(std::ostream& uit, const Fout& f) { return uit << f.Tekst(); }

}  // namespace kavelo::kern
