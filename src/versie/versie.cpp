/*
 * Takes the system's name from the first os-release file that can be read and puts the processor
 * after it.
 */
#include "versie/versie.h"

#include "kern/bestand.h"

namespace kavelo::versie {
namespace {

// The value of one KEY=value line of an os-release file, with the shell
// quoting that the format allows taken off.
std::string waardeVan(std::string_view regel) {
  std::string_view w = regel;
  if (w.size() >= 2 && (w.front() == '"' || w.front() == '\'') && w.back() == w.front()) {
    const char aanhaling = w.front();
    w = w.substr(1, w.size() - 2);
    std::string uit;
    for (std::size_t i = 0; i < w.size(); ++i) {
      // Only double quotes know escapes: "a\"b" gives a"b, while between single quotes a backslash
      // stays.
      if (aanhaling == '"' && w[i] == '\\' && i + 1 < w.size()) ++i;
      uit += w[i];
    }
    return uit;
  }
  return std::string(w);
}

}  // namespace

std::string systeemVan(std::string_view tekst) {
  std::string naam;
  while (!tekst.empty()) {
    const auto eind = tekst.find('\n');
    std::string_view regel = tekst.substr(0, eind);
    tekst = eind == std::string_view::npos ? std::string_view() : tekst.substr(eind + 1);
    if (!regel.empty() && regel.back() == '\r') regel.remove_suffix(1);
    // A later PRETTY_NAME line replaces an earlier one, and an empty value ends up as "Linux"
    // below.
    if (regel.starts_with("PRETTY_NAME=")) naam = waardeVan(regel.substr(12));
  }
  if (naam.empty()) naam = "Linux";
  return naam + " (" + std::string(kProcessor) + ")";
}

std::string Systeem() {
  // The first readable file decides, even without a PRETTY_NAME line; the second is then not
  // tried.
  for (const char* pad : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto tekst = kern::LeesBestand(pad, 64 * 1024)) return systeemVan(*tekst);
  }
  return systeemVan("");
}

}  // namespace kavelo::versie
