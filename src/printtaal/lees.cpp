// The choice of reader by language name, and the pieces all readers share.
#include "printtaal/lees.h"

#include <charconv>

#include "kern/aanhalen.h"
#include "printtaal/intern/lezen.h"

namespace kavelo::printtaal {

// Picks a reader by language name and holds what the readers share: the byte budget, the number
// parser and the pattern options. A reader makes one Budget for its whole stream and takes from it
// before it makes an image. A take that fails sets the rest to zero, so that later takes fail as
// well.
kern::Fout Budget::Op() const {
  return kern::Foutf("de beelden zijn samen groter dan {} bytes", max_);
}

kern::Fout Budget::Neem(std::int64_t rijen, std::int64_t rij) {
  const std::uint64_t r = static_cast<std::uint64_t>(rijen < 1 ? 1 : rijen);
  const std::uint64_t b = static_cast<std::uint64_t>(rij < 1 ? 1 : rij);
  // Dividing avoids the product r * b, which could overflow. With 100 bytes left and rows of 10,
  // ten rows pass and eleven fail.
  if (b > rest_ || r > rest_ / b) {
    rest_ = 0;
    return Op();
  }
  rest_ -= static_cast<std::size_t>(r * b);
  return {};
}

kern::Fout Budget::NeemBeeld() {
  if (kBeeldKost > rest_) {
    rest_ = 0;
    return Op();
  }
  rest_ -= kBeeldKost;
  return {};
}

std::optional<std::int64_t> getal(std::string_view c) {
  std::int64_t v = 0;
  auto [eind, fout] = std::from_chars(c.data(), c.data() + c.size(), v);
  // from_chars stops without an error at the first byte it cannot use, so the end is compared too:
  // "12a" gives nothing.
  if (fout != std::errc() || eind != c.data() + c.size() || c.empty()) return std::nullopt;
  return v;
}

kern::Fout teGrootGetal(std::string_view c) {
  return kern::Foutf("het getal {} is te groot", c);
}

RE2::Options bytePatroon() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

kern::Uitkomst<Gelezen> Lees(std::string_view taal, std::string_view data, std::size_t max) {
  if (taal == "zpl") return LeesZPL(data, max);
  if (taal == "epl") return LeesEPL(data, max);
  if (taal == "tspl") return LeesTSPL(data, max);
  if (taal == "dpl") return LeesDPL(data, max);
  if (taal == "escpos") return LeesESCPOS(data, max);
  if (taal == "brother") return LeesBrother(data, false, max);
  if (taal == "brother-breed") return LeesBrother(data, true, max);
  return kern::Mis(kern::Foutf("de taal {} kan de kavelo niet lezen", kern::Aanhalen(taal)));
}

}  // namespace kavelo::printtaal
