// Parsing the printer's answers to the host status and identification.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kern/aanhalen.h"
#include "zebra/zebra.h"

namespace kavelo::zebra {
namespace {

// Turns the raw bytes of a printer's answer into a ZebraStand or an Identiteit. Both parsers cut
// out the text between STX and ETX, split it at commas and pick fields by position, ignoring white
// space around them. The fields are views into the caller's buffer, so that buffer must outlive
// the parse. Missing fields make the whole answer an error, while an unreadable count in the
// status does not.
constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;

std::string_view trim(std::string_view s) {
  constexpr std::string_view kWit = " \t\n\v\f\r";
  const std::size_t b = s.find_first_not_of(kWit);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWit) - b + 1);
}

// Empty fields are kept, so positions stay fixed: "a,,b" gives three fields and "" gives one empty
// field.
std::vector<std::string_view> velden(std::string_view s) {
  std::vector<std::string_view> uit;
  for (;;) {
    const std::size_t komma = s.find(',');
    uit.push_back(s.substr(0, komma));
    if (komma == std::string_view::npos) return uit;
    s.remove_prefix(komma + 1);
  }
}

// Field n (from 1), trimmed; REQUIRES: n <= v.size().
bool aan(const std::vector<std::string_view>& v, std::size_t n) {
  return trim(v[n - 1]) == "1";
}

// The number in s; nothing when it is not one.
std::optional<std::int64_t> getalOf(std::string_view s) {
  s = trim(s);
  std::int64_t n = 0;
  // A leading "+" is a number too, as a printer could write it.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [eind, fout] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars stops at the first character that does not fit, so the end check is what rejects
  // "12x".
  if (fout != std::errc() || eind != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// Empty, garbled and overflowing text all become 0; use getalOf where that must differ from a real
// 0.
std::int64_t getal(std::string_view s) {
  return getalOf(s).value_or(0);
}

}  // namespace

const kern::Fout& FoutGeenStatus() {
  static const kern::Fout f = kern::Fout::Nieuw("de printer gaf geen status terug");
  return f;
}

const kern::Fout& FoutNietWie() {
  static const kern::Fout f = kern::Fout::Nieuw("de printer zei niet wie hij is");
  return f;
}

kern::Uitkomst<ZebraStand> Lees(std::string_view antwoord) {
  std::vector<std::vector<std::string_view>> strings;
  std::size_t plek = 0;
  while (strings.size() < 3) {
    const std::size_t stx = antwoord.find(kSTX, plek);
    if (stx == std::string_view::npos) break;
    const std::size_t etx = antwoord.find(kETX, stx + 1);
    if (etx == std::string_view::npos) break;
    strings.push_back(velden(antwoord.substr(stx + 1, etx - stx - 1)));
    plek = etx + 1;
  }
  // These minimums keep the fixed positions below in range; a third string is read but not
  // required.
  if (strings.size() < 2 || strings[0].size() < 12 || strings[1].size() < 8) {
    return kern::Mis(kern::Fout::Nieuw("het antwoord van de printer klopt niet: " + kern::Aanhalen(antwoord)));
  }
  const auto& een = strings[0];
  const auto& twee = strings[1];
  ZebraStand s;
  s.PapierOp = aan(een, 2);
  s.Pauze = aan(een, 3);
  s.BufferVol = aan(een, 6);
  s.TeKoud = aan(een, 11);
  s.TeWarm = aan(een, 12);
  s.KopOpen = aan(twee, 3);
  s.LintOp = aan(twee, 4);
  s.GeheugenStuk = aan(een, 10);
  // Indexing counts from 0 while aan counts from 1, so een[4] is field 5.
  s.FormatenInBuffer = getal(een[4]);
  s.HalfFormaat = aan(een, 8);
  s.LabelWacht = aan(twee, 8);
  // Stays unset when field 9 is absent or not a number.
  if (twee.size() >= 9) s.LabelsOver = getalOf(twee[8]);
  return s;
}

kern::Uitkomst<Identiteit> LeesID(std::string_view antwoord) {
  const std::size_t stx = antwoord.find(kSTX);
  // Searched from the start, so an ETX before the STX fails here, whereas Lees skips it.
  const std::size_t etx = antwoord.find(kETX);
  if (stx == std::string_view::npos || etx == std::string_view::npos || etx < stx) return kern::Mis(FoutNietWie());
  const auto v = velden(antwoord.substr(stx + 1, etx - stx - 1));
  if (v.size() < 3) return kern::Mis(FoutNietWie());
  // Compared as text, so "08" is refused.
  const std::string_view dichtheid = trim(v[2]);
  std::int64_t dpi = 0;
  if (dichtheid == "6") {
    dpi = 152;
  } else if (dichtheid == "8") {
    dpi = 203;
  } else if (dichtheid == "12") {
    dpi = 300;
  } else if (dichtheid == "24") {
    dpi = 600;
  } else {
    return kern::Mis(FoutNietWie());
  }
  return Identiteit{std::string(trim(v[0])), dpi};
}

}  // namespace kavelo::zebra
