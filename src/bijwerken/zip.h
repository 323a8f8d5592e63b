// A look into a zip archive before it is unpacked: its central directory
// is read and every entry must be a plain relative path inside the folder
// it is unpacked into, every link must point inside it too, and the sizes
// the entries claim must stay within bounds. unzip runs only after this.
#pragma once

#include <cstdint>
#include <string>

#include "kern/fout.h"

namespace kavelo::bijwerken::detail {

struct Zipgrenzen {
  std::uint64_t maxUitgepakt = 2ULL << 30;  // total of the sizes the entries claim
  std::uint32_t maxItems = 100000;
};

// The archive passes, or the error says which entry does not.
kern::Fout ControleerZip(const std::string& pad, const Zipgrenzen& grenzen);

// A link target that cannot lead out of the folder of its link: relative,
// without "..", not empty.
bool BinnenLink(std::string_view doel);

}  // namespace kavelo::bijwerken::detail
