// EPL and TSPL writers: both send the page as one bitmap with inverted bits
// (in these languages a set bit is white).
#include <fmt/format.h>

#include <iterator>

#include "printtaal/intern/herhaal.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

namespace {

void omgekeerd(const raster::Beeld& b, std::string& uit) {
  const auto p = b.Punten();
  const std::size_t begin = uit.size();
  uit.resize(begin + p.size());
  for (std::size_t i = 0; i < p.size(); ++i) uit[begin + i] = static_cast<char>(~p[i]);
}

}  // namespace

kern::Uitkomst<std::string> epl(const Opdracht& o, std::size_t max) {
  return herhaal(o, max, true, [](const raster::Beeld& b, std::int64_t kopieen, std::string& uit) {
    fmt::format_to(std::back_inserter(uit), "\nN\nq{}\nQ{},24\nGW0,0,{},{},", b.Breedte(), b.Hoogte(), b.Rij(),
                   b.Hoogte());
    omgekeerd(b, uit);
    fmt::format_to(std::back_inserter(uit), "\nP{}\n", kopieen);
  });
}

kern::Uitkomst<std::string> tspl(const Opdracht& o, std::size_t max) {
  return herhaal(o, max, true, [&o](const raster::Beeld& b, std::int64_t kopieen, std::string& uit) {
    // Without a known label height the page itself tells how long it is.
    // A resolution below 1 would divide by zero; it counts as 1.
    const double hoogte = o.HoogteMM == 0
                              ? static_cast<double>(b.Hoogte()) * 25.4 / static_cast<double>(o.DPI < 1 ? 1 : o.DPI)
                              : o.HoogteMM;
    fmt::format_to(std::back_inserter(uit), "SIZE {:.1f} mm,{:.1f} mm\r\nGAP 3 mm,0 mm\r\nCLS\r\nBITMAP 0,0,{},{},0,",
                   o.BreedteMM, hoogte, b.Rij(), b.Hoogte());
    omgekeerd(b, uit);
    fmt::format_to(std::back_inserter(uit), "\r\nPRINT 1,{}\r\n", kopieen);
  });
}

std::string EPL(const Opdracht& o) {
  return onbegrensd(epl(o, kOnbegrensd));
}

std::string TSPL(const Opdracht& o) {
  return onbegrensd(tspl(o, kOnbegrensd));
}

}  // namespace kavelo::printtaal
