/*
 * Hands each of the queue's shop calls to the client in klant_ with arguments and answer
 * unchanged, errors included, so retrying and sorting of failures are left to the caller.
 */
#include "wachtrij/klantmotor.h"

namespace kavelo::wachtrij {

kern::Uitkomst<std::vector<motor::Opdracht>> KlantMotor::Opdrachten(const kern::Context& ctx, int wacht) {
  return klant_->Opdrachten(ctx, wacht);
}

kern::Uitkomst<std::string> KlantMotor::Inhoud(const kern::Context& ctx, std::int64_t nummer, std::int64_t max) {
  return klant_->Inhoud(ctx, nummer, max);
}

kern::Fout KlantMotor::MeldStand(const kern::Context& ctx, std::int64_t nummer, std::string_view stand,
                                 std::string_view melding) {
  return klant_->MeldStand(ctx, nummer, stand, melding);
}

}  // namespace kavelo::wachtrij
