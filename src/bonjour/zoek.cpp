// The search around the platform part: from its records to services.
#include "bonjour/bonjour.h"
#include "bonjour/natief.h"

namespace kavelo::bonjour {
namespace {

// Removes one dot at most, the one that ends a fully written DNS name: "a.local." becomes
// "a.local".
std::string zonderPunt(std::string_view s) {
  if (s.ends_with('.')) s.remove_suffix(1);
  return std::string(s);
}

// Changes ASCII letters only, so the locale plays no part and UTF-8 bytes pass untouched.
std::string kleineLetters(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

const kern::Fout& FoutNietHier() {
  static const kern::Fout f = kern::Fout::Nieuw("printers in het netwerk zoeken kan hier nog niet");
  return f;
}

kern::Uitkomst<std::vector<Dienst>> Zoek(const kern::Context& ctx, bool alleenLokaal, const Tijden& tijden) {
  if (ctx.Klaar()) return kern::Mis(ctx.Oorzaak());
  Verzameling v(alleenLokaal, kMaxDiensten);
  if (kern::Fout f = zoekNatief(ctx, tijden, v)) return kern::Mis(f);
  // When the context ends during the search, zoekNatief just stops waiting and can return without
  // an error; this check keeps a cut-off search from passing for a finished one.
  if (ctx.Klaar()) return kern::Mis(ctx.Oorzaak());

  std::vector<Dienst> diensten;
  for (const Ruw& r : v.Records()) {
    std::string host = zonderPunt(r.host);
    // No host means the service never resolved.
    if (host.empty()) continue;
    Dienst d;
    d.Naam = geldigeUTF8(r.naam);
    d.Soort = geldigeUTF8(kleineLetters(zonderPunt(r.soort)));
    d.Host = geldigeUTF8(host);
    d.Poort = r.poort;
    d.Adressen = adressen(r.adressen);
    d.TXT = leesTXT(r.txt);
    diensten.push_back(std::move(d));
  }
  return diensten;
}

}  // namespace kavelo::bonjour
