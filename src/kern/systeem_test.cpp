/*
 * Checks the real system and the forwarding base class that fakes derive from. The first test runs
 * a shell and compares clock readings; the others replace one method at a time and confirm that
 * the rest still reaches the wrapped system.
 */
#include "kern/systeem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelo::kern {
namespace {

TEST(Systeem, EchtVoertUitEnKentDeTijd) {
  Systeem& s = EchtSysteem();
  const Tijd voor = Tijd::Nu();
  const Afloop a = s.Voer(Context::Achtergrond(), Aanroep{.argv = {"sh", "-c", "echo hallo; exit 4"}});
  EXPECT_EQ(a.uit, "hallo\n");
  EXPECT_EQ(a.status, 4);
  EXPECT_EQ(a.fout.Tekst(), "exit status 4");
  const Tijd nu = s.Nu();
  EXPECT_GE(nu, voor);
  // The clock moves while sh runs, so the reading is bounded, not compared with a fixed value.
  EXPECT_LT(nu - voor, std::chrono::minutes(1));
  EXPECT_EQ(&s, &EchtSysteem());
}

// A test overrides only the clock; programs still run for real.
TEST(Systeem, DoorVervangtAlleenWatIsOverschreven) {
  class VasteKlok : public SysteemDoor {
   public:
    Tijd Nu() override { return Tijd::VanUnix(1'800'000'000); }
  };
  VasteKlok klok;
  // Called through the base reference, as code that takes a Systeem& would do.
  Systeem& s = klok;
  EXPECT_EQ(s.Nu().Unix(), 1'800'000'000);
  EXPECT_EQ(s.Voer(Context::Achtergrond(), Aanroep{.argv = {"echo", "echt"}}).uit, "echt\n");
}

// A recording fake of one program, wrapped around a fixed clock: a test
// layers fakes without touching the real system.
TEST(Systeem, DoorStapeltOpEenAnderSysteem) {
  class VasteKlok : public SysteemDoor {
   public:
    Tijd Nu() override { return Tijd::VanUnix(42); }
  };
  class Opnemer : public SysteemDoor {
   public:
    using SysteemDoor::SysteemDoor;
    Afloop Voer(const Context&, const Aanroep& a) override {
      // Only the arguments are recorded; no process starts, so the systemctl call below changes
      // nothing.
      gezien.push_back(a.argv);
      Afloop uit;
      uit.status = 0;
      uit.uit = "nep\n";
      return uit;
    }
    std::vector<std::vector<std::string>> gezien;
  };
  VasteKlok klok;
  Opnemer nep(klok);
  const Afloop a = nep.Voer(Context::Achtergrond(), Aanroep{.argv = {"systemctl", "--user", "start", "x"}});
  EXPECT_EQ(a.uit, "nep\n");
  ASSERT_EQ(nep.gezien.size(), 1u);
  EXPECT_EQ(nep.gezien[0][0], "systemctl");
  // Opnemer leaves Nu alone, so the call passes through doel_ to klok and gives 42.
  EXPECT_EQ(nep.Nu().Unix(), 42);
  EXPECT_EQ(&nep.Doel(), &klok);
}

}  // namespace
}  // namespace kavelo::kern
