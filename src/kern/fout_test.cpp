/*
 * Checks error chains by what a caller sees of them: the joined text, causes found by identity, a
 * typed value found below a wrapper, and the two sides of an Uitkomst.
 */
#include "kern/fout.h"

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

struct Winkelfout : FoutSoort {
  int status = 0;
  std::string Tekst() const override { return "winkel gaf " + std::to_string(status); }
};

TEST(Fout, LeegIsGeenFout) {
  Fout f;
  EXPECT_FALSE(f);
  EXPECT_EQ(f.Tekst(), "");
  EXPECT_FALSE(f.Is(Fout::Nieuw("x")));
}

TEST(Fout, WikkelenMaaktKetenEnTekst) {
  const Fout grond = Fout::Nieuw("de map is weg");
  const Fout f = Fout::Wikkel("laden", Fout::Wikkel("lezen", grond));
  EXPECT_EQ(f.Tekst(), "laden: lezen: de map is weg");
  EXPECT_TRUE(f.Is(grond));
  EXPECT_FALSE(f.Is(Fout::Nieuw("de map is weg"))) << "identity, not text";
  EXPECT_EQ(fmt::format("{}", f), f.Tekst());
  // The cause stays findable although none of its words are in the text.
  const Fout omhuld = Fout::Omhul("eigen woorden", grond);
  EXPECT_EQ(omhuld.Tekst(), "eigen woorden");
  EXPECT_TRUE(omhuld.Is(grond));
}

TEST(Fout, GetypeerdeFoutVindbaarInKeten) {
  Winkelfout w;
  w.status = 401;
  // The typed error is the cause here, so Als() has to go one step down the chain.
  const Fout f = Fout::Wikkel("ophalen", Fout::Van(w));
  ASSERT_NE(f.Als<Winkelfout>(), nullptr);
  EXPECT_EQ(f.Als<Winkelfout>()->status, 401);
  EXPECT_EQ(f.Tekst(), "ophalen: winkel gaf 401");
  // Nieuw stores no typed value, so the search runs off the end of the chain.
  EXPECT_EQ(Fout::Nieuw("x").Als<Winkelfout>(), nullptr);
}

TEST(Fout, UitkomstDraagtWaardeOfFout) {
  auto deel = [](int a, int b) -> Uitkomst<int> {
    if (b == 0) return Mis(Fout::Nieuw("delen door nul"));
    return a / b;
  };
  EXPECT_EQ(deel(6, 3).value(), 2);
  EXPECT_EQ(deel(1, 0).error().Tekst(), "delen door nul");
}

}  // namespace
}  // namespace kavelo::kern
