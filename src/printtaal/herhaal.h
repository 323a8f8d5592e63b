// The copy rule that all writers but Brother share, package-internal.
#pragma once

#include <cstdint>
#include <string>

#include "printtaal/opdracht.h"

namespace kavelo::printtaal {

// Drives a page writer pagina(beeld, kopieen, eerste, laatste, uit) that
// appends one page printed `kopieen` times to uit. A single page is written
// once with all copies (the printer makes them); several pages are written
// as a collated set aantal() times, one copy each, with eerste true only for
// the very first call and laatste only for the very last.
template <class Pagina>
std::string herhaal(const Opdracht& o, Pagina&& pagina) {
  std::string uit;
  const auto& p = o.Beelden;
  if (p.empty()) return uit;
  if (p.size() == 1) {
    pagina(p[0], o.aantal(), true, true, uit);
    return uit;
  }
  const std::int64_t n = o.aantal();
  for (std::int64_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const bool eerste = k == 0 && i == 0;
      const bool laatste = k == n - 1 && i == p.size() - 1;
      pagina(p[i], 1, eerste, laatste, uit);
    }
  }
  return uit;
}

}  // namespace kavelo::printtaal
