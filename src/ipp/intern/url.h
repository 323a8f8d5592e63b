// Inside the ipp package: the parts of an address such as
// "ipp://host:631/printers/Q", as far as this package needs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavelo::ipp::detail {

struct Url {
  std::string schema;     // lower case
  std::string gebruiker;  // "user@" when given (with its "@"), else empty
  std::string host;       // without square brackets
  bool v6 = false;        // the host was written in square brackets
  std::string poort;      // digits; empty when absent
  std::string pad;        // path and query, "" or starting with "/" or "?"

  // host as in a URL (brackets around an IPv6 host) and ":" + port.
  std::string hostPoort() const;
};

// Parses "schema://[user@]host[:port][/path][?query][#fragment]"; the
// fragment is dropped. nullopt when it does not read as such.
std::optional<Url> ontleed(std::string_view adres);

// The host with its %XX escapes undone; nullopt when an escape is broken.
std::optional<std::string> ontsnap(std::string_view host);

// The local socket an address names itself: its host, unescaped, when that
// is an absolute path ("%2Frun%2Fcups%2Fcups.sock").
std::optional<std::string> socketInHost(const Url& u);

}  // namespace kavelo::ipp::detail
