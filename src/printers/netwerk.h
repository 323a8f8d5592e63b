// Network printers found by Bonjour: the services grouped into devices,
// devices the computer already prints to left out, the rest turned into
// Gevonden records the user can add, and direct printers followed when
// their device moves to another address. All pure but EigenAdressen.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bonjour/bonjour.h"
#include "instelling/instellingen.h"
#include "printers/printer.h"

namespace kavelo::printers {

// A Bonjour host name as a key: trimmed, one trailing dot dropped, lower case.
std::string hostSleutel(std::string_view host);

// One device on the network: the services of one host.
struct toestel {
  std::string host;                       // as first seen, without trailing dot
  std::vector<bonjour::Dienst> diensten;  // in order
  std::vector<std::string> adressen;      // of all its services, no repeats, in order of first appearance

  // The first value of this TXT key over the services, trimmed and not empty.
  std::string txt(std::string_view sleutel) const;
  // The first IPv4 address (an IPv4-mapped one in dotted form); empty when none.
  std::string ipv4() const;
  // Whether a queue's device URI or a direct printer's address points at
  // this device: by dnssd:// uuid or service name, by host name, or by
  // address (on loopback only together with a port of one of its services).
  bool is(std::string_view adres) const;
  // The printer this device offers, when it offers one the program can use:
  // PDF over IPP for paper printers, a printer language over the raw port.
  std::optional<Gevonden> gevonden() const;
};

// Groups services by host key, in order; services without a host are left out.
std::vector<toestel> toestellen(std::span<const bonjour::Dienst> diensten);

// The network printers not yet used by this computer, sorted by name (lower
// case): devices with one of the computer's own addresses (outside test
// mode), devices that a queue or a direct printer already prints to, and
// printers whose address the test-mode guard refuses are left out.
std::vector<Gevonden> Netwerk(std::span<const bonjour::Dienst> diensten, std::span<const Printer> printers,
                              std::span<const instelling::Rechtstreeks> rechtstreeks, bool alleenProef,
                              const std::set<std::string>& eigen);

// Direct printers found by Bonjour whose device now answers at another IPv4
// address. instellingen is a changed copy of the whole list (nullopt when
// nothing moved): each moved printer's address gets the new host, its port
// kept, and its Sleutel is pinned to the key it had. namen lists the moved
// printers by name (else by host).
struct Verhuizing {
  std::optional<std::vector<instelling::Rechtstreeks>> instellingen;
  std::vector<std::string> namen;
};
Verhuizing NieuweAdressen(std::span<const instelling::Rechtstreeks> rechtstreeks,
                          std::span<const bonjour::Dienst> diensten, bool alleenProef);

// The computer's own interface addresses, loopback left out, as text.
std::set<std::string> EigenAdressen();

}  // namespace kavelo::printers
