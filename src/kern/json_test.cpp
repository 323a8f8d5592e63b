#include "kern/json.h"

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

TEST(Json, VolgordeBlijftEnFoutenZijnWaarden) {
  Json j;
  j["zeta"] = 1;
  j["alfa"] = "<&>";
  EXPECT_EQ(SchrijfJson(j), R"({"zeta":1,"alfa":"<&>"})");
  auto kapot = LeesJson("{kapot");
  ASSERT_FALSE(kapot);
  EXPECT_EQ(kapot.error().Tekst().rfind("parse error at line 1, column 2", 0), 0u) << kapot.error().Tekst();
  auto getallen = LeesJson(R"({"groot":4294967296,"neg":-1,"half":1.5,"ok":42})");
  ASSERT_TRUE(getallen);
  int i = 0;
  unsigned u = 0;
  EXPECT_TRUE(VeldUit(*getallen, "groot", i));
  EXPECT_TRUE(VeldUit(*getallen, "neg", u));
  EXPECT_TRUE(VeldUit(*getallen, "half", i));
  EXPECT_FALSE(VeldUit(*getallen, "ok", i));
  EXPECT_EQ(i, 42);
  auto o = LeesJson(R"({"n":"tekst","t":"2026-12-06T15:25:00Z","x":1})");
  ASSERT_TRUE(o);
  int n = 7;
  EXPECT_EQ(VeldUit(*o, "n", n).Tekst(), "veld n heeft een ongeldig type");
  EXPECT_EQ(n, 7);
  int ontbreekt = 5;
  EXPECT_FALSE(VeldUit(*o, "weg", ontbreekt));
  EXPECT_EQ(ontbreekt, 5);
  Tijd t;
  EXPECT_FALSE(TijdUit(*o, "t", t));
  EXPECT_EQ(t.RFC3339(), "2026-12-06T15:25:00Z");
  EXPECT_TRUE(TijdUit(*o, "n", t));
}

}  // namespace
}  // namespace kavelo::kern
