// PackBits encoding and decoding.
#include "printtaal/intern/packbits.h"

#include <algorithm>

namespace kavelo::printtaal {

void packBits(std::span<const std::uint8_t> d, std::vector<std::uint8_t>& uit) {
  const std::size_t begin = uit.size();
  const std::size_t n = d.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && d[i + run] == d[i]) ++run;
    if (run >= 3) {
      uit.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(run)));
      uit.push_back(d[i]);
      i += run;
      continue;
    }
    // A literal runs up to where three equal bytes begin.
    std::size_t k = i;
    while (k < n && k - i < 128 && !(k + 2 < n && d[k] == d[k + 1] && d[k] == d[k + 2])) ++k;
    uit.push_back(static_cast<std::uint8_t>(k - i - 1));
    uit.insert(uit.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(k));
    i = k;
  }
  if (uit.size() - begin > n + (n + 127) / 128) {
    uit.resize(begin);
    for (std::size_t j = 0; j < n; j += 128) {
      const std::size_t deel = std::min<std::size_t>(128, n - j);
      uit.push_back(static_cast<std::uint8_t>(deel - 1));
      uit.insert(uit.end(), d.begin() + static_cast<std::ptrdiff_t>(j),
                 d.begin() + static_cast<std::ptrdiff_t>(j + deel));
    }
  }
}

std::vector<std::uint8_t> packBits(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> uit;
  packBits(data, uit);
  return uit;
}

kern::Uitkomst<std::vector<std::uint8_t>> pakUit(std::span<const std::uint8_t> d) {
  std::vector<std::uint8_t> uit;
  std::size_t i = 0;
  while (i < d.size()) {
    const int h = static_cast<std::int8_t>(d[i++]);
    if (h >= 0) {
      const std::size_t n = static_cast<std::size_t>(h) + 1;
      if (d.size() - i < n) return kern::Mis(kern::Fout::Nieuw("PackBits is afgebroken"));
      uit.insert(uit.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else if (h != -128) {
      if (i >= d.size()) return kern::Mis(kern::Fout::Nieuw("PackBits is afgebroken"));
      uit.insert(uit.end(), static_cast<std::size_t>(1 - h), d[i++]);
    }
  }
  return uit;
}

}  // namespace kavelo::printtaal
