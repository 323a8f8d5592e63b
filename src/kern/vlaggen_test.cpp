/*
 * Feeds word lists to Vlaggen and compares the bound variables, the remaining words and the exact
 * output. Output is caught in a string stream, so the tests also prove that a successful parse
 * prints nothing. Each case builds a new Proef, because parsed values would otherwise carry over
 * to the next.
 */
#include "kern/vlaggen.h"

#include <sstream>

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

struct Proef {
  std::ostringstream uit;
  Vlaggen v{"kavelo"};
  std::string map;
  bool sleutel = false;
  // Starts at 0 so that the 203 expected below can only come from the registration, which stores
  // the default at once.
  int dpi = 0;
  Proef() {
    v.Uitvoer(&uit);
    v.Tekst("map", &map, "", "de map");
    v.Schakelaar("sleutel-in-bestand", &sleutel, false, "sleutel in een bestand");
    v.Getal("dpi", &dpi, 203, "resolutie");
  }
};

TEST(Vlaggen, GoRegels) {
  // Among the cases: a value containing "=", a negative number as the next word, and options after
  // the first plain word, which must stay unparsed.
  struct {
    std::vector<std::string> woorden;
    std::string map;
    bool sleutel;
    int dpi;
    std::vector<std::string> rest;
  } gevallen[] = {
      {{}, "", false, 203, {}},
      {{"--map", "/tmp/x", "versie"}, "/tmp/x", false, 203, {"versie"}},
      {{"-map=/a=b", "-sleutel-in-bestand", "versie", "--dpi", "3"}, "/a=b", true, 203, {"versie", "--dpi", "3"}},
      {{"--sleutel-in-bestand", "false"}, "", true, 203, {"false"}},  // bools take no next word
      {{"--sleutel-in-bestand=false", "--dpi=300"}, "", false, 300, {}},
      {{"-dpi", "-5", "-", "--map", "x"}, "", false, -5, {"-", "--map", "x"}},
      {{"--", "--map", "x"}, "", false, 203, {"--map", "x"}},
      {{"draai", "--map", "x"}, "", false, 203, {"draai", "--map", "x"}},
  };
  for (const auto& g : gevallen) {
    Proef p;
    ASSERT_FALSE(p.v.Ontleed(g.woorden)) << p.uit.str();
    EXPECT_EQ(p.map, g.map);
    EXPECT_EQ(p.sleutel, g.sleutel);
    EXPECT_EQ(p.dpi, g.dpi);
    EXPECT_EQ(p.v.Rest(), g.rest);
    EXPECT_EQ(p.uit.str(), "");
  }
}

TEST(Vlaggen, FoutenTonenMeldingEnGebruik) {
  // An empty melding marks the help cases, where only the usage may appear.
  struct {
    std::vector<std::string> woorden;
    std::string melding;
  } gevallen[] = {
      {{"--onzin"}, "flag provided but not defined: -onzin\n"},
      {{"--map"}, "flag needs an argument: -map\n"},
      {{"-dpi=abc"}, "invalid value \"abc\" for flag -dpi: parse error\n"},
      {{"--sleutel-in-bestand=ja"}, "invalid boolean value \"ja\" for -sleutel-in-bestand: parse error\n"},
      {{"---map"}, "bad flag syntax: ---map\n"},
      {{"-h"}, ""},
      {{"--help"}, ""},
  };
  for (const auto& g : gevallen) {
    Proef p;
    int gebruikt = 0;
    p.v.Gebruik([&] {
      ++gebruikt;
      p.uit << "GEBRUIK\n";
    });
    const Fout f = p.v.Ontleed(g.woorden);
    ASSERT_TRUE(f) << g.woorden[0];
    EXPECT_EQ(f.Is(FoutHulp()), g.melding.empty());
    // The message must come before the usage, and the custom usage must replace the default one.
    EXPECT_EQ(p.uit.str(), g.melding + "GEBRUIK\n");
    EXPECT_EQ(gebruikt, 1);
  }
}

TEST(Vlaggen, StandaardGebruik) {
  Proef p;
  EXPECT_TRUE(p.v.Ontleed({"-x"}));
  // The list is sorted by name, not by order of registration, and shows a default only for dpi, as
  // the others are empty or false.
  EXPECT_EQ(p.uit.str(),
            "flag provided but not defined: -x\n"
            "Usage of kavelo:\n"
            "  -dpi int\n    \tresolutie (default 203)\n"
            "  -map string\n    \tde map\n"
            "  -sleutel-in-bestand\n    \tsleutel in een bestand\n");
}

}  // namespace
}  // namespace kavelo::kern
