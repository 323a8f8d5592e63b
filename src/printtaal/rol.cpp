// The Brother roll table and the look-up by size.
#include "printtaal/rol.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kavelo::printtaal {

namespace {

constexpr std::array<RolRij, 26> kRollen{{
    {12, 0, 106, 0, 29, 74},        {29, 0, 306, 0, 6, 50},         {38, 0, 413, 0, 12, 56},
    {50, 0, 554, 0, 12, 56},        {54, 0, 590, 0, 0, 44},         {62, 0, 696, 0, 12, 56},
    {102, 0, 1164, 0, -1, 56},      {104, 0, 1200, 0, -1, 38},      {17, 54, 165, 566, 0, 44},
    {17, 87, 165, 956, 0, 44},      {23, 23, 236, 202, 42, 85},     {29, 42, 306, 425, 6, 50},
    {29, 90, 306, 991, 6, 50},      {38, 90, 413, 991, 12, 56},     {39, 48, 425, 495, 6, 50},
    {52, 29, 578, 271, 0, 44},      {54, 29, 602, 271, 59, -1},     {60, 86, 672, 954, 24, 68},
    {60, 87, 672, 954, 24, 68},     {62, 29, 696, 271, 12, 56},     {62, 60, 696, 645, 12, -1},
    {62, 75, 696, 820, 12, -1},     {62, 100, 696, 1109, 12, 56},   {102, 51, 1164, 526, -1, 56},
    {102, 152, 1164, 1660, -1, 56}, {104, 164, 1200, 1822, -1, 38},
}};

}  // namespace

std::span<const RolRij> BrotherRollen() {
  return kRollen;
}

BrotherRol ZoekBrotherRol(std::int64_t b, std::int64_t l, bool breed, bool compressie) {
  if (b == 103) b = 104;
  if (b <= 0) {
    b = 62;
    l = 0;
  }
  // Sizes come from printers and label records; bounding them keeps a
  // nonsense request from overflowing the score without changing the choice.
  b = std::clamp<std::int64_t>(b, 0, std::int64_t{1} << 30);
  l = std::clamp<std::int64_t>(l, std::int64_t{-1} << 30, std::int64_t{1} << 30);
  std::size_t keuze = 5;
  std::int64_t beste = 0x40000000;
  for (std::size_t i = 0; i < kRollen.size(); ++i) {
    const RolRij& r = kRollen[i];
    if ((r.LengteMM == 0) != (l == 0)) continue;
    const std::int64_t score = std::llabs(r.BreedteMM - b) * 1000 + std::llabs(r.LengteMM - l);
    if (score < beste) {
      beste = score;
      keuze = i;
    }
  }
  const RolRij& r = kRollen[keuze];
  BrotherRol rol{.BreedteMM = r.BreedteMM,
                 .LengteMM = r.LengteMM,
                 .Punten = r.Punten,
                 .Rijen = r.Rijen,
                 .Rechts = r.Rechts720,
                 .Pinnen = 720,
                 .Compressie = compressie};
  if (breed || r.Rechts720 == -1) {
    rol.Pinnen = 1296;
    rol.Rechts = r.Rechts1296 != -1 ? r.Rechts1296 : r.Rechts720 + 44;
  }
  return rol;
}

}  // namespace kavelo::printtaal
