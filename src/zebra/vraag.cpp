// Asking the printer: one connection per question, bounded by a time-out.
#include <algorithm>
#include <string>

#include "kern/tcpverbinding.h"
#include "zebra/zebra.h"

namespace kavelo::zebra {
namespace {

// Sends the request and collects the answer in chunks of at most 256 bytes
// until genoeg() holds, max bytes are in, or a read fails (end of stream,
// deadline): what was read so far is the answer then.
template <class Genoeg>
kern::Uitkomst<std::string> vraag(const kern::Context& ouder, std::string_view adres, kern::Duur tijd,
                                  std::string_view verzoek, std::size_t max, Genoeg genoeg) {
  auto [ctx, stop] = kern::MetLimiet(ouder, tijd);
  auto v = kern::TcpVerbinding::Open(ctx, adres);
  if (!v) return kern::Mis(kern::Fout::Wikkel("niet bereikbaar", v.error()));
  if (kern::Fout f = v->Schrijf(verzoek)) return kern::Mis(kern::Fout::Wikkel("niet bereikbaar", f));
  std::string antwoord;
  char stuk[256];
  while (antwoord.size() < max && !genoeg(antwoord)) {
    auto n = v->Lees(stuk, sizeof stuk);
    if (!n) break;
    antwoord.append(stuk, *n);
  }
  return antwoord;
}

}  // namespace

kern::Uitkomst<ZebraStand> Vraag(const kern::Context& ctx, std::string_view adres, kern::Duur tijd) {
  auto drieETX = [](const std::string& s) { return std::count(s.begin(), s.end(), '\x03') >= 3; };
  auto antwoord = vraag(ctx, adres, tijd, "~HS", 4096, drieETX);
  if (!antwoord) return kern::Mis(antwoord.error());
  if (!drieETX(*antwoord)) return kern::Mis(FoutGeenStatus());
  return Lees(*antwoord);
}

kern::Uitkomst<Identiteit> VraagID(const kern::Context& ctx, std::string_view adres, kern::Duur tijd) {
  auto eenETX = [](const std::string& s) { return s.find('\x03') != std::string::npos; };
  auto antwoord = vraag(ctx, adres, tijd, "~HI", 1024, eenETX);
  if (!antwoord) return kern::Mis(antwoord.error());
  return LeesID(*antwoord);
}

}  // namespace kavelo::zebra
