/*
 * Turns text into a quoted form for messages, and tells whether text is printable as it stands.
 * Both public functions walk the bytes the same way: ASCII is judged directly, and anything else
 * goes through decodeer and then drukbaar. They must keep agreeing on what is printable, or
 * Drukbaar would approve text that Aanhalen escapes.
 */
#include "kern/aanhalen.h"

#include <cstdint>

#include <fmt/format.h>

namespace kavelo::kern {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::size_t decodeer(std::string_view s, std::size_t i, char32_t& r) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms, and bytes from F5 on only code points above
  // 0x10FFFF, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Comes before the loop, so that b never reads past the end of a sequence that is cut short.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, the euro
    // sign.
    r = (r << 6) | (b(k) & 0x3F);
  }
  // E0 80 80 decodes to 0, below the minimum 0x800 for three bytes, and ED A0 80 to the surrogate
  // 0xD800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  return n;
}

// Code points that Go does not count as printable: C1 controls, spaces
// other than ' ', format characters, private use and non-characters.
bool drukbaar(char32_t r) {
  if (r < 0xA0) return false;
  if (r == 0xA0 || r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) ||
      (r >= 0x0600 && r <= 0x0605) || r == 0x061C || r == 0x06DD || r == 0x070F || r == 0x180E)
    return false;
  if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;
  // The mask catches the last two code points of every plane, such as 0x1FFFE and 0x1FFFF.
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
  return true;
}

}  // namespace

bool Drukbaar(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    char32_t r = 0;
    const std::size_t n = decodeer(s, i, r);
    if (n == 0 || !drukbaar(r)) return false;
    i += n;
  }
  return true;
}

std::string Aanhalen(std::string_view s) {
  std::string uit;
  uit.reserve(s.size() + 2);
  uit += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a': uit += "\\a"; break;
        case '\b': uit += "\\b"; break;
        case '\f': uit += "\\f"; break;
        case '\n': uit += "\\n"; break;
        case '\r': uit += "\\r"; break;
        case '\t': uit += "\\t"; break;
        case '\v': uit += "\\v"; break;
        case '\\': uit += "\\\\"; break;
        case '"': uit += "\\\""; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            uit += fmt::format("\\x{:02x}", c);
          } else {
            uit += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t r = 0;
    const std::size_t n = decodeer(s, i, r);
    if (n == 0) {
      // Only one byte is escaped and skipped, so decoding starts afresh at the next: FF 61 C3
      // becomes \xffa\xc3.
      uit += fmt::format("\\x{:02x}", c);
      ++i;
    } else if (drukbaar(r)) {
      uit.append(s.substr(i, n));
      i += n;
    } else {
      // Four hex digits hold code points up to 0xFFFF; higher ones need the eight-digit form.
      uit += r < 0x10000 ? fmt::format("\\u{:04x}", static_cast<std::uint32_t>(r))
                         : fmt::format("\\U{:08x}", static_cast<std::uint32_t>(r));
      i += n;
    }
  }
  uit += '"';
  return uit;
}

}  // namespace kavelo::kern
