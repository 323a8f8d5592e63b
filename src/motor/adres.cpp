#include "motor/adres.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kavelo::motor {
namespace {

const kern::Fout& foutLeeg() {
  static const kern::Fout f = kern::Fout::Nieuw("vul het adres van de winkel in");
  return f;
}
const kern::Fout& foutGeenAdres() {
  static const kern::Fout f = kern::Fout::Nieuw("dit is geen adres van een winkel");
  return f;
}
const kern::Fout& foutGeenHttps() {
  static const kern::Fout f = kern::Fout::Nieuw("het adres moet met https beginnen");
  return f;
}

bool isSpatie(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isCijfer(char c) {
  return c >= '0' && c <= '9';
}

std::string klein(std::string_view s) {
  std::string uit(s);
  for (char& c : uit) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return uit;
}

// A scheme is a letter followed by letters, digits, "+", "-" or ".".
bool geldigSchema(std::string_view s) {
  if (s.empty() || !isLetter(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return isLetter(c) || isCijfer(c) || c == '+' || c == '-' || c == '.'; });
}

// Host names: letters, digits, "-", ".", "_", "~" and the bytes of
// non-ASCII (international) names. Anything else cannot name a shop and
// would only fail later in a confusing way.
bool geldigeHostnaam(std::string_view h) {
  return std::all_of(h.begin(), h.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || isLetter(c) || isCijfer(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

bool alleenCijfers(std::string_view s) {
  return std::all_of(s.begin(), s.end(), isCijfer);
}

bool isIPv6(const std::string& h) {
  std::array<unsigned char, 16> buf{};
  return inet_pton(AF_INET6, h.c_str(), buf.data()) == 1;
}

}  // namespace

bool lokaal(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  std::array<unsigned char, 16> buf{};
  if (inet_pton(AF_INET, h.c_str(), buf.data()) == 1) return buf[0] == 127;
  if (inet_pton(AF_INET6, h.c_str(), buf.data()) == 1) {
    static constexpr std::array<unsigned char, 16> een{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (buf == een) return true;
    // ::ffff:a.b.c.d is the IPv4 address a.b.c.d.
    static constexpr std::array<unsigned char, 12> v4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(buf.data(), v4.data(), v4.size()) == 0 && buf[12] == 127;
  }
  return false;
}

kern::Uitkomst<std::string> SchoonAdres(std::string_view tekst) {
  while (!tekst.empty() && isSpatie(tekst.front())) tekst.remove_prefix(1);
  while (!tekst.empty() && isSpatie(tekst.back())) tekst.remove_suffix(1);
  if (tekst.empty()) return kern::Mis(foutLeeg());

  std::string url(tekst);
  if (url.find("://") == std::string::npos) url = "https://" + url;
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return kern::Mis(foutGeenAdres());
  }

  std::string_view rest(url);
  std::size_t dp = rest.find(':');
  std::string_view schema = rest.substr(0, dp);
  if (!geldigSchema(schema)) return kern::Mis(foutGeenAdres());
  rest.remove_prefix(dp + 1);
  if (!rest.starts_with("//")) return kern::Mis(foutGeenAdres());
  rest.remove_prefix(2);
  std::string_view gezag = rest.substr(0, rest.find_first_of("/?#"));
  if (gezag.find('@') != std::string_view::npos) return kern::Mis(foutGeenAdres());

  std::string_view host, poort;
  if (gezag.starts_with('[')) {
    std::size_t eind = gezag.find(']');
    if (eind == std::string_view::npos) return kern::Mis(foutGeenAdres());
    host = gezag.substr(1, eind - 1);
    std::string_view na = gezag.substr(eind + 1);
    if (!na.empty()) {
      if (na[0] != ':') return kern::Mis(foutGeenAdres());
      poort = na.substr(1);
    }
    if (!isIPv6(std::string(host))) return kern::Mis(foutGeenAdres());
  } else {
    std::size_t dubbelepunt = gezag.rfind(':');
    host = gezag.substr(0, dubbelepunt);
    if (dubbelepunt != std::string_view::npos) poort = gezag.substr(dubbelepunt + 1);
    if (!geldigeHostnaam(host)) return kern::Mis(foutGeenAdres());
  }
  if (host.empty() || !alleenCijfers(poort)) return kern::Mis(foutGeenAdres());

  std::string h = klein(host);
  std::string s = klein(schema);
  if (s != "https" && !(s == "http" && lokaal(h))) return kern::Mis(foutGeenHttps());

  std::string uit = s + "://";
  uit += h.find(':') != std::string::npos ? "[" + h + "]" : h;
  if (!poort.empty()) uit += ":" + std::string(poort);
  return uit;
}

}  // namespace kavelo::motor
