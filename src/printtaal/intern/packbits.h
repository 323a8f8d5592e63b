// PackBits (the TIFF scheme), used for the raster lines of Brother printers.
// Package-internal: the Brother writer and reader use it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kern/fout.h"

namespace kavelo::printtaal {

// Encodes data; never longer than len + (len + 127) / 128 bytes.
void packBits(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& uit);
std::vector<std::uint8_t> packBits(std::span<const std::uint8_t> data);

// Decodes PackBits; data missing behind a header gives "PackBits is afgebroken".
// The result is at most 64 times as long as the input.
kern::Uitkomst<std::vector<std::uint8_t>> pakUit(std::span<const std::uint8_t> data);

}  // namespace kavelo::printtaal
