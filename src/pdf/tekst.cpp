// Text for the page: the fonts' byte encoding and breaking text into lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf.h"

namespace kavelo::pdf {
namespace {

// Decodes the UTF-8 character at tekst[i] and moves i past it. A byte that
// does not start a valid sequence is taken on its own and yields nullopt,
// so broken input still counts as one character per bad byte.
std::optional<char32_t> volgendTeken(std::string_view tekst, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(tekst[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int lengte = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    lengte = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    lengte = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    lengte = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + static_cast<std::size_t>(lengte) > tekst.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k < lengte; ++k) {
    const auto b = static_cast<unsigned char>(tekst[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += static_cast<std::size_t>(lengte);
  return c;
}

// The Windows-1252 byte of the characters it puts in 0x80..0x9F, or 0.
unsigned char windows1252(char32_t c) {
  struct Paar {
    char32_t teken;
    unsigned char byte;
  };
  static constexpr Paar kTabel[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
      {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
      {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
      {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
  };
  for (const Paar& p : kTabel) {
    if (p.teken == c) return p.byte;
  }
  return 0;
}

// White space as Unicode defines it (what separates words).
bool isWit(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Characters a line holds: the width over an average Helvetica character
// (0.55 em), whole characters only, never fewer than 8.
std::size_t regelLengte(double breedte, double grootte) {
  const double q = breedte / (grootte * 0.55);
  if (!(q >= 8)) return 8;  // also NaN, negative and a zero size with zero width
  if (q >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  }
  return static_cast<std::size_t>(q);
}

}  // namespace

std::string Tekstcode(std::string_view tekst) {
  std::string uit;
  uit.reserve(tekst.size());
  for (std::size_t i = 0; i < tekst.size();) {
    const std::optional<char32_t> c = volgendTeken(tekst, i);
    char byte = '?';
    if (c && ((*c >= 0x20 && *c <= 0x7F) || (*c >= 0xA0 && *c <= 0xFF))) {
      byte = static_cast<char>(*c);
    } else if (c) {
      if (unsigned char w = windows1252(*c)) byte = static_cast<char>(w);
    }
    if (byte == '\\' || byte == '(' || byte == ')') uit += '\\';
    uit += byte;
  }
  return uit;
}

std::vector<std::string> Afbreken(std::string_view tekst, double breedte, double grootte) {
  const std::size_t lengte = regelLengte(breedte, grootte);
  std::vector<std::string> regels;
  std::string regel;
  std::size_t regelTekens = 0;
  std::string woord;
  std::size_t woordTekens = 0;

  auto plaats = [&] {
    if (woordTekens == 0) return;
    if (regelTekens > 0 && regelTekens + 1 + woordTekens > lengte) {
      regels.push_back(std::move(regel));
      regel.clear();
      regelTekens = 0;
    }
    if (regelTekens > 0) {
      regel += ' ';
      ++regelTekens;
    }
    regel += woord;
    regelTekens += woordTekens;
    woord.clear();
    woordTekens = 0;
  };

  for (std::size_t i = 0; i < tekst.size();) {
    const std::size_t begin = i;
    const std::optional<char32_t> c = volgendTeken(tekst, i);
    if (c && isWit(*c)) {
      plaats();
      continue;
    }
    woord.append(tekst.substr(begin, i - begin));
    ++woordTekens;
  }
  plaats();
  if (regelTekens > 0) regels.push_back(std::move(regel));
  return regels;
}

}  // namespace kavelo::pdf
