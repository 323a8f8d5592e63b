#include "kern/json.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kern/bestand.h"

namespace kavelo::kern {
namespace {

TEST(Json, VolgordeBlijftEnFoutenZijnWaarden) {
  Json j;
  j["zeta"] = 1;
  j["alfa"] = "<&>";
  EXPECT_EQ(SchrijfJson(j), R"({"zeta":1,"alfa":"<&>"})");
  EXPECT_FALSE(LeesJson("{kapot"));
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

TEST(Bestand, LeestBegrensd) {
  char pad[] = "/tmp/kavelo-bestand-XXXXXX";
  const int fd = mkstemp(pad);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  EXPECT_EQ(LeesBestand(pad, 10).value(), "0123456789");
  EXPECT_FALSE(LeesBestand(pad, 9));
  unlink(pad);
  auto weg = LeesBestand(pad, 10);
  ASSERT_FALSE(weg);
  EXPECT_TRUE(weg.error().Is(FoutBestaatNiet()));
  EXPECT_EQ(weg.error().Tekst(), std::string("open ") + pad + ": no such file or directory");
}

}  // namespace
}  // namespace kavelo::kern
