#include "dienst/intern/tekst.h"

#include <algorithm>

#include "bonjour/bonjour.h"

namespace kavelo::dienst {

std::string getrimd(std::string_view s) {
  constexpr std::string_view kWit = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kWit);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kWit);
  return std::string(s.substr(b, e - b + 1));
}

std::string begrensd(std::string_view s, std::size_t max) {
  // Plain ASCII, as most titles and messages are, is valid UTF-8 as it
  // stands: a snapshot asks this of three texts of each of today's jobs.
  if (s.size() <= max && std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(s);
  }
  if (s.size() <= max) {
    std::string geldig = bonjour::geldigeUTF8(s);
    if (geldig.size() <= max) return geldig;
    return std::string(bonjour::afgekapt(geldig, max));
  }
  // Only the part that can stay is checked, so a huge text costs little.
  std::string geldig = bonjour::geldigeUTF8(s.substr(0, max + 4));
  return std::string(bonjour::afgekapt(geldig, max));
}

std::size_t tekens(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace kavelo::dienst
