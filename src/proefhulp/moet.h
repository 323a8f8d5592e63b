// Test and benchmark support: a part of the program's own fixture that must
// be there. Without it the run ends, its reason on standard error, since a
// run without it would measure or test something else.
//
//   proefhulp::Moet(pagina.Streepjescode(...), "streepjescode");
#pragma once

#include <cstdio>
#include <cstdlib>

#include "kern/fout.h"

namespace kavelo::proefhulp {

inline void Moet(const kern::Fout& f, const char* wat) {
  if (!f) return;
  std::fprintf(stderr, "%s: %s\n", wat, f.Tekst().c_str());
  std::abort();
}
template <class T>
void Moet(const kern::Uitkomst<T>& u, const char* wat) {
  if (!u) Moet(u.error(), wat);
}

}  // namespace kavelo::proefhulp
