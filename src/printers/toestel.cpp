// One device on the network and what it offers.
#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "grens/grens.h"
#include "printers/adres.h"
#include "printers/herken.h"
#include "printers/netwerk.h"
#include "printers/papier.h"
#include "printers/tekst.h"

namespace kavelo::printers {
namespace {

// The IPv4 form of an address ("10.0.0.5", also of "::ffff:10.0.0.5");
// empty for anything else.
std::string alsIPv4(const std::string& a) {
  // Sixteen bytes hold either family; the IPv4 call fills only the first four.
  std::array<unsigned char, 16> b{};
  if (::inet_pton(AF_INET, a.c_str(), b.data()) == 1) return a;
  if (::inet_pton(AF_INET6, a.c_str(), b.data()) != 1) return {};
  // An IPv4-mapped address is ten zero bytes, two 0xff bytes and then the IPv4 address, which is
  // why the conversion below starts at byte 12.
  const bool gemapt =
      std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff && b[11] == 0xff;
  if (!gemapt) return {};
  char tekst[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, b.data() + 12, tekst, sizeof tekst)) return {};
  return tekst;
}

bool isIP(const std::string& a) {
  std::array<unsigned char, 16> b{};
  return ::inet_pton(AF_INET, a.c_str(), b.data()) == 1 || ::inet_pton(AF_INET6, a.c_str(), b.data()) == 1;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; nullopt for a broken escape.
std::optional<std::string> ontsnap(std::string_view s, bool plusIsSpatie) {
  std::string uit;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Two characters must follow the percent sign: "%41" gives 4 * 16 + 1 = 65, "A", while "%4"
      // at the end is broken.
      if (i + 2 >= s.size()) return std::nullopt;
      const int h = hex(s[i + 1]), l = hex(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      uit.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else if (plusIsSpatie && s[i] == '+') {
      uit.push_back(' ');
    } else {
      uit.push_back(s[i]);
    }
  }
  return uit;
}

// The value of key in a URL query ("a=1&uuid=x"); empty when absent.
std::string vraagWaarde(std::string_view query, std::string_view sleutel) {
  // The first pair with the key decides. A broken escape in a key skips that pair; one in the
  // matching value gives an empty result.
  while (!query.empty()) {
    const auto en = query.find('&');
    std::string_view deel = query.substr(0, en);
    const auto is = deel.find('=');
    auto k = ontsnap(deel.substr(0, is), true);
    if (k && *k == sleutel) {
      if (is == std::string_view::npos) return {};
      auto w = ontsnap(deel.substr(is + 1), true);
      return w ? *w : std::string();
    }
    if (en == std::string_view::npos) break;
    query.remove_prefix(en + 1);
  }
  return {};
}

bool gelijkBehalveHoofdletters(std::string_view a, std::string_view b) {
  return kleineLetters(a) == kleineLetters(b);
}

std::string soortVanTaal(std::string_view taal) {
  if (taal == "escpos") return "bon";
  if (taal == "brother") return "etiket";
  return "label";
}

// Compares whole list entries, ignoring case and surrounding space, so a longer type that merely
// contains "application/pdf" does not count.
bool leestPDF(std::string_view pdl) {
  const std::string lijst = kleineLetters(pdl);
  std::string_view rest = lijst;
  while (true) {
    const auto komma = rest.find(',');
    if (bijgesneden(rest.substr(0, komma)) == "application/pdf") return true;
    if (komma == std::string_view::npos) return false;
    rest.remove_prefix(komma + 1);
  }
}

std::string_view zonderRandTekens(std::string_view s, std::string_view tekens) {
  const auto begin = s.find_first_not_of(tekens);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(tekens) - begin + 1);
}

}  // namespace

// The form in which host names are compared: "Printer.Local." and "printer.local" give the same
// key.
std::string hostSleutel(std::string_view host) {
  std::string_view h = bijgesneden(host);
  if (h.ends_with('.')) h.remove_suffix(1);
  return kleineLetters(h);
}

// Groups services by host, in order of first appearance. The vectors sleutels and uit grow
// together, so a key's position is also its device's index.
std::vector<toestel> toestellen(std::span<const bonjour::Dienst> diensten) {
  std::vector<toestel> uit;
  std::vector<std::string> sleutels;
  for (const bonjour::Dienst& d : diensten) {
    const std::string sleutel = hostSleutel(d.Host);
    if (sleutel.empty()) continue;
    auto it = std::ranges::find(sleutels, sleutel);
    // Valid for this round only: a later push_back may move the devices.
    toestel* t = nullptr;
    if (it == sleutels.end()) {
      sleutels.push_back(sleutel);
      std::string_view host = d.Host;
      if (host.ends_with('.')) host.remove_suffix(1);
      uit.push_back({std::string(host), {}, {}});
      t = &uit.back();
    } else {
      t = &uit[static_cast<std::size_t>(it - sleutels.begin())];
    }
    t->diensten.push_back(d);
    for (const std::string& a : d.Adressen)
      if (std::ranges::find(t->adressen, a) == t->adressen.end()) t->adressen.push_back(a);
  }
  return uit;
}

// The first service with a non-blank value wins, so a blank entry does not hide a filled one in a
// later service.
std::string toestel::txt(std::string_view sleutel) const {
  for (const bonjour::Dienst& d : diensten) {
    auto it = d.TXT.find(std::string(sleutel));
    if (it == d.TXT.end()) continue;
    std::string_view w = bijgesneden(it->second);
    if (!w.empty()) return std::string(w);
  }
  return {};
}

std::string toestel::ipv4() const {
  for (const std::string& a : adressen)
    if (std::string v4 = alsIPv4(a); !v4.empty()) return v4;
  return {};
}

// Tells whether a printer address points at this device. A dnssd address is matched by uuid or
// service name, any other by host name or IP address.
bool toestel::is(std::string_view adres) const {
  if (adres.starts_with("dnssd://")) {
    std::string_view rest = adres.substr(8);
    std::string_view query;
    if (auto vraag = rest.find('?'); vraag != std::string_view::npos) {
      query = rest.substr(vraag + 1);
      rest = rest.substr(0, vraag);
    }
    // Cut before decoding, so an escaped slash ("%2F") stays part of the name.
    rest = rest.substr(0, rest.find('/'));
    const std::string uuid = vraagWaarde(query, "uuid");
    // The empty check keeps two missing uuids from counting as equal. A different uuid does not
    // reject yet; the name may still match.
    if (!uuid.empty() && gelijkBehalveHoofdletters(uuid, txt("uuid"))) return true;
    auto naam = ontsnap(rest, false);
    if (!naam) return false;
    // "Zebra%20ZD420._ipp._tcp.local" comes down to "Zebra ZD420", the form in which the services
    // carry their name.
    const std::string instantie = naam->substr(0, naam->find("._"));
    if (instantie.empty()) return false;
    return std::ranges::any_of(diensten, [&](const bonjour::Dienst& d) { return d.Naam == instantie; });
  }

  const UrlDelen url = urlDelen(adres);
  if (!url.ok || url.host.empty()) return false;
  if (hostSleutel(url.host) == hostSleutel(host)) return true;
  if (std::ranges::find(adressen, url.host) == adressen.end()) return false;
  if (!isIP(url.host) || !grens::dezeComputer(url.host)) return true;
  // Several test printers share a loopback address: the port tells them apart.
  int poort = url.poort.empty() ? 0 : geheelGetal(url.poort);
  // A missing, zero or unreadable port becomes the default of the scheme.
  if (poort <= 0) poort = url.schema == "socket" ? 9100 : (url.schema == "ipp" || url.schema == "ipps") ? 631 : 0;
  return std::ranges::any_of(diensten, [&](const bonjour::Dienst& d) { return d.Poort == poort; });
}

// Builds the direct-printer proposal, or nullopt when no usable route exists. A known printer
// language needs the raw service; without one, or with "pdf", the IPP service must list PDF.
std::optional<Gevonden> toestel::gevonden() const {
  const bonjour::Dienst* ipp = nullptr;
  const bonjour::Dienst* ruw = nullptr;
  for (const bonjour::Dienst& d : diensten) {
    if (!ipp && d.Soort == bonjour::kIPP) ipp = &d;
    if (!ruw && d.Soort == bonjour::kRuw) ruw = &d;
  }
  const std::string naam = ipp ? ipp->Naam : ruw ? ruw->Naam : std::string();

  std::string model = txt("ty");
  if (model.empty()) model = txt("product");
  // The trimmed view points into a temporary string, so it has to be copied within this same
  // statement.
  if (model.empty()) model = std::string(bijgesneden(txt("usb_mfg") + " " + txt("usb_mdl")));
  model = std::string(zonderRandTekens(model, "() "));

  const Herkenning h =
      herken((naam.empty() ? model : naam) + " " + model + " " + txt("product") + " " + txt("usb_mdl"));
  std::string soort = h.soort, taal = h.taal;
  // The command set is consulted only when name and model reveal no language; the kind then comes
  // from it too.
  if (taal.empty()) {
    const OpdrachtTaal o = taalVanOpdrachten(txt("usb_cmd"));
    taal = o.taal;
    soort = o.soort;
  }

  // An IPv4 address is preferred, with the host name as fallback.
  const std::string v4 = ipv4();
  const std::string waar = v4.empty() ? host : v4;

  Gevonden g;
  g.ID = "mdns:" + hostSleutel(host);
  g.Naam = naam.empty() ? model : naam;
  g.Model = model;
  g.Host = host;

  if (taal.empty() || taal == "pdf") {
    if (!ipp) return std::nullopt;
    auto pdl = ipp->TXT.find("pdl");
    if (pdl == ipp->TXT.end() || !leestPDF(pdl->second)) return std::nullopt;
    g.Taal = "pdf";
    g.Soort = soort.empty() ? "a4" : soort;
    auto rp = ipp->TXT.find("rp");
    // A missing or blank path becomes "ipp/print". Outer slashes go off below, so "/ipp/print"
    // does not end up with a double slash.
    const std::string pad = rp == ipp->TXT.end() || bijgesneden(rp->second).empty()
                                ? std::string("ipp/print")
                                : std::string(bijgesneden(rp->second));
    g.Adres = "ipp://" + hostEnPoort(waar, ipp->Poort == 0 ? 631 : ipp->Poort) + "/" +
              std::string(zonderRandTekens(pad, "/"));
  } else {
    if (!ruw) return std::nullopt;
    g.Taal = taal;
    g.Soort = soort.empty() ? soortVanTaal(taal) : soort;
    g.Adres = "socket://" + hostEnPoort(waar, ruw->Poort == 0 ? 9100 : ruw->Poort);
    // Compiled once and shared by later calls. "Zebra ZD420-203dpi" gives 203; the word boundary
    // keeps "1203dpi" from matching. Without a match DPI is left untouched.
    static const RE2 dpi(R"((?i)\b(152|203|300|600)\s?dpi\b)");
    int gevonden = 0;
    if (RE2::PartialMatch(model, dpi, &gevonden)) g.DPI = gevonden;
  }
  g.Papier = papierOnbekend(g.Soort);
  const std::string notitie = txt("note");
  g.Waar = notitie.empty() ? waar : notitie + ", " + waar;
  return g;
}

}  // namespace kavelo::printers
