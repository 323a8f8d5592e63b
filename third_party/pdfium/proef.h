// Test-only: provoke a trap inside PDFium, to prove that a fault there
// becomes an error of the call and that the instance is made anew.
// Not for use outside tests.
#pragma once

#include "kern/fout.h"
#include "pdfium/machine.h"

namespace kavelo::pdfium {

// The kinds of trap LokVal can provoke.
inline constexpr int kValBuitenGeheugen = 1;    // PDFium reads far outside its memory
inline constexpr int kValOnbekendeFunctie = 2;  // an indirect call to a missing function
inline constexpr int kValTeDiep = 3;            // the call depth limit
inline constexpr int kValAfgebroken = 4;        // abort()

// Makes the session's instance trap; returns the resulting error (a Val).
kern::Fout LokVal(Sessie& s, int soort);

}  // namespace kavelo::pdfium
