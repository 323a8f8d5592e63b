// UTF-8 as the unit file and the desktop entry need it: both are read as
// UTF-8 text, and a byte that is not makes the line mean something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavelo::installeer::detail {

// Length of the valid UTF-8 character at s[i], 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are not).
inline std::size_t Utf8(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  std::uint32_t cp = n == 1 ? c : c & (0x7f >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto v = static_cast<unsigned char>(s[i + k]);
    if ((v >> 6) != 2) return 0;
    cp = (cp << 6) | (v & 0x3f);
  }
  static constexpr std::uint32_t kleinste[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kleinste[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace kavelo::installeer::detail
