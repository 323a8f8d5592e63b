/*
 * Keeps what a search reports as bounded records without duplicates. Gezien makes a record,
 * Opgelost gives it its host, port and TXT data, and Adres extends its address list. The last two
 * take the record's index, which stays valid because these methods only append records.
 */
#include "bonjour/verzameling.h"

#include <arpa/inet.h>

#include <algorithm>

#include "bonjour/bonjour.h"

namespace kavelo::bonjour {
namespace {

bool gelijkBehalveHoofdletters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto klein = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return klein(x) == klein(y);
  });
}

}  // namespace

bool Verzameling::Gezien(std::string_view naam, std::string_view soort, std::string_view domein, int iface, int proto,
                         bool erbij, bool lokaal) {
  if (!erbij || (alleenLokaal_ && !lokaal)) return false;
  // Cut before comparing, because the records hold cut values: an uncut long name would never
  // match its own record and be added again.
  const std::string_view n = afgekapt(naam, kNaamBreedte);
  const std::string_view s = afgekapt(soort, kDomeinBreedte);
  const std::string_view d = afgekapt(domein, kDomeinBreedte);
  for (const Ruw& r : records_) {
    if (r.naam == n && gelijkBehalveHoofdletters(r.soort, s) && gelijkBehalveHoofdletters(r.domein, d)) return false;
  }
  if (records_.size() >= capaciteit_) return false;
  Ruw r;
  r.naam = n;
  r.soort = s;
  r.domein = d;
  r.iface = iface;
  r.proto = proto;
  records_.push_back(std::move(r));
  return true;
}

void Verzameling::Opgelost(std::size_t i, bool gelukt, std::string_view host, std::uint16_t poort,
                           std::string_view txt) {
  if (i >= records_.size() || records_[i].opgelost) return;
  Ruw& r = records_[i];
  // Set before the outcome is looked at, so a failed resolve does not keep AllesOpgelost waiting.
  r.opgelost = true;
  if (!gelukt || host.empty()) return;
  r.host = afgekapt(host, kDomeinBreedte);
  r.poort = poort;
  r.txt = txt.substr(0, std::min(txt.size(), kTXTBreedte));
}

void Verzameling::Adres(std::size_t i, std::span<const std::uint8_t> adres) {
  if (i >= records_.size()) return;
  Ruw& r = records_[i];
  char tekst[INET6_ADDRSTRLEN] = {};
  if (adres.size() == 4) {
    if (!::inet_ntop(AF_INET, adres.data(), tekst, sizeof tekst)) return;
    // Set before the repeat and width checks, so an address that no longer fits still counts for
    // AllesMetIPv4.
    r.ipv4 = true;
  } else if (adres.size() == 16) {
    if (adres[0] == 0xfe && (adres[1] & 0xc0) == 0x80) return;  // link-local: useless off its link
    if (!::inet_ntop(AF_INET6, adres.data(), tekst, sizeof tekst)) return;
  } else {
    return;
  }
  const std::string_view a = tekst;
  std::string_view rest = r.adressen;
  while (!rest.empty()) {
    const auto komma = rest.find(',');
    if (rest.substr(0, komma) == a) return;
    if (komma == std::string_view::npos) break;
    rest.remove_prefix(komma + 1);
  }
  // The comma counts too: behind 500 bytes, an address of 10 just fits and one of 11 does not.
  const std::size_t erbij = (r.adressen.empty() ? 0 : 1) + a.size();
  if (r.adressen.size() + erbij > kAdressenBreedte) return;
  if (!r.adressen.empty()) r.adressen += ',';
  r.adressen += a;
}

bool Verzameling::AllesOpgelost() const {
  return std::ranges::all_of(records_, [](const Ruw& r) { return r.opgelost; });
}

// Records without a host are passed over, as a failed resolve would otherwise block this for good.
bool Verzameling::AllesMetIPv4() const {
  return std::ranges::all_of(records_, [](const Ruw& r) { return r.host.empty() || r.ipv4; });
}

}  // namespace kavelo::bonjour
