// Package bonjour: browsing the local network for printers by DNS-SD.
//
// Zoek asks the computer's DNS-SD daemon (Avahi, over the system bus) for
// the services of the two printer types, "_ipp._tcp" and
// "_pdl-datastream._tcp", resolves each to its host, port and TXT record,
// and looks up the host's addresses. It works in three phases with fixed
// budgets (browse always the full 2.5 s; resolve at most 2.0 s and look up
// addresses at most 1.2 s, both ending early once everything has answered),
// pumped on the calling thread; it ends early only when its context ends.
//
// What devices on the network write is untrusted: at most 96 services are
// taken, names and hosts are cut to their DNS widths, TXT data to 2,048
// bytes and the address list to 512, and every text is valid UTF-8 (bad
// bytes become U+FFFD) before it leaves this package.
//
// Without a DNS-SD daemon (no avahi-daemon, no system bus) Zoek returns
// FoutNietHier(): callers treat that as browsing being unavailable here,
// not as a failure. The program works without it.
//
// Thread safety: Zoek keeps its state on its own stack; calls may overlap.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::bonjour {

// One resolved service.
struct Dienst {
  std::string Naam;                        // service instance name
  std::string Soort;                       // service type, lower case, no trailing dot: "_ipp._tcp"
  std::string Host;                        // target host name without trailing dot
  int Poort = 0;                           // port
  std::vector<std::string> Adressen;       // IP addresses as text, IPv4 first
  std::map<std::string, std::string> TXT;  // lower-case key to value

  friend bool operator==(const Dienst&, const Dienst&) = default;
};

// The service types browsed for.
inline constexpr std::string_view kIPP = "_ipp._tcp";
inline constexpr std::string_view kRuw = "_pdl-datastream._tcp";

// At most this many services are taken from one search.
inline constexpr std::size_t kMaxDiensten = 96;

// The time budgets of one search.
struct Tijden {
  kern::Duur Bladeren = std::chrono::milliseconds(2500);  // always spent in full
  kern::Duur Oplossen = std::chrono::milliseconds(2000);  // ends once every service has answered
  kern::Duur Adressen = std::chrono::milliseconds(1200);  // ends once every host has an IPv4 address
};

// "printers in het netwerk zoeken kan hier nog niet": no DNS-SD daemon
// answers on this computer. Shared value; compare with Is().
const kern::Fout& FoutNietHier();

// Browses the network; with alleenLokaal only the services that this
// computer itself announces (test mode). An ended context gives its cause,
// also when it ends during the search. When the daemon refuses both
// browses: "de Bonjour-dienst van de computer antwoordt niet (<code>)".
kern::Uitkomst<std::vector<Dienst>> Zoek(const kern::Context& ctx, bool alleenLokaal, const Tijden& tijden = {});

// The TXT map of DNS-SD TXT data: strings of a length byte and that many
// bytes; reading stops at a length beyond the end. Each string splits at
// its first "="; the key is trimmed and lower-cased, a string without "="
// has an empty value, empty keys are skipped and the first of a key wins.
std::map<std::string, std::string> leesTXT(std::string_view data);

// The addresses of a comma-separated list, without empty and repeated
// entries: IPv4 (no ":") first, then the rest, each group in list order.
std::vector<std::string> adressen(std::string_view lijst);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string geldigeUTF8(std::string_view tekst);

// At most max bytes of tekst, not cutting through a UTF-8 character.
std::string_view afgekapt(std::string_view tekst, std::size_t max);

}  // namespace kavelo::bonjour
