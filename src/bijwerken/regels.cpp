// The rules that need no network: versions, addresses, names, the key.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "bijwerken/bijwerken.h"
#include "bijwerken/intern.h"
#include "kern/aanhalen.h"

#ifndef KAVELO_BIJWERK_SLEUTEL
#define KAVELO_BIJWERK_SLEUTEL ""
#endif

namespace kavelo::bijwerken {
namespace {

// Three numbers, or nothing when the text is not a version.
std::optional<std::array<std::uint64_t, 3>> delen(std::string_view v) {
  // White space around the version is accepted, so " 1.7.0\n" reads as 1, 7, 0.
  v = Trim(v);
  std::array<std::uint64_t, 3> uit{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t punt = v.find('.');
    std::string_view deel = i < 2 ? v.substr(0, punt) : v;
    if (i < 2 && punt == std::string_view::npos) return std::nullopt;
    // A lone "0" is a number, but "1.07.0" is refused, so each version has one spelling.
    if (deel.empty() || (deel.size() > 1 && deel[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : deel) {
      if (c < '0' || c > '9') return std::nullopt;
      // Tested before multiplying, so n * 10 plus the digit cannot wrap: with n at
      // 1844674407370955161 a next digit 5 still fits and a 6 is refused.
      if (n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    uit[i] = n;
    if (i < 2) v.remove_prefix(punt + 1);
  }
  return uit;
}

// Owns the curl handle for one parse. The handle is null when curl could not allocate it, which
// Mag checks before using it.
struct Url {
  CURLU* u = curl_url();
  ~Url() { curl_url_cleanup(u); }
  std::string deel(CURLUPart p) const {
    char* s = nullptr;
    // A part that is absent or cannot be read comes back as an empty string.
    if (curl_url_get(u, p, &s, 0) != CURLUE_OK || s == nullptr) return {};
    std::string uit(s);
    curl_free(s);
    return uit;
  }
};

bool terugluslus(std::string host) {
  if (host == "localhost") return true;
  // An IPv6 host in a URL stands in brackets, which inet_pton does not take.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

int basis64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// The result points into the memory of s and must not outlive it.
std::string_view Trim(std::string_view s) {
  const char* wit = " \t\n\r\v\f";
  const auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(wit) - begin + 1);
}

// Strict decoder: nothing comes back for a foreign character, misplaced padding or a length that
// is no multiple of four. Empty text decodes to an empty string, which is not an error.
std::optional<std::string> Basis64(std::string_view tekst) {
  // Standard alphabet with "=" padding; line ends inside are skipped.
  std::string schoon;
  for (char c : tekst) {
    if (c != '\r' && c != '\n') schoon += c;
  }
  if (schoon.size() % 4 != 0) return std::nullopt;
  std::string uit;
  for (std::size_t i = 0; i < schoon.size(); i += 4) {
    const bool laatste = i + 4 == schoon.size();
    int w[4];
    int vulling = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = schoon[i + static_cast<std::size_t>(k)];
      // Padding counts only as the third or fourth character of the last group. Elsewhere "=" goes
      // to basis64, which gives -1, and the text is refused.
      if (c == '=' && laatste && k >= 2) {
        w[k] = 0;
        ++vulling;
        continue;
      }
      if (vulling > 0) return std::nullopt;  // data after padding
      w[k] = basis64(c);
      if (w[k] < 0) return std::nullopt;
    }
    // Four values of 6 bits make 24 bits, or three bytes. "QQ==" gives 0x410000, so one byte "A";
    // "QR==" gives 0x411000, whose leftover bits the next check refuses.
    const std::uint32_t n = (static_cast<std::uint32_t>(w[0]) << 18) | (static_cast<std::uint32_t>(w[1]) << 12) |
                            (static_cast<std::uint32_t>(w[2]) << 6) | static_cast<std::uint32_t>(w[3]);
    // Bits under the padding must be zero, as a strict decoder demands.
    if ((vulling == 1 && (n & 0xff) != 0) || (vulling == 2 && (n & 0xffff) != 0)) return std::nullopt;
    uit += static_cast<char>((n >> 16) & 0xff);
    if (vulling < 2) uit += static_cast<char>((n >> 8) & 0xff);
    if (vulling < 1) uit += static_cast<char>(n & 0xff);
  }
  return uit;
}

std::string PadSegment(std::string_view naam) {
  // As a URL path segment: unreserved characters and ":@&=+$" stay.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uit;
  for (unsigned char c : naam) {
    const bool blijft = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == '~' || std::strchr(":@&=+$", c) != nullptr;
    // strchr also finds the terminating NUL of its list, so a zero byte must be ruled out here to
    // become "%00". A space becomes "%20" and a slash "%2F", so the name stays one segment.
    if (blijft && c != '\0') {
      uit += static_cast<char>(c);
    } else {
      uit += '%';
      uit += hex[c >> 4];
      uit += hex[c & 15];
    }
  }
  return uit;
}

std::string_view Opties::kIngebouwdeSleutel() {
  return KAVELO_BIJWERK_SLEUTEL;
}

const kern::Fout& FoutZonderSleutel() {
  // Built on the first call and shared by later ones; the language makes that initialisation
  // happen once, also with several threads.
  static const kern::Fout f =
      kern::Fout::Nieuw("deze kavelo is gebouwd zonder de sleutel van Morvan, dus hij werkt zichzelf niet bij");
  return f;
}

const kern::Fout& FoutHandtekening() {
  static const kern::Fout f =
      kern::Fout::Nieuw("de handtekening van de nieuwe versie klopt niet, dus de kavelo zet hem niet neer");
  return f;
}

kern::Uitkomst<std::array<std::uint8_t, 32>> SleutelUit(std::string_view tekst) {
  auto bytes = Basis64(Trim(tekst));
  // Text that is not Base64 and a key of another length give the same error. The size check also
  // keeps the memcpy below within the decoded bytes.
  if (!bytes || bytes->size() != 32) return kern::Mis(FoutZonderSleutel());
  std::array<std::uint8_t, 32> uit{};
  std::memcpy(uit.data(), bytes->data(), 32);
  return uit;
}

kern::Uitkomst<std::array<std::uint8_t, 32>> Sleutel() {
  return SleutelUit(Opties::kIngebouwdeSleutel());
}

bool Hoger(std::string_view a, std::string_view b) {
  auto x = delen(a);
  auto y = delen(b);
  // Text that is no version is never higher, nor is anything higher than it.
  if (!x || !y) return false;
  // Compares as numbers from left to right, so 1.10.0 is higher than 1.9.0.
  return *x > *y;
}

bool IsVersie(std::string_view v) {
  return delen(v).has_value();
}

// An empty Fout means the address is allowed. That takes https, or http to a loopback host when
// lokaal is set.
kern::Fout Mag(std::string_view adres, bool lokaal) {
  Url url;
  const std::string tekst(adres);
  std::string host;
  // c_str() would end at a NUL, and curl would then judge a shorter address than the one given.
  // Schemes unknown to curl are still parsed, so that the last error can name them.
  if (url.u != nullptr && tekst.find('\0') == std::string::npos &&
      curl_url_set(url.u, CURLUPART_URL, tekst.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    host = url.deel(CURLUPART_HOST);
  }
  if (host.empty()) return kern::Fout::Nieuw("het adres " + kern::Aanhalen(adres) + " voor de downloads klopt niet");
  const std::string schema = url.deel(CURLUPART_SCHEME);
  if (schema == "https") return {};
  if (lokaal && schema == "http" && terugluslus(host)) return {};
  return kern::Fout::Nieuw("de downloads moeten via https komen, niet via " + schema);
}

bool GewoneNaam(std::string_view naam) {
  if (naam.empty() || naam == "." || naam == ".." || naam[0] == '.') return false;
  // The explicit length 4 makes the NUL one of the characters searched for; without it the list
  // would end before it.
  return naam.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

std::string_view PlatformSleutel() {
  return "linux";
}

const Bestand* VoorDitPlatform(const Versiebestand& v) {
  // Points into v, so it is valid only as long as v keeps its record; null when v has no Linux
  // archive.
  return v.Linux ? &*v.Linux : nullptr;
}

}  // namespace kavelo::bijwerken
