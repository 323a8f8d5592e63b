// The answers of the test printer, built from its state.
#include "proefprinter/antwoord.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "printtaal/lees.h"

namespace kavelo::proefprinter {

// While Bezig is set at least one format is reported as waiting, so a busy state without queued
// work gives 001. The widths pad but do not cut: 1000 formats would take four digits.
std::string ZebraStatus(const Staat& s, const Voortgang& v) {
  auto vlag = [](bool b) { return b ? '1' : '0'; };
  const std::int64_t formaten = s.Bezig ? std::max<std::int64_t>(v.Formaten, 1) : v.Formaten;
  // The STX escapes stand in string literals of their own, because a hex escape takes in every hex
  // digit after it and would swallow the 030.
  return fmt::format(
      "\x02"
      "030,{},{},1245,{:03d},0,0,{},000,0,0,0\x03\r\n"
      "\x02"
      "000,0,{},0,0,2,6,0,{:08d},1,000\x03\r\n"
      "\x02"
      "1234,0\x03\r\n",
      vlag(s.PapierOp), vlag(s.Pauze), formaten, vlag(s.HalfFormaat), vlag(s.KopOpen), v.Labels);
}

std::string ZebraIdentiteit(const Staat& s) {
  return fmt::format("\x02{},V84.20.18Z,{},8176KB\x03\r\n", s.Model, s.Dichtheid);
}

// Starts from 32 zero bytes and fills in positions; what is not set here stays zero.
std::string BrotherStatus(const Staat& s, const Voortgang& v, std::uint8_t soort) {
  std::string a(32, '\0');
  a[0] = '\x80';
  a[1] = '\x20';
  a[2] = 'B';
  a[3] = '4';
  a[4] = s.BrotherModel;
  a[5] = '0';
  std::uint8_t fout1 = 0, fout2 = 0;
  if (s.PapierOp) fout1 |= 0x01;
  if (s.KopOpen) fout2 |= 0x10;
  if (s.Bezig) fout1 |= 0x10;
  a[8] = static_cast<char>(fout1);
  a[9] = static_cast<char>(fout2);
  // With the labels out, width, media type and length all stay zero.
  if (!s.PapierOp) {
    a[10] = static_cast<char>(s.RolBreedteMM);
    a[11] = s.RolLengteMM > 0 ? '\x4B' : '\x4A';
    a[17] = static_cast<char>(s.RolLengteMM);
  }
  a[18] = static_cast<char>(soort);
  a[19] = v.Labels > 0 || v.Formaten > 0 ? '\x01' : '\x00';
  return a;
}

// Matches in upper case, so ^xa counts too. "^XA^PQ3^XZ^XA^XZ" gives {3, 1}. The result is never
// empty.
std::vector<std::int64_t> Labels(std::string_view opdracht) {
  const auto groot = [](std::string_view t) {
    std::string u(t);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  const std::string zpl = groot(opdracht);
  std::vector<std::int64_t> uit;
  for (std::size_t b = zpl.find("^XA"); b != std::string::npos; b = zpl.find("^XA", b + 3)) {
    const std::size_t e = zpl.find("^XZ", b);
    // A format without ^XZ runs to the end of the job and is the last one counted.
    const std::string_view format = std::string_view(zpl).substr(b, e == std::string::npos ? e : e - b);
    std::int64_t n = 1;
    if (const std::size_t pq = format.find("^PQ"); pq != std::string_view::npos) {
      std::int64_t q = 0;
      const char* begin = format.data() + pq + 3;
      const auto [eind, fout] = std::from_chars(begin, format.data() + format.size(), q);
      // A quantity that is missing, zero, negative or too large for 64 bits leaves n at 1. The cap
      // of 99999999 keeps the count within the eight digits of ZebraStatus.
      if (fout == std::errc() && eind != begin && q > 0) n = std::min<std::int64_t>(q, 99999999);
    }
    uit.push_back(n);
    if (e == std::string::npos) break;
    b = e;
  }
  if (!uit.empty()) return uit;
  if (auto brother = printtaal::Lees("brother", opdracht); brother && !brother->Beelden.empty()) {
    return std::vector<std::int64_t>(brother->Beelden.size(), 1);
  }
  return {1};
}

}  // namespace kavelo::proefprinter
