/*
 * Answers whether a queue or address may be used: an empty error means yes, a filled one carries
 * the refusal text. With AlleenProef off both checks pass at once. Otherwise an address goes
 * through hostVan, which drops the port, then dezeComputer, which looks up no names.
 */
#include "grens/grens.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>

namespace kavelo::grens {

kern::Fout Grens::Wachtrij(std::string_view naam) const {
  if (!AlleenProef || naam == kProefWachtrij) return {};
  return kern::Fout::Nieuw("dit is een proef: de kavelo print alleen naar de wachtrij " + std::string(kProefWachtrij) +
                           ", niet naar " + std::string(naam));
}

kern::Fout Grens::Adres(std::string_view adres) const {
  if (!AlleenProef || dezeComputer(hostVan(adres))) return {};
  return kern::Fout::Nieuw("dit is een proef: de kavelo maakt alleen contact met deze computer zelf, niet met " +
                           std::string(adres));
}

std::string_view hostVan(std::string_view adres) {
  std::string_view host = adres;
  // The last colon counts as a port separator only after a bracketed or colon-free host, so
  // "fe80::1:2" stays whole.
  const auto dubbelepunt = adres.rfind(':');
  if (dubbelepunt != std::string_view::npos) {
    std::string_view voor = adres.substr(0, dubbelepunt);
    if (voor.starts_with('[') && voor.ends_with(']')) {
      host = voor.substr(1, voor.size() - 2);
    } else if (voor.find(':') == std::string_view::npos && !voor.starts_with('[')) {
      host = voor;
    }
  }
  // In "[::1]" the last colon lies inside the brackets, so nothing was split and they come off
  // here.
  if (host.starts_with('[')) host.remove_prefix(1);
  if (host.ends_with(']')) host.remove_suffix(1);
  return host;
}

bool dezeComputer(std::string_view host) {
  if (host == "localhost") return true;
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string h(host);
  std::array<unsigned char, 16> b{};
  if (::inet_pton(AF_INET, h.c_str(), b.data()) == 1) return b[0] == 127;
  if (::inet_pton(AF_INET6, h.c_str(), b.data()) != 1) return false;
  static constexpr std::array<unsigned char, 16> kLus{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (b == kLus) return true;
  const bool v4 = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff &&
                  b[11] == 0xff;
  return v4 && b[12] == 127;
}

}  // namespace kavelo::grens
