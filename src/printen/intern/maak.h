// Inside the output layer: the pieces of preparing a document that only
// this package uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kern/fout.h"

namespace kavelo::printen {

// The Dutch name of a language in messages ("Zebra-taal", "bontaal", ...).
std::string_view taalNaam(std::string_view taal);

// PNG bytes as a one-page PDF at resolution r, so that one image pixel
// becomes one printer dot; transparent parts lie on white.
kern::Uitkomst<std::string> pngPagina(std::string_view png, std::int64_t r);

}  // namespace kavelo::printen
