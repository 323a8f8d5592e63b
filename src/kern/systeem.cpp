/*
 * Forwards program runs and clock reads to the free functions, through one static object made on
 * first use.
 */
#include "kern/systeem.h"

namespace kavelo::kern {
namespace {

class Echt final : public Systeem {
 public:
  Afloop Voer(const Context& ctx, const Aanroep& aanroep) override { return kern::Voer(ctx, aanroep); }
  Tijd Nu() override { return Tijd::Nu(); }
};

}  // namespace

Systeem& EchtSysteem() {
  static Echt echt;
  return echt;
}

}  // namespace kavelo::kern
