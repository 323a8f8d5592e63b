#include "venster/navigatie.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kavelo::venster {
namespace {

// The scheme in lower case, or "" when the address has none.
std::string schema(std::string_view adres) {
  const auto dubbelepunt = adres.find(':');
  if (dubbelepunt == std::string_view::npos || dubbelepunt == 0) return {};
  std::string s(adres.substr(0, dubbelepunt));
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(u));
  }
  return s;
}

}  // namespace

bool BlijftInVenster(std::string_view adres) {
  const std::string s = schema(adres);
  if (s == "about") return true;
  if (s != "http") return false;
  std::string_view rest = adres.substr(s.size() + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const auto eindeGezag = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view gezag = rest.substr(0, eindeGezag);
  std::string_view pad = rest.substr(eindeGezag);
  pad = pad.substr(0, std::min(pad.find_first_of("?#"), pad.size()));
  // user:password@host: the host is what follows the last "@".
  if (const auto at = gezag.rfind('@'); at != std::string_view::npos) gezag.remove_prefix(at + 1);
  std::string_view host = gezag;
  if (const auto dp = gezag.find(':'); dp != std::string_view::npos) {
    host = gezag.substr(0, dp);
    const std::string_view poort = gezag.substr(dp + 1);
    if (!std::all_of(poort.begin(), poort.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  }
  return host == "127.0.0.1" && pad.starts_with("/t/");
}

bool NaarBrowser(std::string_view adres) {
  const std::string s = schema(adres);
  return s == "http" || s == "https" || s == "mailto";
}

}  // namespace kavelo::venster
