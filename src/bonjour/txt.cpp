// Reading what a service announces: its TXT data and its address list.
#include <algorithm>

#include "bonjour/bonjour.h"

namespace kavelo::bonjour {
namespace {

// Once the first search has found a character to keep, the second cannot fail, so only the first
// needs a check.
std::string_view bijgesneden(std::string_view s) {
  constexpr std::string_view wit = " \t\n\v\f\r";
  auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(wit) - begin + 1);
}

// Only A to Z change, whatever the locale; bytes from 0x80 up stay as they are, which keeps UTF-8
// intact.
std::string kleineLetters(std::string_view s) {
  std::string uit(s);
  for (char& c : uit)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return uit;
}

// The length of the UTF-8 character at the start of s, 0 when it is not
// one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t tekenLengte(std::string_view s) {
  // Read as unsigned, since a signed char would make 0xC3 negative and spoil the comparisons. The
  // first byte is read at once, so s must not be empty.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  char32_t waarde = 0, minimum = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, waarde = c & 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, waarde = c & 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, waarde = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    waarde = (waarde << 6) | (b(i) & 0x3F);
  }
  // The minimum catches overlong forms: 0xC0 0xAF decodes to 0x2F, which is below 0x80.
  if (waarde < minimum || waarde > 0x10FFFF || (waarde >= 0xD800 && waarde <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string geldigeUTF8(std::string_view tekst) {
  std::string uit;
  uit.reserve(tekst.size());
  while (!tekst.empty()) {
    if (std::size_t n = tekenLengte(tekst); n > 0) {
      uit.append(tekst.substr(0, n));
      tekst.remove_prefix(n);
    } else {
      uit.append("\xEF\xBF\xBD");
      // Only one byte is dropped, so a good character right behind a bad byte is still recognised.
      tekst.remove_prefix(1);
    }
  }
  return uit;
}

std::string_view afgekapt(std::string_view tekst, std::size_t max) {
  if (tekst.size() <= max) return tekst;
  // tekst[eind] is the first byte to fall off. If it is a continuation byte, the cut lies inside a
  // character.
  std::size_t eind = max;
  // Step back over at most three continuation bytes to the start of the
  // character that the cut would split.
  for (int i = 0; i < 3 && eind > 0 && (static_cast<unsigned char>(tekst[eind]) & 0xC0) == 0x80; ++i) --eind;
  if ((static_cast<unsigned char>(tekst[eind]) & 0xC0) == 0x80) eind = max;  // not UTF-8 anyway
  return tekst.substr(0, eind);
}

std::map<std::string, std::string> leesTXT(std::string_view data) {
  std::map<std::string, std::string> txt;
  while (!data.empty()) {
    const std::size_t lengte = static_cast<unsigned char>(data[0]);
    data.remove_prefix(1);
    if (lengte > data.size()) break;
    std::string_view regel = data.substr(0, lengte);
    data.remove_prefix(lengte);

    std::string_view sleutel = regel, waarde;
    if (auto is = regel.find('='); is != std::string_view::npos) {
      sleutel = regel.substr(0, is);
      waarde = regel.substr(is + 1);
    }
    // Keys are compared in this cleaned form, so "TY" and " ty " are one key, and so are two keys
    // that differ only in an invalid byte.
    std::string k = geldigeUTF8(kleineLetters(bijgesneden(sleutel)));
    if (k.empty()) continue;
    // try_emplace leaves an existing entry alone, which makes the first one win; assigning through
    // [] would keep the last.
    txt.try_emplace(std::move(k), geldigeUTF8(waarde));
  }
  return txt;
}

std::vector<std::string> adressen(std::string_view lijst) {
  std::vector<std::string> v4, v6;
  while (true) {
    const auto komma = lijst.find(',');
    // Without a comma komma is npos and substr takes all that is left, so the last address needs
    // no separate step.
    std::string_view a = lijst.substr(0, komma);
    if (!a.empty()) {
      auto& groep = a.find(':') == std::string_view::npos ? v4 : v6;
      if (std::find(groep.begin(), groep.end(), a) == groep.end()) groep.emplace_back(a);
    }
    if (komma == std::string_view::npos) break;
    lijst.remove_prefix(komma + 1);
  }
  v4.insert(v4.end(), std::make_move_iterator(v6.begin()), std::make_move_iterator(v6.end()));
  return v4;
}

}  // namespace kavelo::bonjour
