// From found network printers to direct-printer settings, and the key under
// which a direct printer is listed.
#include "printers/adres.h"
#include "printers/printer.h"

namespace kavelo::printers {

instelling::Rechtstreeks Gevonden::Rechtstreeks() const {
  instelling::Rechtstreeks r;
  r.Adres = Adres;
  r.Naam = Naam;
  r.Taal = Taal;
  r.Soort = Soort;
  r.Model = Model;
  r.DPI = DPI;
  r.Bonjour = Host;
  return r;
}

std::string SleutelVan(const instelling::Rechtstreeks& r) {
  if (!r.Sleutel.empty()) return r.Sleutel;
  if (!r.Vervangt.empty()) return "cups:" + r.Vervangt;
  if (Adres a = adresVan(r.Adres); a.ok) return "net:" + a.hostEnPoort;
  return "net:" + r.Adres;
}

}  // namespace kavelo::printers
