/*
 * Gathers tab-separated text and aligns it only at the end, because a cell's padding can depend on
 * later lines. Voeg appends; Schrijf splits the buffer into cells, measures the columns, writes
 * and clears.
 */
#include "app/kavelo/uitlijnen.h"

#include <algorithm>

namespace kavelo::app {
namespace {

constexpr std::size_t kTussenruimte = 2;

// Skips UTF-8 continuation bytes (10xxxxxx): "×" is C3 97 and counts once.
std::size_t tekens(std::string_view s) {
  return static_cast<std::size_t>(
      std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The views point into the caller's text; an empty line gives one empty cell.
std::vector<std::string_view> cellen(std::string_view regel) {
  std::vector<std::string_view> uit;
  while (true) {
    const auto tab = regel.find('\t');
    uit.push_back(regel.substr(0, tab));
    if (tab == std::string_view::npos) break;
    regel.remove_prefix(tab + 1);
  }
  return uit;
}

}  // namespace

void Uitlijner::Voeg(std::string_view tekst) {
  buffer_.append(tekst);
}

void Uitlijner::Schrijf(std::ostream& uit) {
  std::vector<std::vector<std::string_view>> regels;
  std::string_view rest = buffer_;
  bool laatsteHeeftEinde = true;
  while (!rest.empty()) {
    const auto eind = rest.find('\n');
    regels.push_back(cellen(rest.substr(0, eind)));
    laatsteHeeftEinde = eind != std::string_view::npos;
    if (!laatsteHeeftEinde) break;
    rest.remove_prefix(eind + 1);
  }

  // A column runs through consecutive lines that all have a cell in it.
  std::vector<std::vector<std::size_t>> breedte(regels.size());
  for (std::size_t i = 0; i < regels.size(); ++i) breedte[i].assign(regels[i].size(), 0);
  std::size_t kolommen = 0;
  for (const auto& r : regels) kolommen = std::max(kolommen, r.size());
  for (std::size_t k = 0; k + 1 < kolommen; ++k) {
    std::size_t i = 0;
    while (i < regels.size()) {
      // A line's last cell has no tab after it, so column k needs k + 2 cells; a shorter line ends
      // the run.
      if (regels[i].size() <= k + 1) {
        ++i;
        continue;
      }
      std::size_t j = i, max = 0;
      for (; j < regels.size() && regels[j].size() > k + 1; ++j) max = std::max(max, tekens(regels[j][k]));
      // "A" above "lang" gives 4 + 2 = 6, so "A" gets five spaces.
      for (std::size_t x = i; x < j; ++x) breedte[x][k] = max + kTussenruimte;
      i = j;
    }
  }

  for (std::size_t i = 0; i < regels.size(); ++i) {
    const auto& r = regels[i];
    for (std::size_t k = 0; k < r.size(); ++k) {
      uit << r[k];
      if (k + 1 < r.size()) uit << std::string(breedte[i][k] - tekens(r[k]), ' ');
    }
    // The last line gets a newline only if the input had one.
    if (i + 1 < regels.size() || laatsteHeeftEinde) uit << '\n';
  }
  // Cleared last, since the cells are views into this buffer.
  buffer_.clear();
}

}  // namespace kavelo::app
