// The bytes the test printer answers to each query in a given state, also
// used to seed the fuzz targets of the answer parsers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proefprinter/proefprinter.h"

namespace kavelo::proefprinter {

// The three STX…ETX strings of a Zebra host status answer (~HS), each
// followed by CR LF, with the counters of the printing.
std::string ZebraStatus(const Staat& s, const Voortgang& v = {});
// A Zebra host identification answer (~HI): model, firmware, dots per mm, memory.
std::string ZebraIdentiteit(const Staat& s);
// The 32-byte Brother QL status answer (ESC i S), series '4': the
// printing phase while labels are left; soort is its status type (0x00 an
// answer, 0x01 printing completed, ...).
std::string BrotherStatus(const Staat& s, const Voortgang& v = {}, std::uint8_t soort = 0x00);

// The labels in a job: per ZPL format (^XA … ^XZ) its quantity (^PQ, else
// 1); for a Brother raster job one per page; anything else one label.
std::vector<std::int64_t> Labels(std::string_view opdracht);

}  // namespace kavelo::proefprinter
