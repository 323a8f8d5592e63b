// Which network printers to offer, and direct printers that moved.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "grens/grens.h"
#include "printers/adres.h"
#include "printers/netwerk.h"
#include "printers/tekst.h"

namespace kavelo::printers {
namespace {

// The normal text form of an IP address, an IPv4-mapped one as IPv4; empty
// when it is none.
std::string ipTekst(const std::string& a) {
  // Sixteen bytes hold either family; an IPv4 address fills only the first four.
  std::array<unsigned char, 16> b{};
  char tekst[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, a.c_str(), b.data()) == 1) return ::inet_ntop(AF_INET, b.data(), tekst, sizeof tekst);
  if (::inet_pton(AF_INET6, a.c_str(), b.data()) != 1) return {};
  // A mapped address is ten zero bytes, two bytes 0xff and then the four IPv4 bytes, hence the
  // offset of 12 below. Both spellings of one address thus give the same text and can be compared
  // as strings.
  const bool gemapt =
      std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff && b[11] == 0xff;
  if (gemapt) return ::inet_ntop(AF_INET, b.data() + 12, tekst, sizeof tekst);
  return ::inet_ntop(AF_INET6, b.data(), tekst, sizeof tekst);
}

// The address with its host replaced; scheme, user, port, path and query kept.
std::string vervangHost(std::string_view adres, std::string_view nieuw) {
  const auto schema = adres.find("://");
  if (schema == std::string_view::npos) return std::string(adres);
  const std::size_t begin = schema + 3;
  std::size_t eind = adres.find_first_of("/?#", begin);
  if (eind == std::string_view::npos) eind = adres.size();
  std::string_view gezag = adres.substr(begin, eind - begin);
  std::size_t hostBegin = begin;
  // The host starts after the last "@", so a user part that contains one itself is kept whole.
  if (auto at = gezag.rfind('@'); at != std::string_view::npos) hostBegin = begin + at + 1;
  std::string_view host = adres.substr(hostBegin, eind - hostBegin);
  std::size_t hostEind = eind;
  if (host.starts_with('[')) {
    if (auto sluit = host.find(']'); sluit != std::string_view::npos) hostEind = hostBegin + sluit + 1;
  } else if (auto dubbelepunt = host.rfind(':'); dubbelepunt != std::string_view::npos) {
    hostEind = hostBegin + dubbelepunt;
  }
  // A colon in the new host means IPv6, which needs brackets to keep it apart from the port.
  const std::string h =
      std::string(nieuw).find(':') != std::string::npos ? "[" + std::string(nieuw) + "]" : std::string(nieuw);
  return std::string(adres.substr(0, hostBegin)) + h + std::string(adres.substr(hostEind));
}

}  // namespace

// Each device seen over Bonjour passes a row of filters, and what is left is offered, sorted by
// name without regard to case. Devices at an address in eigen, those behind an existing queue and
// those already set up directly are dropped.
std::vector<Gevonden> Netwerk(std::span<const bonjour::Dienst> diensten, std::span<const Printer> printers,
                              std::span<const instelling::Rechtstreeks> rechtstreeks, bool alleenProef,
                              const std::set<std::string>& eigen) {
  const grens::Grens grens{alleenProef};
  std::vector<Gevonden> uit;
  for (const toestel& t : toestellen(diensten)) {
    const std::string sleutel = hostSleutel(t.host);
    // With alleenProef set, the computer's own addresses do not exclude a device here; the check
    // by grens below still applies.
    if (!alleenProef && std::ranges::any_of(t.adressen, [&](const std::string& a) { return eigen.contains(a); }))
      continue;
    if (std::ranges::any_of(printers, [&](const Printer& p) { return !p.Apparaat.empty() && t.is(p.Apparaat); }))
      continue;
    // The Bonjour host also recognises a printer whose stored address is out of date, which the
    // address alone would miss.
    if (std::ranges::any_of(rechtstreeks, [&](const instelling::Rechtstreeks& r) {
          return (!r.Bonjour.empty() && hostSleutel(r.Bonjour) == sleutel) || t.is(r.Adres);
        }))
      continue;
    std::optional<Gevonden> g = t.gevonden();
    if (!g) continue;
    if (grens.Adres(urlDelen(g->Adres).host)) continue;
    uit.push_back(std::move(*g));
  }
  // A stable sort keeps devices with equal names in the order toestellen gave them.
  std::ranges::stable_sort(uit, {}, [](const Gevonden& g) { return kleineLetters(g.Naam); });
  return uit;
}

// Looks up each stored printer by its Bonjour host and gives it the device's current IPv4 address.
// The caller's list stays untouched; instellingen is filled only when at least one printer moved.
Verhuizing NieuweAdressen(std::span<const instelling::Rechtstreeks> rechtstreeks,
                          std::span<const bonjour::Dienst> diensten, bool alleenProef) {
  const grens::Grens grens{alleenProef};
  std::map<std::string, toestel> opHost;
  for (toestel& t : toestellen(diensten)) {
    std::string sleutel = hostSleutel(t.host);
    // emplace keeps the first device when two share a key.
    opHost.emplace(std::move(sleutel), std::move(t));
  }

  Verhuizing v;
  for (std::size_t i = 0; i < rechtstreeks.size(); ++i) {
    const instelling::Rechtstreeks& r = rechtstreeks[i];
    if (r.Bonjour.empty()) continue;
    auto it = opHost.find(hostSleutel(r.Bonjour));
    if (it == opHost.end()) continue;
    const toestel& t = it->second;
    const std::string nieuw = t.ipv4();
    if (nieuw.empty()) continue;
    const UrlDelen url = urlDelen(r.Adres);
    if (!url.ok) continue;
    const std::string oud = ipTekst(url.host);
    if (oud.empty()) continue;  // a host name: the system's resolver follows it
    // A device can have several addresses. As long as the old one is among them the printer has
    // not moved, even if ipv4() returns another.
    if (std::ranges::any_of(t.adressen, [&](const std::string& a) { return ipTekst(a) == oud; })) continue;
    const std::string hostPoort = url.poort.empty() ? nieuw : nieuw + ":" + url.poort;
    if (grens.Adres(hostPoort)) continue;

    // The whole list is copied at the first move, so index i fits both lists and entries that did
    // not move are carried along. Later moves change the same copy.
    if (!v.instellingen) v.instellingen.emplace(rechtstreeks.begin(), rechtstreeks.end());
    instelling::Rechtstreeks& kopie = (*v.instellingen)[i];
    // The key is taken from r, the original entry that still has its old address, and stored with
    // the copy before the address changes.
    kopie.Sleutel = SleutelVan(r);
    kopie.Adres = vervangHost(r.Adres, nieuw);
    v.namen.push_back(r.Naam.empty() ? t.host : r.Naam);
  }
  return v;
}

// When the interfaces cannot be listed the set is empty, and Netwerk then excludes no device on
// this ground.
std::set<std::string> EigenAdressen() {
  std::set<std::string> uit;
  ifaddrs* lijst = nullptr;
  if (::getifaddrs(&lijst) != 0) return uit;
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> weg(lijst, &::freeifaddrs);
  for (const ifaddrs* i = lijst; i; i = i->ifa_next) {
    // getifaddrs can list an interface without an address, so the pointer is checked before the
    // family is read.
    if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char tekst[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (::inet_ntop(AF_INET, &a->sin_addr, tekst, sizeof tekst)) uit.insert(tekst);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      if (::inet_ntop(AF_INET6, &a->sin6_addr, tekst, sizeof tekst)) uit.insert(tekst);
    }
  }
  // The loopback flag above goes by interface; this goes by the address itself and removes what
  // dezeComputer still recognises.
  std::erase_if(uit, [](const std::string& a) { return grens::dezeComputer(a); });
  return uit;
}

}  // namespace kavelo::printers
