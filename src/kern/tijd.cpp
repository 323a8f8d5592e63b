/*
 * Converts between instants, counted in seconds and nanoseconds since 1970 UTC, and RFC 3339 text.
 * The offset only matters at the edges: writing adds it to the seconds before splitting them into
 * date and time, parsing subtracts it again. Calendar arithmetic is done by hand in dagenVan and
 * its inverse datumVan; the C library is asked only for the local offset. Divisions that may see
 * negative numbers go through floorDeel, so that times before 1970 fall on the right day and the
 * nanoseconds stay from 0 to 999999999.
 */
#include "kern/tijd.h"

#include <ctime>

#include <fmt/format.h>

#include "kern/aanhalen.h"

namespace kavelo::kern {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t dagenVan(std::int64_t j, unsigned m, unsigned d) {
  // Counts years from March, so that the leap day comes last in the year and month lengths follow
  // one formula. 1970-01-01 becomes year 1969 with era 4, jve 369, dvj 306 and dve 135080; 4 *
  // 146097 + 135080 - 719468 = 0.
  j -= m <= 2;
  const std::int64_t era = (j >= 0 ? j : j - 399) / 400;
  const auto jve = static_cast<unsigned>(j - era * 400);
  const unsigned dvj = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned dve = jve * 365 + jve / 4 - jve / 100 + dvj;
  return era * 146097 + static_cast<std::int64_t>(dve) - 719468;
}

struct Dag {
  std::int64_t jaar;
  unsigned maand, dag;
};

Dag datumVan(std::int64_t z) {
  z += 719468;
  // Division truncates toward zero, so negative day numbers are shifted first to land in the era
  // below.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto dve = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives (146096
  // - 100 + 4 - 1) / 365 = 399; without the last term it would be year 400.
  const unsigned jve = (dve - dve / 1460 + dve / 36524 - dve / 146096) / 365;
  const unsigned dvj = dve - (365 * jve + jve / 4 - jve / 100);
  // Month counted from March: 0 is March, 10 is January. Day 306 gives 1532 / 153 = 10, so
  // January, and day 1.
  const unsigned mp = (5 * dvj + 2) / 153;
  const unsigned d = dvj - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year, which undoes the shift in dagenVan.
  return {static_cast<std::int64_t>(jve) + era * 400 + (m <= 2), m, d};
}

// Rounds down where / rounds toward zero: -1 second is day -1, not day 0, leaving 86399 seconds,
// so 23:59:59 of the day before.
std::int64_t floorDeel(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The offset that holds at that instant, so summer time follows the date asked for and not
// today's. Falls back to UTC when the conversion fails.
std::int32_t lokaleOffset(std::int64_t sec) {
  std::time_t t = static_cast<std::time_t>(sec);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

// Reads exactly n digits; signs and spaces are refused. On false uit is untouched.
bool cijfers(std::string_view s, std::size_t van, std::size_t n, int& uit) {
  if (van + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = van; i < van + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  uit = v;
  return true;
}

bool schrikkel(std::int64_t j) { return (j % 4 == 0 && j % 100 != 0) || j % 400 == 0; }

// Needs m from 1 to 12, as it indexes the table with m - 1.
unsigned dagenInMaand(std::int64_t j, unsigned m) {
  static constexpr unsigned kDagen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && schrikkel(j) ? 29 : kDagen[m - 1];
}

}  // namespace

Tijd Tijd::NuUTC() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return Tijd(floorDeel(ns, 1'000'000'000), static_cast<std::int32_t>(ns - floorDeel(ns, 1'000'000'000) * 1'000'000'000), 0);
}

Tijd Tijd::Nu() { return NuUTC().Lokaal(); }

Tijd Tijd::Lokaal() const { return InZone(lokaleOffset(sec_)); }

Tijd Tijd::VanUnix(std::int64_t seconden, std::int32_t nanos, std::int32_t offset) {
  return Tijd(seconden, nanos, offset);
}

bool Tijd::IsNul() const { return sec_ == kNulSeconden && nsec_ == 0; }

Tijd Tijd::Plus(std::chrono::nanoseconds d) const {
  // The remainder has the sign of d, so the sum can be below zero or above a second; the floor
  // carries it into the seconds. Adding -1500 ms to a whole second gives -1 s and -500000000 ns,
  // which becomes 2 seconds less plus 500000000 ns.
  const std::int64_t totaal = static_cast<std::int64_t>(nsec_) + d.count() % 1'000'000'000;
  std::int64_t s = sec_ + d.count() / 1'000'000'000 + floorDeel(totaal, 1'000'000'000);
  return Tijd(s, static_cast<std::int32_t>(totaal - floorDeel(totaal, 1'000'000'000) * 1'000'000'000), offset_);
}

// Saturates at the limits of nanoseconds (about 292 years), as the
// difference with the zero time does not fit.
std::chrono::nanoseconds operator-(const Tijd& a, const Tijd& b) {
  using ns = std::chrono::nanoseconds;
  std::int64_t s = 0, n = 0, uit = 0;
  if (__builtin_sub_overflow(a.sec_, b.sec_, &s) || __builtin_mul_overflow(s, std::int64_t{1'000'000'000}, &n) ||
      __builtin_add_overflow(n, std::int64_t{a.nsec_} - b.nsec_, &uit)) {
    // With equal seconds nothing can overflow, so comparing the seconds is enough to find the
    // sign.
    return a.sec_ > b.sec_ ? ns::max() : ns::min();
  }
  return ns(uit);
}

std::string Tijd::opmaak(int cijferAantal, bool inkorten) const {
  const std::int64_t lokaal = sec_ + offset_;
  const std::int64_t dag = floorDeel(lokaal, 86400);
  const std::int64_t rest = lokaal - dag * 86400;
  const Dag d = datumVan(dag);
  std::string uit = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", d.jaar, d.maand, d.dag, rest / 3600,
                                rest / 60 % 60, rest % 60);
  if (cijferAantal > 0) {
    // Cuts and never rounds: 999999999 ns becomes .999 in three digits, so the seconds need no
    // carry.
    std::string frac = fmt::format("{:09}", nsec_).substr(0, static_cast<std::size_t>(cijferAantal));
    if (inkorten) {
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
    }
    if (!frac.empty()) uit += "." + frac;
  }
  if (offset_ == 0) {
    uit += 'Z';
  } else {
    // The sign is written apart, because / and % on a negative offset would give negative parts;
    // -9000 becomes 9000 and then -02:30.
    const int o = offset_ < 0 ? -offset_ : offset_;
    uit += fmt::format("{}{:02}:{:02}", offset_ < 0 ? '-' : '+', o / 3600, o / 60 % 60);
  }
  return uit;
}

std::string Tijd::RFC3339() const { return opmaak(9, true); }
std::string Tijd::RFC3339Milli() const { return opmaak(3, false); }

std::string Tijd::Datum() const { return opmaak(0, false).substr(0, 10); }
std::string Tijd::UurMinuut() const {
  // Made without the whole text: a snapshot asks it of each of today's jobs.
  const std::int64_t lokaal = sec_ + offset_;
  const std::int64_t rest = lokaal - floorDeel(lokaal, 86400) * 86400;
  const auto uur = static_cast<int>(rest / 3600), minuut = static_cast<int>(rest / 60 % 60);
  // No terminating zero, so the length must be passed along below.
  const char tekst[5] = {static_cast<char>('0' + uur / 10), static_cast<char>('0' + uur % 10), ':',
                         static_cast<char>('0' + minuut / 10), static_cast<char>('0' + minuut % 10)};
  return std::string(tekst, sizeof tekst);
}

Uitkomst<Tijd> Tijd::Ontleed(std::string_view s) {
  auto fout = [&] { return Mis(Fout::Nieuw("ongeldige tijd " + Aanhalen(s))); };
  int j = 0, m = 0, d = 0, u = 0, mi = 0, se = 0;
  // The length test comes before the fixed positions are indexed; the shortest valid text, with Z
  // and no fraction, has 20 characters.
  if (!cijfers(s, 0, 4, j) || s.size() < 20 || s[4] != '-' || !cijfers(s, 5, 2, m) || s[7] != '-' ||
      !cijfers(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !cijfers(s, 11, 2, u) ||
      s[13] != ':' || !cijfers(s, 14, 2, mi) || s[16] != ':' || !cijfers(s, 17, 2, se)) {
    return fout();
  }
  // The month is checked first because dagenInMaand relies on it.
  if (m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > dagenInMaand(j, static_cast<unsigned>(m)) || u > 23 ||
      mi > 59 || se > 60) {
    return fout();
  }
  std::size_t i = 19;
  std::int32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t begin = i;
    std::int64_t schaal = 100'000'000;
    // The scale reaches zero after nine digits, so further digits are accepted but add nothing.
    // ".5" gives 5 * 100000000.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += static_cast<std::int32_t>((s[i] - '0') * schaal);
      schaal /= 10;
      ++i;
    }
    if (i == begin) return fout();
  }
  std::int32_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int ou = 0, om = 0;
    if (!cijfers(s, i + 1, 2, ou) || i + 3 >= s.size() || s[i + 3] != ':' || !cijfers(s, i + 4, 2, om) || ou > 23 ||
        om > 59) {
      return fout();
    }
    offset = (ou * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return fout();
  }
  if (i != s.size()) return fout();
  // A leap second is stored as second 59, since the count since 1970 has no place for it.
  const std::int64_t lokaal = dagenVan(j, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400 +
                              u * 3600 + mi * 60 + (se == 60 ? 59 : se);
  return Tijd(lokaal - offset, nanos, offset);
}

}  // namespace kavelo::kern
