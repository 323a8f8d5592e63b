// opnieuwStarten replaces the process by the program file with the same
// words and environment (the child finds its folder by a variable only
// after the exec). The test binary runs itself as the child: the
// first run execs again, the second writes what it got and ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/kavelo/achtergrond.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::app {
namespace {

// Run only as the child of DezelfdeWoordenEnOmgeving.
TEST(Herstart, DISABLED_Kind) {
  const char* map = std::getenv("KAVELO_HERSTART_MAP");
  ASSERT_NE(map, nullptr);
  const std::string teller = std::string(map) + "/teller";
  auto oud = kern::LeesBestand(teller, 64);
  const int n = oud ? std::stoi(*oud) : 0;
  std::ofstream(teller) << n + 1;
  if (n == 0) {
    kern::Fout f = opnieuwStarten(programma(""));
    FAIL() << "opnieuwStarten keerde terug: " << f.Tekst();
  }
  auto regel = kern::LeesBestand("/proc/self/cmdline", 1 << 16);
  ASSERT_TRUE(regel);
  std::ofstream(std::string(map) + "/woorden") << *regel;
}

TEST(Herstart, DezelfdeWoordenEnOmgeving) {
  const proefhulp::TijdelijkeMap tijdelijk("herstart");
  const std::string map = tijdelijk.Pad();
  const std::string prog = programma("");
  kern::Aanroep op{.argv = {prog, "--gtest_also_run_disabled_tests", "--gtest_filter=Herstart.DISABLED_Kind"}};
  op.omgeving = {"KAVELO_HERSTART_MAP=" + map};
  op.limiet = std::chrono::seconds(30);
  kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  EXPECT_FALSE(a.fout) << a.uit << a.fout_tekst;
  EXPECT_EQ(kern::LeesBestand(map + "/teller", 64).value_or(""), "2");
  EXPECT_EQ(kern::LeesBestand(map + "/woorden", 1 << 16).value_or(""),
            prog + '\0' + "--gtest_also_run_disabled_tests" + '\0' + "--gtest_filter=Herstart.DISABLED_Kind" + '\0');
}

}  // namespace
}  // namespace kavelo::app
