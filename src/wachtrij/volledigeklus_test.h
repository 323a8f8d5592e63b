// For the package's tests and fuzz seeds: a record with every field set,
// its times in three zones and with fractions of every kind.
#pragma once

#include "wachtrij/klus.h"

namespace kavelo::wachtrij::proef {

inline Klus VolledigeKlus() {
  using kern::Tijd;
  constexpr std::int32_t kPlusEen = 3600;
  Klus k;
  k.ID = 42;
  k.Koppeling = "https://winkel.nl#7#2026-01-02T03:04:05.000000006Z";
  k.Printer = "cups:Zebra_ZD420";
  k.Document = "Pakbon 1001";
  k.Soort = "pakbon";
  k.Formaat = "pdf";
  k.Papier = "102x150";
  k.Grootte = 12345;
  k.Aantal = 2;
  k.Door = "Anna";
  k.GemaaktOp = Tijd::VanUnix(1796570700, 0, 0);                 // whole seconds, UTC
  k.Ontvangen = Tijd::VanUnix(1796570700, 500000000, kPlusEen);  // .5 in +01:00
  k.Stap = "verstuurd";
  k.Stand = "wacht";
  k.Melding = "Papier op";
  k.Verzonden = {
      .Route = "ipp", .Job = 17, .Wachtrij = "Zebra_ZD420", .IPP = "ipp://p.local/ipp/print", .Soort = "label"};
  k.Gemeld = "bezig|";
  k.GemeldOp = Tijd::VanUnix(1796570701, 123456789, -5 * 3600);  // all nine digits, -05:00
  k.Gesloten = true;
  k.Bijgewerkt = Tijd::VanUnix(1796570702, 120000000, kPlusEen);  // .12: trailing zeros dropped
  return k;
}

}  // namespace kavelo::wachtrij::proef
