// Asking the printer: one connection, the three-byte request, 32 bytes back.
#include <string>

#include "brother/brother.h"
#include "kern/tcpverbinding.h"

namespace kavelo::brother {

kern::Uitkomst<Stand> VraagStand(const kern::Context& ouder, std::string_view adres, kern::Duur tijd) {
  // One limit covers connecting, sending and reading together, and the caller's context can end it
  // sooner.
  auto [ctx, stop] = kern::MetLimiet(ouder, tijd);
  auto v = kern::TcpVerbinding::Open(ctx, adres);
  if (!v) return kern::Mis(kern::Fout::Wikkel("niet bereikbaar", v.error()));
  if (kern::Fout f = v->Schrijf("\x1B\x69\x53")) return kern::Mis(kern::Fout::Wikkel("niet bereikbaar", f));
  char antwoord[32];
  std::size_t binnen = 0;
  // TCP may deliver the answer in pieces: after 20 bytes the next read asks for at most 12.
  while (binnen < sizeof antwoord) {
    auto n = v->Lees(antwoord + binnen, sizeof antwoord - binnen);
    // Bytes already received are dropped; a partial answer is never parsed.
    if (!n) return kern::Mis(FoutGeenStatus());
    binnen += *n;
  }
  return Lees(std::string_view(antwoord, sizeof antwoord));
}

}  // namespace kavelo::brother
