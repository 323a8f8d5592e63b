/*
 * Tables of URLs that pin down the two readers of printer addresses. verbindingVan must give a
 * sentence for whatever it gets, even an empty string, while adresVan must refuse what cannot be
 * driven directly. Each failed check prints the URL it was given, which identifies the row.
 */
#include "printers/adres.h"

#include <gtest/gtest.h>

namespace kavelo::printers {
namespace {

TEST(VerbindingVan, Tabel) {
  struct Geval {
    std::string uri, model, schema, host;
    int poort;
    std::string tekst;
  };
  // In the dnssd row "%20" decodes to a space, which makes the host invalid: the host stays empty,
  // yet scheme and sentence remain. "cups-pdf:/" lacks "://", so even its scheme is empty. The
  // port "abc" falls back to 9100 here, whereas adresVan refuses the same URL.
  const Geval gevallen[] = {
      {"usb://Zebra/ZD420?serial=D4J1", "Zebra ZD420", "usb", "Zebra", 0, "USB, via de Mac"},
      {"smb://kantoor/HP", "", "smb", "kantoor", 0, "Gedeeld via Windows, via de Mac"},
      {"wsd://uuid/x", "", "wsd", "uuid", 0, "Netwerk (WSD), via de Mac"},
      {"lpd://192.168.1.5/queue", "", "lpd", "192.168.1.5", 0, "Netwerk 192.168.1.5 (LPD), via de Mac"},
      {"ipp://192.168.1.20:631/ipp/print", "HP LaserJet", "ipp", "192.168.1.20", 631,
       "Netwerk 192.168.1.20 (IPP), via de Mac"},
      {"http://user@10.0.0.1:8080/x", "", "http", "10.0.0.1", 8080, "Netwerk 10.0.0.1 (IPP), via de Mac"},
      {"ipps://printer.local/ipp/print", "HP LaserJet-AirPrint", "ipps", "printer.local", 0, "AirPrint, via de Mac"},
      {"dnssd://Zebra%20ZD420._pdl-datastream._tcp.local./?uuid=1", "Zebra ZD420", "dnssd", "", 0,
       "Bonjour, via de Mac"},
      {"MDNS://x.local/", "", "mdns", "x.local", 0, "Bonjour, via de Mac"},
      // Raw TCP: no port means 9100, also in the returned port; no "via de Mac".
      {"socket://192.168.1.30", "", "socket", "192.168.1.30", 9100, "Netwerk 192.168.1.30, poort 9100"},
      {"socket://192.168.1.30:9101", "", "socket", "192.168.1.30", 9101, "Netwerk 192.168.1.30, poort 9101"},
      {"socket://[fe80::1]:9100", "", "socket", "fe80::1", 9100, "Netwerk fe80::1, poort 9100"},
      {"socket://drukker:abc", "", "socket", "drukker", 9100, "Netwerk drukker, poort 9100"},
      {"file:///dev/null", "", "file", "", 0, "Via de Mac"},
      {"cups-pdf:/", "", "", "", 0, "Via de Mac"},
      {"", "", "", "", 0, "Via de Mac"},
  };
  for (const Geval& g : gevallen) {
    Verbinding v = verbindingVan(g.uri, g.model);
    EXPECT_EQ(v.schema, g.schema) << g.uri;
    EXPECT_EQ(v.host, g.host) << g.uri;
    EXPECT_EQ(v.poort, g.poort) << g.uri;
    EXPECT_EQ(v.tekst, g.tekst) << g.uri;
  }
}

TEST(AdresVan, Geldig) {
  struct Geval {
    std::string adres, hostEnPoort, schema;
  };
  // "%25en0" comes out as "%en0", since the host is decoded and not escaped again. The scheme is
  // lowered but the host keeps its capitals, and path, query and fragment disappear.
  const Geval gevallen[] = {
      {"socket://10.0.0.5", "10.0.0.5:9100", "socket"},
      {"socket://10.0.0.5:0", "10.0.0.5:9100", "socket"},
      {"socket://10.0.0.5:9101", "10.0.0.5:9101", "socket"},
      {"ipp://[fe80::1]/ipp/print", "[fe80::1]:631", "ipp"},
      {"ipp://[fe80::1%25en0]:8631/", "[fe80::1%en0]:8631", "ipp"},
      {"ipps://printer.local:8443/ipp?x=1#y", "printer.local:8443", "ipps"},
      {"IPP://Printer.Local/", "Printer.Local:631", "ipp"},
  };
  for (const Geval& g : gevallen) {
    Adres a = adresVan(g.adres);
    EXPECT_TRUE(a.ok) << g.adres;
    EXPECT_EQ(a.hostEnPoort, g.hostEnPoort) << g.adres;
    EXPECT_EQ(a.schema, g.schema) << g.adres;
  }
}

TEST(AdresVan, Ongeldig) {
  // These fail at different steps: "drukker:9100" reads as a scheme without "//", "http" parses
  // but is no scheme for direct printing, and the unbracketed "fe80::1" leaves a colon in the host
  // once the last one is taken for the port.
  for (std::string adres :
       {"", "10.0.0.5:9100", "drukker:9100", "http://10.0.0.5/", "socket://", "socket:///pad", "socket:10.0.0.5",
        "socket://drukker:abc", "socket://drukker:70000", "socket://mijn drukker", "socket://drukker%20a",
        "ipp://[fe80::1", "socket://fe80::1", "socket://a\nb:9100"})
    EXPECT_FALSE(adresVan(adres).ok) << adres;
}

}  // namespace
}  // namespace kavelo::printers
