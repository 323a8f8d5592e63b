// Shared pieces of the printer-language readers, package-internal.
#pragma once

#include <re2/re2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kern/fout.h"
#include "raster/beeld.h"

namespace kavelo::printtaal {

// What one image costs beyond its dots: the Beeld and its copy count in the
// result, twice (the vectors that hold them may hold them twice while they
// grow), and the smallest heap block its dots can take.
inline constexpr std::size_t kBeeldKost = 2 * (sizeof(raster::Beeld) + sizeof(std::int64_t)) + 32;

// The bound on all images of one stream together, in bytes of memory. Every
// row costs at least one byte, and every image at least one row, so that an
// image without dots cannot claim a height or width that a later step would
// walk through; every image costs kBeeldKost on top of its dots, so that a
// stream of empty images cannot fill the memory with their bookkeeping.
class Budget {
 public:
  explicit Budget(std::size_t max) : rest_(max), max_(max) {}
  // Takes rijen rows of rij bytes; an error once the bound is passed.
  kern::Fout Neem(std::int64_t rijen, std::int64_t rij);
  // Takes the cost of one more image (kBeeldKost); an error once the bound is passed.
  kern::Fout NeemBeeld();
  // Bytes still free.
  std::size_t Rest() const { return rest_; }
  kern::Fout Op() const;  // the error of a passed bound

 private:
  std::size_t rest_;
  std::size_t max_;
};

// A decimal number of digits only, or nothing when it does not fit in 64 bits.
std::optional<std::int64_t> getal(std::string_view cijfers);
// The error of a number that is too large for the reader.
kern::Fout teGrootGetal(std::string_view cijfers);

// Patterns over bytes: every byte is one character.
RE2::Options bytePatroon();

// Matches re against tekst (at its start when anchor is ANCHOR_START) and
// fills g[0] with the whole match and g[1..] with the groups.
template <std::size_t N>
bool zoek(const RE2& re, std::string_view tekst, RE2::Anchor anker, std::array<std::string_view, N>& g) {
  std::array<re2::StringPiece, N> s;
  if (!re.Match(re2::StringPiece(tekst.data(), tekst.size()), 0, tekst.size(), anker, s.data(), static_cast<int>(N))) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) g[i] = std::string_view(s[i].data(), s[i].size());
  return true;
}

}  // namespace kavelo::printtaal
