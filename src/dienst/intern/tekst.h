// Small text rules the files of the service share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavelo::dienst {

// The text without white space at either end.
std::string getrimd(std::string_view s);

// Text from a shop, as the snapshot keeps it: valid UTF-8 (bad bytes become
// U+FFFD) and at most max bytes, never cut inside a character. Control
// characters stay: the snapshot is JSON, and the page shows it as text.
std::string begrensd(std::string_view s, std::size_t max);

// The number of Unicode characters of a UTF-8 text.
std::size_t tekens(std::string_view s);

// Longest shop name, printer name or computer name the service keeps.
inline constexpr std::size_t kMaxNaam = 200;
// Longest job title, author or message the snapshot shows.
inline constexpr std::size_t kMaxTekst = 1000;

}  // namespace kavelo::dienst
