// Small text helpers shared by the classification rules of this package.
// Printer texts come from drivers, IPP and Bonjour; the rules only care about
// ASCII letters, so case folding and trimming are ASCII-only on purpose: bytes
// of other characters pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace kavelo::printers {

// Text without leading and trailing ASCII white space.
inline std::string_view bijgesneden(std::string_view s) {
  constexpr std::string_view wit = " \t\n\v\f\r";
  auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(wit) - begin + 1);
}

// Copy with A-Z turned into a-z.
inline std::string kleineLetters(std::string_view s) {
  std::string uit(s);
  for (char& c : uit)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return uit;
}

// Copy with a-z turned into A-Z.
inline std::string hoofdletters(std::string_view s) {
  std::string uit(s);
  for (char& c : uit)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return uit;
}

// Whole decimal number of at most nine digits (so it always fits an int);
// anything else, also a sign or an empty text, gives -1.
inline int geheelGetal(std::string_view s) {
  if (s.empty() || s.size() > 9) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace kavelo::printers
