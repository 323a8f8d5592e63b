// IPP addresses: their HTTP form, the print system's address, and which
// way a connection goes (a local socket or TCP).
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "ipp/ipp.h"
#include "ipp/intern/url.h"
#include "kern/aanhalen.h"

namespace kavelo::ipp {

namespace detail {

namespace {

// A scheme starts with a letter; digits, plus, minus and dot are accepted only after that.
bool schemaTeken(char c, bool eerste) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !eerste && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

// True for an empty text as well, so an address ending its host with a bare colon parses as having
// no port.
bool alleenCijfers(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Characters that never belong in a host, whatever its form.
bool vreemd(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '@' || c == '[' || c == ']' || c == '<' || c == '>' ||
        c == '"' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`') {
      return true;
    }
  }
  return false;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The host is stored without brackets, so an IPv6 literal gets them back here; otherwise its
// colons would run into the port.
std::string Url::hostPoort() const {
  std::string h = v6 ? "[" + host + "]" : host;
  return poort.empty() ? h : h + ":" + poort;
}

std::optional<Url> ontleed(std::string_view adres) {
  const std::size_t sep = adres.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Url u;
  for (std::size_t i = 0; i < sep; ++i) {
    if (!schemaTeken(adres[i], i == 0)) return std::nullopt;
    u.schema += static_cast<char>(std::tolower(static_cast<unsigned char>(adres[i])));
  }
  std::string_view rest = adres.substr(sep + 3);
  const std::size_t eindAutoriteit = rest.find_first_of("/?#");
  std::string_view autoriteit = rest.substr(0, eindAutoriteit);
  std::string_view pad = eindAutoriteit == std::string_view::npos ? std::string_view() : rest.substr(eindAutoriteit);
  if (std::size_t hekje = pad.find('#'); hekje != std::string_view::npos) pad = pad.substr(0, hekje);
  // Spaces and control characters are refused, so a line break cannot get into the path.
  for (char c : pad) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  u.pad = pad;

  // The last '@' ends the user part, and vreemd refuses another one before it: "a@b@h" fails. The
  // '@' stays in gebruiker, so httpAdres can put it back without a test.
  if (std::size_t at = autoriteit.rfind('@'); at != std::string_view::npos) {
    u.gebruiker = autoriteit.substr(0, at + 1);
    if (vreemd(autoriteit.substr(0, at))) return std::nullopt;
    autoriteit = autoriteit.substr(at + 1);
  }
  std::string_view host = autoriteit, poort;
  bool metPoort = false;
  if (!autoriteit.empty() && autoriteit.front() == '[') {
    const std::size_t sluit = autoriteit.find(']');
    if (sluit == std::string_view::npos) return std::nullopt;
    host = autoriteit.substr(1, sluit - 1);
    std::string_view na = autoriteit.substr(sluit + 1);
    if (!na.empty()) {
      if (na.front() != ':') return std::nullopt;
      poort = na.substr(1);
      metPoort = true;
    }
    u.v6 = true;
    for (char c : host) {
      // Hex digits and colons, and after "%25" a zone name.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '%' && c != '-' && c != '_') {
        return std::nullopt;
      }
    }
  } else {
    const std::size_t dp = autoriteit.rfind(':');
    if (dp != std::string_view::npos) {
      host = autoriteit.substr(0, dp);
      poort = autoriteit.substr(dp + 1);
      metPoort = true;
    }
    // A colon left in the host after the port is cut off means an IPv6 address without brackets,
    // where host and port cannot be told apart; "fe80::1" would leave "fe80:" and is refused.
    if (host.find(':') != std::string_view::npos || vreemd(host)) return std::nullopt;
  }
  if (metPoort && (!alleenCijfers(poort) || poort.size() > 5)) return std::nullopt;
  u.host = host;
  u.poort = poort;
  return u;
}

std::optional<std::string> ontsnap(std::string_view host) {
  std::string uit;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] != '%') {
      uit += host[i];
      continue;
    }
    // Two digits must follow the percent sign: "%2F" becomes 2 * 16 + 15 = 47, a slash, while "%2"
    // at the end fails.
    if (i + 2 >= host.size()) return std::nullopt;
    const int a = hex(host[i + 1]), b = hex(host[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    uit += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return uit;
}

// Tells a socket path from a host name: only an escaped host that decodes to an absolute path
// counts. In an IPv6 host the percent sign introduces a zone, so those are left out. A NUL byte
// would cut the path short in system calls.
std::optional<std::string> socketInHost(const Url& u) {
  if (u.v6 || u.host.find('%') == std::string::npos) return std::nullopt;
  auto pad = ontsnap(u.host);
  if (!pad || pad->empty() || pad->front() != '/' || pad->find('\0') != std::string::npos) return std::nullopt;
  return pad;
}

}  // namespace detail

namespace {

// Escapes a socket path for the host part of an address.
std::string ontsnapPad(std::string_view pad) {
  std::string uit;
  for (char c : pad) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      uit += c;
    } else {
      // The slash must be escaped too, because ontleed ends the host at the first one: "/run/x"
      // becomes "%2Frun%2Fx", which ontsnap turns back.
      uit += fmt::format("%{:02X}", u);
    }
  }
  return uit;
}

}  // namespace

kern::Uitkomst<std::string> httpAdres(std::string_view adres) {
  auto u = detail::ontleed(adres);
  std::string schema;
  if (u) {
    if (u->schema == "ipp" || u->schema == "http") schema = "http";
    if (u->schema == "ipps" || u->schema == "https") schema = "https";
  }
  if (!u || schema.empty() || u->host.empty()) {
    return kern::Mis(kern::Foutf("{} is geen ipp-adres", kern::Aanhalen(adres)));
  }
  // 631 is filled in for http and https addresses too, not their usual 80 and 443.
  if (u->poort.empty()) u->poort = "631";
  return fmt::format("{}://{}{}{}", schema, u->gebruiker, u->hostPoort(), u->pad);
}

// The host comes without brackets or port, and a socket path in it is still escaped.
kern::Uitkomst<std::string> HostVan(std::string_view adres) {
  auto u = detail::ontleed(adres);
  if (!u || u->host.empty()) return kern::Mis(kern::Foutf("{} is geen ipp-adres", kern::Aanhalen(adres)));
  return u->host;
}

std::span<const std::string> LokaleSockets() {
  // Static because the returned span only points at the strings; they must outlive the call.
  static const std::array<std::string, 3> kSockets = {"/private/var/run/cupsd", "/run/cups/cups.sock",
                                                      "/var/run/cups/cups.sock"};
  return kSockets;
}

std::optional<std::string> kies(std::string_view host, std::string_view poort, std::span<const std::string> sockets) {
  // The texts are compared exactly, so the port must already be filled in and "::1" must come
  // without brackets. No result means that no local socket applies.
  if (poort != "631" || (host != "localhost" && host != "127.0.0.1" && host != "::1")) return std::nullopt;
  for (const std::string& s : sockets) {
    struct stat st {};
    // Only the existence of the path is tested, and the first one found wins, so the order of the
    // list is the preference.
    if (stat(s.c_str(), &st) == 0) return s;
  }
  return std::nullopt;
}

// The option goes before CUPS_SERVER and is returned unchanged, without being parsed. A value
// starting with a slash is a socket path and is escaped into the host part.
std::string PrintsysteemAdres(std::string_view optie) {
  if (!optie.empty()) return std::string(optie);
  const char* env = std::getenv("CUPS_SERVER");
  std::string_view server = env ? env : "";
  if (server.empty()) return "ipp://localhost:631/";
  if (server.front() == '/') return "ipp://" + ontsnapPad(server) + "/";
  // "host[:port]", possibly followed by "/version=1.1" as CUPS clients allow.
  server = server.substr(0, server.find('/'));
  if (server.empty()) return "ipp://localhost:631/";
  return fmt::format("ipp://{}/", server);
}

// Goes the other way from PrintsysteemAdres: an escaped socket host gives the plain path, and
// another host gives host and port, with 631 when none is named. User and path are dropped; an
// address that does not parse or has no host gives an empty text.
std::string CupsServerVoor(std::string_view adres) {
  auto u = detail::ontleed(adres);
  if (!u || u->host.empty()) return "";
  if (auto pad = detail::socketInHost(*u)) return *pad;
  if (u->poort.empty()) u->poort = "631";
  return u->hostPoort();
}

}  // namespace kavelo::ipp
