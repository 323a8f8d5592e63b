// Wall-clock times that keep the zone offset they were made with.
//
// A Tijd is an instant (seconds and nanoseconds since 1970-01-01 UTC) plus
// the offset from UTC of the clock that made it. Text is RFC 3339 with the
// nanoseconds written only as far as they are not zero, and "Z" for UTC:
//
//   2026-12-06T16:25:00.123+01:00     2026-12-06T15:25:00Z
//
// The zero Tijd is "0001-01-01T00:00:00Z"; records treat it as "not set".
// Comparison is by instant, so the same moment in two zones is equal.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "kern/fout.h"

namespace kavelo::kern {

class Tijd {
 public:
  Tijd() = default;  // the zero time

  // Now, in the computer's local zone.
  static Tijd Nu();
  // Now, in UTC.
  static Tijd NuUTC();
  static Tijd VanUnix(std::int64_t seconden, std::int32_t nanos = 0, std::int32_t offset = 0);

  // Parses any RFC 3339 form ("Z" or ±hh:mm, with or without fraction).
  static Uitkomst<Tijd> Ontleed(std::string_view tekst);

  bool IsNul() const;
  std::int64_t Unix() const { return sec_; }
  std::int32_t Nanos() const { return nsec_; }
  std::int32_t Offset() const { return offset_; }  // seconds east of UTC

  // The same instant in another zone.
  Tijd InZone(std::int32_t offset) const { return Tijd(sec_, nsec_, offset); }
  // The same instant in the computer's local zone.
  Tijd Lokaal() const;

  // RFC 3339 with nanoseconds, trailing zeros dropped.
  std::string RFC3339() const;
  // RFC 3339 with exactly three fraction digits (log lines).
  std::string RFC3339Milli() const;
  // "2006-01-02" and "15:04" in this time's own zone.
  std::string Datum() const;
  std::string UurMinuut() const;

  Tijd Plus(std::chrono::nanoseconds d) const;
  // a - b as a duration.
  friend std::chrono::nanoseconds operator-(const Tijd& a, const Tijd& b);

  friend bool operator==(const Tijd& a, const Tijd& b) { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend std::strong_ordering operator<=>(const Tijd& a, const Tijd& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }

 private:
  Tijd(std::int64_t s, std::int32_t ns, std::int32_t off) : sec_(s), nsec_(ns), offset_(off) {}
  std::string opmaak(int cijfers, bool inkorten) const;

  // Seconds of 0001-01-01T00:00:00Z since the Unix epoch.
  static constexpr std::int64_t kNulSeconden = -62135596800;
  std::int64_t sec_ = kNulSeconden;
  std::int32_t nsec_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace kavelo::kern
