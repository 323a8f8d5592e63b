// Readers of the printer languages: the reverse of the writers. They take a
// byte stream and give back the page images and the copies of each, read
// strictly so that a user can see what a printer would print and where a
// stream goes wrong. Every reader stops at the first problem and returns only
// the error, with a Dutch text meant for the user.
//
// The bytes are untrusted: every size taken from the stream is checked
// against the bytes really there before anything is allocated, compressed
// data is unpacked no further than it must yield, and all images of one
// stream together stay below a bound (max, in bytes of memory: the dots,
// every row at least one byte, and what each image takes besides its dots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kern/fout.h"
#include "raster/beeld.h"

namespace kavelo::printtaal {

// What a reader found: the images in order and, for each, its copy count.
struct Gelezen {
  std::vector<raster::Beeld> Beelden;
  std::vector<std::int64_t> Aantallen;  // one per image
};

// The default bound on all images of one stream together.
inline constexpr std::size_t kMaxBeeldBytes = std::size_t{256} << 20;

// The reader for a language name: "zpl", "epl", "tspl", "dpl", "escpos",
// "brother" (standard printer) or "brother-breed" (wide printer, 1296 pins).
// Any other name fails with "de taal %q kan de kavelo niet lezen".
kern::Uitkomst<Gelezen> Lees(std::string_view taal, std::string_view data, std::size_t max = kMaxBeeldBytes);

// ZPL: every label format with ^PW, ^LL, one ^GFA field and ^PQ.
kern::Uitkomst<Gelezen> LeesZPL(std::string_view data, std::size_t max = kMaxBeeldBytes);
// EPL: GW graphics, each followed by its P print command.
kern::Uitkomst<Gelezen> LeesEPL(std::string_view data, std::size_t max = kMaxBeeldBytes);
// TSPL: BITMAP graphics, each followed by its PRINT command.
kern::Uitkomst<Gelezen> LeesTSPL(std::string_view data, std::size_t max = kMaxBeeldBytes);
// DPL: graphics stored with <STX>I and placed side by side by a label format.
kern::Uitkomst<Gelezen> LeesDPL(std::string_view data, std::size_t max = kMaxBeeldBytes);
// ESC/POS: GS v 0 bands, an image ending at ESC @; one image per printed copy.
kern::Uitkomst<Gelezen> LeesESCPOS(std::string_view data, std::size_t max = kMaxBeeldBytes);
// Brother QL raster; breed for a wide (1296-pin) printer. One image per
// printed copy, as wide as the roll's printable area.
kern::Uitkomst<Gelezen> LeesBrother(std::string_view data, bool breed, std::size_t max = kMaxBeeldBytes);

}  // namespace kavelo::printtaal
