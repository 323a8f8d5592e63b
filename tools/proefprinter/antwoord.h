// The bytes the test printer answers to each query in a given state, also
// used to seed the fuzz targets of the answer parsers.
#pragma once

#include <string>

#include "proefprinter/proefprinter.h"

namespace kavelo::proefprinter {

// The three STX…ETX strings of a Zebra host status answer (~HS), each
// followed by CR LF.
std::string ZebraStatus(const Staat& s);
// A Zebra host identification answer (~HI): model, firmware, dots per mm, memory.
std::string ZebraIdentiteit(const Staat& s);
// The 32-byte Brother QL status answer (ESC i S), series '4'.
std::string BrotherStatus(const Staat& s);

}  // namespace kavelo::proefprinter
