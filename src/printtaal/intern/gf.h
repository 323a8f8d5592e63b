// The data of a ZPL graphic field (^GFA), package-internal: the compressed
// Z64 form that the ZPL writer makes, and the ASCII hexadecimal form with
// ZPL's run-length letters that other programs write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kern/fout.h"

namespace kavelo::printtaal {

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
std::uint16_t crc16(std::string_view data);
// Base64 with the standard alphabet and "=" padding, no line breaks.
std::string base64(std::span<const std::uint8_t> data);
// The Z64 text of data: ":Z64:" + base64 of its zlib stream (level 9) + ":" + CRC.
std::string z64(std::span<const std::uint8_t> data);

// Decodes graphic field data with rijBytes bytes per row. At most max bytes
// are decoded: when the data holds more, the result is cut at max + 1 bytes,
// so the caller sees it is too long without the rest being unpacked.
kern::Uitkomst<std::vector<std::uint8_t>> leesGF(std::string_view tekst, std::int64_t rijBytes, std::size_t max);

}  // namespace kavelo::printtaal
