// Aligned columns: as wide as the widest cell plus two, counted in characters.
#include <sstream>

#include <gtest/gtest.h>

#include "app/kavelo/uitlijnen.h"

namespace kavelo::app {
namespace {

std::string uitgelijnd(std::string_view tekst) {
  Uitlijner u;
  u.Voeg(tekst);
  std::ostringstream uit;
  u.Schrijf(uit);
  return uit.str();
}

TEST(Uitlijner, Kolommen) {
  EXPECT_EQ(uitgelijnd("A\tBB\tC\nlang\tx\tzonder rand\n"),
            "A     BB  C\n"
            "lang  x   zonder rand\n");
  EXPECT_EQ(uitgelijnd("Labels 102 × 152 mm\tx\nab\ty\n"),
            "Labels 102 × 152 mm  x\n"
            "ab                   y\n")
      << "× counts as one place";
  EXPECT_EQ(uitgelijnd("a\tb\n\ncc\td\n"), "a  b\n\ncc  d\n") << "an empty line ends the column";
  EXPECT_EQ(uitgelijnd("geen tabs\n"), "geen tabs\n");
  EXPECT_EQ(uitgelijnd(""), "");
}

}  // namespace
}  // namespace kavelo::app
