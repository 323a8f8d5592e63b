// Whole-file writes that readers see old or new, never half.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "kern/fout.h"

namespace kavelo::instelling {

// Writes bytes to a hidden temporary file beside pad (mode as given),
// flushes it to disk, renames it over pad and flushes the folder. The
// folder is created (0700) when missing. On any failure pad is untouched
// and the temporary file is gone.
kern::Fout SchrijfVeilig(const std::string& pad, std::string_view bytes, mode_t modus);

// Flushes a folder to disk so that a rename in it is durable.
kern::Fout SyncMap(const std::string& map);

}  // namespace kavelo::instelling
