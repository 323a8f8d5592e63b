// The loader's test module: one object with state and a virtual call back.
#include "kern/proef/proefmoduul.h"
#include "kern/moduul.h"

namespace kavelo::kern {
namespace {

class Groeter final : public Proef {
 public:
  explicit Groeter(std::string voorvoegsel) : voorvoegsel_(std::move(voorvoegsel)) {}
  std::string Groet(const std::string& wie) const override { return voorvoegsel_ + ", " + wie; }

 private:
  const std::string voorvoegsel_;
};

}  // namespace
}  // namespace kavelo::kern

KERN_MODUUL_UIT const int kavelo_moduul_versie = kavelo::kern::kProefVersie;

KERN_MODUUL_UIT kavelo::kern::Proef* kavelo_maak_proef(const char* voorvoegsel) {
  return new kavelo::kern::Groeter(voorvoegsel);
}
