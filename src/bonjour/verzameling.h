// What one search collects, and the rules for taking in what the daemon
// reports, apart from the daemon itself so that the rules can be tried on
// any input. The daemon's driver (zoek_avahi.cpp) feeds browse results,
// resolve answers and addresses into a Verzameling; zoek.cpp turns its
// records into Dienst values.
//
// A record has fixed bounds, the widths of the DNS-SD fields: a name of at
// most 63 bytes, a type, domain and host of at most 1,008, at most 2,048
// bytes of TXT data and an address list of at most 511 (512 with the end
// zero of the original record). Longer values are cut to fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo::bonjour {

inline constexpr std::size_t kNaamBreedte = 63;
inline constexpr std::size_t kDomeinBreedte = 1008;
inline constexpr std::size_t kTXTBreedte = 2048;
inline constexpr std::size_t kAdressenBreedte = 511;

// One service as the search sees it.
struct Ruw {
  std::string naam;
  std::string soort;
  std::string domein;
  int iface = -1;  // interface index the service was seen on
  int proto = -1;  // protocol it was seen over
  std::string host;
  int poort = 0;
  std::string txt;        // raw TXT data
  bool opgelost = false;  // the resolve answered (or failed, or could not start)
  bool ipv4 = false;      // an IPv4 address was found
  std::string adressen;   // comma-separated address list
};

class Verzameling {
 public:
  Verzameling(bool alleenLokaal, std::size_t capaciteit) : alleenLokaal_(alleenLokaal), capaciteit_(capaciteit) {}

  // A browse result. Services going away, services of other computers when
  // only local ones count, services already seen (same name exactly, same
  // type and domain in any case) and services past the capacity are left
  // out. True when it made a new record.
  bool Gezien(std::string_view naam, std::string_view soort, std::string_view domein, int iface, int proto, bool erbij,
              bool lokaal);

  // The first answer of the resolve of record i; later ones are ignored.
  // Host, port and TXT count only for a successful answer with a host.
  void Opgelost(std::size_t i, bool gelukt, std::string_view host, std::uint16_t poort, std::string_view txt);

  // An address of record i's host: 4 bytes IPv4 or 16 bytes IPv6. IPv6
  // link-local addresses (fe80::/10) are skipped, and an address is added
  // only when the list stays within its width; a repeat is not added again.
  void Adres(std::size_t i, std::span<const std::uint8_t> adres);

  // Every record's resolve has answered.
  bool AllesOpgelost() const;
  // Every record with a host has an IPv4 address.
  bool AllesMetIPv4() const;

  std::vector<Ruw>& Records() { return records_; }
  const std::vector<Ruw>& Records() const { return records_; }

 private:
  const bool alleenLokaal_;
  const std::size_t capaciteit_;
  std::vector<Ruw> records_;
};

}  // namespace kavelo::bonjour
