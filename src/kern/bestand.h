// Reading whole files with a bound on their size.
#pragma once

#include <cstddef>
#include <string>

#include "kern/fout.h"

namespace kavelo::kern {

// The error of a file that does not exist; compare with Is().
const Fout& FoutBestaatNiet();

// Reads the whole file; a file larger than max is an error, so a hostile
// or broken file cannot take the memory. The error of a missing file wraps
// FoutBestaatNiet(); others carry the system's reason.
Uitkomst<std::string> LeesBestand(const std::string& pad, std::size_t max);

// "open <pad>: <reason>" style text of an errno value.
Fout SysteemFout(std::string_view wat, const std::string& pad, int errnum);

}  // namespace kavelo::kern
