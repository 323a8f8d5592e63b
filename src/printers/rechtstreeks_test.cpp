/*
 * Checks how a direct printer gets its list key and how a found printer becomes a settings entry.
 * Both tests feed literal values, so a failure points at the mapping itself.
 */
#include <gtest/gtest.h>

#include "printers/printer.h"

namespace kavelo::printers {
namespace {

// The rows climb through the precedence of SleutelVan: address, then replaced queue, then fixed
// key. A missing port is filled in from the scheme, 9100 for socket and 631 for ipp, so that
// writing it out or leaving it off yields one key.
TEST(SleutelVan, Tabel) {
  struct Geval {
    instelling::Rechtstreeks r;
    std::string sleutel;
  };
  const Geval gevallen[] = {
      {{.Adres = "socket://10.0.0.5"}, "net:10.0.0.5:9100"},
      {{.Adres = "ipp://[fe80::1]/ipp/print"}, "net:[fe80::1]:631"},
      {{.Adres = "ipps://printer.local:8443/ipp"}, "net:printer.local:8443"},
      // The direct printer takes over the key of the queue it replaces.
      {{.Adres = "socket://10.0.0.5", .Vervangt = "Zebra_ZD420"}, "cups:Zebra_ZD420"},
      // A fixed key wins over everything.
      {{.Adres = "socket://10.0.0.5", .Vervangt = "Zebra_ZD420", .Sleutel = "cups:Oud"}, "cups:Oud"},
      // An address that does not parse is used as written.
      {{.Adres = "10.0.0.5:9100"}, "net:10.0.0.5:9100"},
      {{.Adres = "http://10.0.0.5/"}, "net:http://10.0.0.5/"},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(SleutelVan(g.r), g.sleutel) << g.r.Adres << " " << g.r.Vervangt;
}

TEST(Gevonden, Rechtstreeks) {
  Gevonden g{.ID = "mdns:zebra-zd420.local",
             .Naam = "Zebra ZD420 magazijn",
             .Model = "Zebra ZD420-203dpi",
             .Soort = "label",
             .Taal = "zpl",
             .Papier = "Labels, maat nog onbekend",
             .Waar = "Magazijn, 192.168.1.30",
             .Adres = "socket://192.168.1.30:9100",
             .Host = "zebra-zd420.local",
             .DPI = 203};
  // ID, Papier and Waar of the found printer have no place here, and Host arrives as Bonjour.
  // Vervangt and Sleutel are left unset, since a newly found printer replaces no queue yet.
  instelling::Rechtstreeks verwacht{.Adres = "socket://192.168.1.30:9100",
                                    .Naam = "Zebra ZD420 magazijn",
                                    .Taal = "zpl",
                                    .Soort = "label",
                                    .Model = "Zebra ZD420-203dpi",
                                    .DPI = 203,
                                    .Bonjour = "zebra-zd420.local"};
  EXPECT_EQ(g.Rechtstreeks(), verwacht);
}

}  // namespace
}  // namespace kavelo::printers
