/*
 * Splits a URL by hand into scheme, host and port, and builds from them the sentence shown for a
 * queue or the host and port of a direct printer. ontleed parses for the three public functions
 * that read a URL, with hostUit checking the host. They treat failure differently: verbindingVan
 * still gives a sentence, adresVan gives an empty Adres with ok false, and urlDelen passes the
 * validity on. No state is kept between calls.
 */
#include "printers/adres.h"

#include <algorithm>

#include <fmt/format.h>

#include "printers/herken.h"
#include "printers/tekst.h"

namespace kavelo::printers {
namespace {

// The parts of a URL that this package uses.
struct Delen {
  std::string schema;   // lower case
  std::string host;     // brackets removed, percent escapes decoded
  std::string poort;    // as written; empty when absent
  bool geldig = false;  // scheme, authority and host are well formed
};

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isCijfer(char c) {
  return c >= '0' && c <= '9';
}

int hexWaarde(char c) {
  if (isCijfer(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks and decodes a host. Letters, digits and the URL punctuation that a
// host may hold pass; spaces, control characters and other ASCII signs make
// the host invalid. A percent escape is allowed for "%" itself (the zone of
// an IPv6 address) and for bytes of non-ASCII characters.
bool hostUit(std::string_view ruw, std::string& uit) {
  // Bytes are appended as they pass, so after a false return uit may hold the start of a refused
  // host.
  uit.clear();
  for (std::size_t i = 0; i < ruw.size(); ++i) {
    char c = ruw[i];
    if (c == '%') {
      if (i + 2 >= ruw.size()) return false;
      int hoog = hexWaarde(ruw[i + 1]), laag = hexWaarde(ruw[i + 2]);
      if (hoog < 0 || laag < 0) return false;
      int b = hoog * 16 + laag;
      // "%25" gives 0x25, the percent sign, and passes; "%20" gives 0x20, a space, and is refused
      // just as a literal space is.
      if (b < 0x80 && b != '%') return false;
      uit.push_back(static_cast<char>(b));
      i += 2;
      continue;
    }
    // The cast matters where char is signed: a byte of a non-ASCII character would be negative
    // there and fail the comparison.
    bool goed = static_cast<unsigned char>(c) >= 0x80 || isLetter(c) || isCijfer(c) ||
                std::string_view("-._~!$&'()*+,;=:<>\"").find(c) != std::string_view::npos;
    if (!goed) return false;
    uit.push_back(c);
  }
  return true;
}

Delen ontleed(std::string_view s) {
  Delen d;
  // The fragment goes before the query, so a '?' inside a fragment is never taken for the start of
  // one.
  if (auto p = s.find('#'); p != std::string_view::npos) s = s.substr(0, p);
  if (auto p = s.find('?'); p != std::string_view::npos) s = s.substr(0, p);

  auto dubbelepunt = s.find(':');
  if (dubbelepunt == std::string_view::npos || dubbelepunt == 0 || !isLetter(s[0])) return d;
  for (char c : s.substr(0, dubbelepunt))
    if (!isLetter(c) && !isCijfer(c) && c != '+' && c != '-' && c != '.') return d;
  d.schema = kleineLetters(s.substr(0, dubbelepunt));

  std::string_view rest = s.substr(dubbelepunt + 1);
  if (!rest.starts_with("//")) return d;  // no authority, so no host
  rest.remove_prefix(2);
  std::string_view gezag = rest.substr(0, rest.find('/'));
  // Drops user information up to the last '@', before the colon search below could take a colon in
  // it for the port's.
  if (auto p = gezag.rfind('@'); p != std::string_view::npos) gezag.remove_prefix(p + 1);

  std::string_view host = gezag, poort;
  if (gezag.starts_with('[')) {
    auto sluit = gezag.find(']');
    if (sluit == std::string_view::npos) return d;
    host = gezag.substr(1, sluit - 1);
    std::string_view na = gezag.substr(sluit + 1);
    if (!na.empty()) {
      if (na[0] != ':') return d;
      poort = na.substr(1);
    }
  } else if (auto p = gezag.rfind(':'); p != std::string_view::npos) {
    host = gezag.substr(0, p);
    poort = gezag.substr(p + 1);
    // A bare IPv6 address without brackets cannot be told from host and port.
    if (host.find(':') != std::string_view::npos) return d;
  }
  if (!hostUit(host, d.host)) return d;
  d.poort = std::string(poort);
  d.geldig = true;
  return d;
}

}  // namespace

std::string hostEnPoort(std::string_view host, int poort) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, poort);
  return fmt::format("{}:{}", host, poort);
}

Verbinding verbindingVan(std::string_view uri, std::string_view model) {
  auto scheiding = uri.find("://");
  if (scheiding == std::string_view::npos) return {"", "", 0, "Via de Mac"};

  Verbinding v;
  // Taken from the text itself, so the scheme and its sentence survive when ontleed refuses the
  // rest, as with an escaped space in a dnssd host.
  v.schema = kleineLetters(uri.substr(0, scheiding));
  if (Delen d = ontleed(uri); d.geldig) {
    v.host = d.host;
    // A negative result from geheelGetal becomes 0, the value for no port.
    v.poort = std::max(geheelGetal(d.poort), 0);
  }

  constexpr std::string_view viaMac = ", via de Mac";
  const std::string& s = v.schema;
  if (s == "smb") {
    v.tekst = fmt::format("Gedeeld via Windows{}", viaMac);
  } else if (s == "usb") {
    v.tekst = fmt::format("USB{}", viaMac);
  } else if (s == "wsd") {
    v.tekst = fmt::format("Netwerk (WSD){}", viaMac);
  } else if (s == "lpd") {
    v.tekst = fmt::format("Netwerk {} (LPD){}", v.host, viaMac);
  } else if (s == "ipp" || s == "ipps" || s == "http" || s == "https" || s == "dnssd" || s == "mdns") {
    // Tested before the Bonjour schemes, so a dnssd or mdns queue whose model counts as AirPrint
    // is shown as AirPrint.
    if (airPrint(model)) {
      v.tekst = fmt::format("AirPrint{}", viaMac);
    } else if (s == "dnssd" || s == "mdns") {
      v.tekst = fmt::format("Bonjour{}", viaMac);
    } else {
      v.tekst = fmt::format("Netwerk {} (IPP){}", v.host, viaMac);
    }
  } else if (s == "socket") {
    if (v.poort == 0) v.poort = 9100;
    v.tekst = fmt::format("Netwerk {}, poort {}", v.host, v.poort);
  } else {
    v.tekst = "Via de Mac";
  }
  return v;
}

UrlDelen urlDelen(std::string_view url) {
  Delen d = ontleed(url);
  return {std::move(d.schema), std::move(d.host), std::move(d.poort), d.geldig};
}

Adres adresVan(std::string_view adres) {
  Delen d = ontleed(adres);
  if (!d.geldig || d.host.empty()) return {};
  int standaard = 0;
  if (d.schema == "socket") {
    standaard = 9100;
  } else if (d.schema == "ipp" || d.schema == "ipps") {
    standaard = 631;
  } else {
    return {};
  }
  int poort = d.poort.empty() ? 0 : geheelGetal(d.poort);
  // Refuses before the default is filled in: 70000 fails, while an absent port and 0 both go on to
  // the default of the scheme.
  if (poort < 0 || poort > 65535) return {};
  if (poort == 0) poort = standaard;
  return {hostEnPoort(d.host, poort), d.schema, true};
}

}  // namespace kavelo::printers
