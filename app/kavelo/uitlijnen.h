// Text in aligned columns, for the tables of the command line.
//
// Lines are written with their cells separated by tabs; on Schrijf every
// column whose cells end in a tab is made as wide as its widest cell plus
// two spaces, filled with spaces. The text after a line's last tab is not
// part of a column and is written as it is. Widths count characters
// (UTF-8 code points), so "×" takes one place.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo::app {

class Uitlijner {
 public:
  // Adds text; lines end at "\n".
  void Voeg(std::string_view tekst);
  // Writes what was added, aligned, and starts over.
  void Schrijf(std::ostream& uit);

 private:
  std::string buffer_;
};

}  // namespace kavelo::app
