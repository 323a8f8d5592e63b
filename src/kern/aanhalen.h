// Quoting of text for messages and logs, by Go's %q rules: double quotes
// around, \a \b \f \n \r \t \v \\ \" escaped, other control bytes and bytes
// that are not UTF-8 as \xhh, and unprintable code points as \uhhhh or
// \Uhhhhhhhh; printable letters of any script stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace kavelo::kern {

std::string Aanhalen(std::string_view tekst);

// True when the text is valid UTF-8 and every character in it is printable
// (the space included), so that Aanhalen would escape nothing but \ and ".
bool Drukbaar(std::string_view tekst);

}  // namespace kavelo::kern
