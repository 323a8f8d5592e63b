// The window page's files, built into the program.
//
// The build turns the files of web/ into a generated source (see
// web_bestanden.cmake): the page is never read from disk at run time, so
// what the window shows is what was built and tested.
#pragma once

#include <optional>
#include <string_view>

namespace kavelo::scherm {

// The content of the file with this name ("index.html", "app.css", "app.js",
// "inter.woff2", "teken.png", and "favicon.ico", which holds teken.png), or
// nullopt.
std::optional<std::string_view> WebBestand(std::string_view naam);

}  // namespace kavelo::scherm
