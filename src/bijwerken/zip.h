// A look into a zip archive before it is unpacked: its central directory
// is read and every entry must be a plain relative path inside the folder
// it is unpacked into, every link must point inside it too, and the sizes
// the entries claim must stay within bounds. unzip runs only after this.
//
// What unzip unpacks must be what was looked at here: the directory holds
// exactly the entries the end record counts and ends where that record
// begins, a Unicode path field (which unzip prefers) carries the same
// name, and each entry's data is inflated to see that it unpacks to no
// more than the size it claims.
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
