// The shop API client as the queue's Motor.
//
// The queue only needs three calls of the client; this adapter hands them
// through unchanged, so that the queue runs against a real shop here and
// against any other Motor in tests.
#pragma once

#include <memory>

#include "motor/motor.h"
#include "wachtrij/koppelvlak.h"

namespace kavelo::wachtrij {

class KlantMotor final : public Motor {
 public:
  // REQUIRES: klant is not null.
  explicit KlantMotor(std::shared_ptr<const motor::Client> klant) : klant_(std::move(klant)) {}

  kern::Uitkomst<std::vector<motor::Opdracht>> Opdrachten(const kern::Context& ctx, int wacht) override;
  kern::Uitkomst<std::string> Inhoud(const kern::Context& ctx, std::int64_t nummer, std::int64_t max) override;
  kern::Fout MeldStand(const kern::Context& ctx, std::int64_t nummer, std::string_view stand,
                       std::string_view melding) override;

 private:
  const std::shared_ptr<const motor::Client> klant_;
};

}  // namespace kavelo::wachtrij
