// The process runner and the wall clock behind one small interface, so that
// code which runs outside programs (systemctl, secret-tool, lpstat, lpadmin)
// or reads the time can be tested with a substitute, without symbol tricks.
//
// Code that needs them takes a kern::Systeem& (default kern::EchtSysteem())
// and calls it instead of kern::Voer and kern::Tijd::Nu. A test derives
// from kern::SysteemDoor and overrides only what it fakes; the rest goes on
// to the system it wraps:
//
//   class VasteKlok : public kern::SysteemDoor {
//    public:
//     kern::Tijd Nu() override { return kern::Tijd::VanUnix(1'800'000'000); }
//   };
//   VasteKlok sys;
//   Planner p(sys);        // runs real programs, sees a fixed time
#pragma once

#include "kern/context.h"
#include "kern/proces.h"
#include "kern/tijd.h"

namespace kavelo::kern {

class Systeem {
 public:
  virtual ~Systeem() = default;

  // Runs a program as kern::Voer does.
  virtual Afloop Voer(const Context& ctx, const Aanroep& aanroep) = 0;
  // The wall-clock time now, in the computer's local zone.
  virtual Tijd Nu() = 0;
};

// The real system: kern::Voer and kern::Tijd::Nu. It keeps no state, so one
// shared instance serves every thread.
Systeem& EchtSysteem();

// Passes every call on to another system (by default the real one).
// Derive from it and override only what a test changes.
class SysteemDoor : public Systeem {
 public:
  explicit SysteemDoor(Systeem& doel = EchtSysteem()) : doel_(doel) {}

  Afloop Voer(const Context& ctx, const Aanroep& aanroep) override { return doel_.Voer(ctx, aanroep); }
  Tijd Nu() override { return doel_.Nu(); }

  Systeem& Doel() const { return doel_; }

 private:
  Systeem& doel_;
};

}  // namespace kavelo::kern
