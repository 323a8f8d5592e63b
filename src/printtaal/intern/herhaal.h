// The copy rule that all writers but Brother share, and the bounded form of
// every writer, package-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "kern/fout.h"
#include "printtaal/opdracht.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

// No bound: the writers of schrijf.h.
inline constexpr std::size_t kOnbegrensd = std::numeric_limits<std::size_t>::max();

// The error of a stream that passes max bytes.
inline kern::Fout teLang(std::size_t max) {
  return kern::Fout::Van(TeLang(max));
}

// Drives a page writer pagina(beeld, kopieen, uit) that appends one page,
// printed `kopieen` times by the printer, to uit. When the language has a
// copy count (printerTelt), a single page is written once with all copies.
// Otherwise, and for several pages, the set of pages is written once with
// one copy each and then repeated as it is until there are aantal() sets:
// every set is the same bytes. Fails with TeLang as soon as the stream
// passes max bytes, and before any copy is made when all of them would.
template <class Pagina>
kern::Uitkomst<std::string> herhaal(const Opdracht& o, std::size_t max, bool printerTelt, Pagina&& pagina) {
  std::string uit;
  const auto& p = o.Beelden;
  if (p.empty()) return uit;
  const bool zelf = printerTelt && p.size() == 1;
  for (const raster::Beeld& b : p) {
    pagina(b, zelf ? o.aantal() : 1, uit);
    if (uit.size() > max) return kern::Mis(teLang(max));
  }
  const std::size_t n = zelf ? 1 : static_cast<std::size_t>(o.aantal());
  const std::size_t set = uit.size();
  if (set > max / n) return kern::Mis(teLang(max));
  uit.reserve(set * n);
  for (std::size_t k = 1; k < n; ++k) uit.append(uit.data(), set);
  return uit;
}

// The writers with a bound (the functions of schrijf.h with max = kOnbegrensd).
kern::Uitkomst<std::string> zpl(const Opdracht& o, std::size_t max);
kern::Uitkomst<std::string> epl(const Opdracht& o, std::size_t max);
kern::Uitkomst<std::string> tspl(const Opdracht& o, std::size_t max);
kern::Uitkomst<std::string> dpl(const Opdracht& o, std::size_t max);
kern::Uitkomst<std::string> escpos(const Opdracht& o, std::size_t max);
kern::Uitkomst<std::string> brother(const Opdracht& o, std::size_t max);

// The stream of a writer without a bound, which never fails.
inline std::string onbegrensd(kern::Uitkomst<std::string> u) {
  return u ? std::move(*u) : std::string();
}

}  // namespace kavelo::printtaal
