/*
 * Checks Tijd both ways, from numbers to text and back, and its arithmetic. The expected texts are
 * written out by hand, so an error that formatting and parsing share would still show. Equality of
 * two times ignores the offset, which is why the offset is compared separately.
 */
#include "kern/tijd.h"

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

TEST(Tijd, NulTijd) {
  Tijd t;
  EXPECT_TRUE(t.IsNul());
  EXPECT_EQ(t.RFC3339(), "0001-01-01T00:00:00Z");
  auto terug = Tijd::Ontleed("0001-01-01T00:00:00Z");
  ASSERT_TRUE(terug);
  EXPECT_TRUE(terug->IsNul());
}

TEST(Tijd, OpmaakMetOffsetEnNanos) {
  // Covers a negative offset with half an hour, a leap day in a century year, a second before
  // 1970, and fractions below a millisecond that the three-digit form cuts to .000.
  struct Geval {
    std::int64_t sec;
    std::int32_t ns, off;
    const char* tekst;
    const char* milli;
  } gevallen[] = {
      {1796570700, 123000000, 3600, "2026-12-06T16:25:00.123+01:00", "2026-12-06T16:25:00.123+01:00"},
      {1796570700, 0, 0, "2026-12-06T15:25:00Z", "2026-12-06T15:25:00.000Z"},
      {1796570700, 1, -9000, "2026-12-06T12:55:00.000000001-02:30", "2026-12-06T12:55:00.000-02:30"},
      {951782400, 500, 0, "2000-02-29T00:00:00.0000005Z", "2000-02-29T00:00:00.000Z"},
      {-1, 0, 0, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.000Z"},
  };
  for (const auto& g : gevallen) {
    const Tijd t = Tijd::VanUnix(g.sec, g.ns, g.off);
    EXPECT_EQ(t.RFC3339(), g.tekst) << g.sec;
    EXPECT_EQ(t.RFC3339Milli(), g.milli) << g.sec;
    auto terug = Tijd::Ontleed(g.tekst);
    ASSERT_TRUE(terug) << g.tekst;
    EXPECT_EQ(*terug, t);
    EXPECT_EQ(terug->Offset(), g.off);
    EXPECT_EQ(terug->RFC3339(), g.tekst);
  }
}

TEST(Tijd, OntleedtElkeVormEnWeigertOnzin) {
  auto a = Tijd::Ontleed("2026-12-06t15:25:00.5z");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Nanos(), 500000000);
  EXPECT_EQ(*Tijd::Ontleed("2026-12-06T16:25:00+01:00"), *Tijd::Ontleed("2026-12-06T15:25:00Z"))
      << "same instant, other zone";
  // Each text breaks one rule, among them 29 February in a common year, a dot without digits, an
  // offset without its colon and text after the zone.
  for (const char* fout : {"", "2026-12-06", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-12-06T15:25:00",
                           "2026-12-06T15:25:00.Z", "2026-12-06T15:25:00+0100", "2026-12-06T15:25:00Zx",
                           "2026-12-06T25:00:00Z"}) {
    auto t = Tijd::Ontleed(fout);
    EXPECT_FALSE(t) << fout;
    if (!t) {
      EXPECT_NE(t.error().Tekst().find("ongeldige tijd"), std::string::npos);
    }
  }
}

TEST(Tijd, DatumUurMinuutEnRekenen) {
  const Tijd t = Tijd::VanUnix(1796596200, 0, 3600);  // 2026-12-06T22:30:00Z = 23:30 +01:00
  EXPECT_EQ(t.Datum(), "2026-12-06");
  EXPECT_EQ(t.UurMinuut(), "23:30");
  // The hours and minutes the whole text has, before 1970 too and in any zone.
  for (const std::int64_t s : {-62135596800LL, -86401LL, -1LL, 0LL, 59LL, 86399LL, 1796596200LL}) {
    // UurMinuut does its own arithmetic, so it is held against the full text. Offsets that push
    // the time over midnight are included.
    for (const std::int32_t offset : {-43200, -3600, 0, 3600, 19800, 50400}) {
      const Tijd x = Tijd::VanUnix(s, 0, offset);
      EXPECT_EQ(x.UurMinuut(), x.RFC3339().substr(11, 5)) << s << " " << offset;
    }
  }
  // 23:30 plus 45 minutes is 00:15 the next day in this zone, while in UTC it is still 23:15 on
  // the 6th; Datum must use the zone.
  EXPECT_EQ(t.Plus(std::chrono::minutes(45)).Datum(), "2026-12-07");
  EXPECT_EQ(t.Plus(std::chrono::milliseconds(-1500)) - t, std::chrono::milliseconds(-1500));
  EXPECT_LT(t, t.Plus(std::chrono::nanoseconds(1)));
  EXPECT_EQ(t - Tijd(), std::chrono::nanoseconds::max()) << "the zero time lies too far back: saturated";
  EXPECT_EQ(Tijd() - t, std::chrono::nanoseconds::min());
  const Tijd nu = Tijd::Nu();
  // Subtraction works on instants, so the local offset of nu does not show up here.
  EXPECT_LT(std::chrono::abs(nu - Tijd::NuUTC()), std::chrono::seconds(1));
}

}  // namespace
}  // namespace kavelo::kern
