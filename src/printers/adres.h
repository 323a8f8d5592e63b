// Device and printer addresses: how a queue reaches its printer, as a
// sentence for the user, and the host and port a direct printer is driven at.
#pragma once

#include <string>
#include <string_view>

namespace kavelo::printers {

// Host and port joined by a colon, an IPv6 host (one with a colon) in square
// brackets: "10.0.0.5:9100", "[fe80::1]:631".
std::string hostEnPoort(std::string_view host, int poort);

// How a queue reaches its printer, read from its device URI.
struct Verbinding {
  std::string schema;  // lower case; empty without "://"
  std::string host;    // without port and brackets
  int poort = 0;       // 0 when absent or not a number; 9100 for socket without one
  std::string tekst;   // sentence for the user, such as "USB, via de Mac"
};

// Reads a device URI; the model decides whether an IPP queue is shown as
// AirPrint.
Verbinding verbindingVan(std::string_view uri, std::string_view model);

// Where a direct printer is driven. ok only for a URL with a host and the
// scheme socket, ipp or ipps; a missing or zero port becomes 9100 for socket
// and 631 for IPP.
struct Adres {
  std::string hostEnPoort;
  std::string schema;
  bool ok = false;
};
Adres adresVan(std::string_view adres);

// The parts of a URL that this package reads. ok only when scheme and
// authority are well formed; host has its brackets removed and its escapes
// decoded, poort is as written (empty when absent).
struct UrlDelen {
  std::string schema;  // lower case
  std::string host;
  std::string poort;
  bool ok = false;
};
UrlDelen urlDelen(std::string_view url);

}  // namespace kavelo::printers
