// Network printers from Bonjour services: grouping, what a device offers,
// which devices are already in use, and direct printers that moved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printers/netwerk.h"

namespace kavelo::printers {
namespace {

using bonjour::Dienst;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A raw-port label printer whose language and resolution can only be read from its name and "ty"
// text. Host and addresses are parameters because grouping and matching depend on them.
Dienst zebra(std::string host = "zebra.local.", std::vector<std::string> adressen = {"192.168.1.30"}) {
  return {"Zebra ZD421", "_pdl-datastream._tcp", std::move(host),
          9100,          std::move(adressen),    {{"ty", "Zebra ZD421 203dpi"}}};
}

// An IPP paper printer. "Application/PDF" and the uuid are in mixed case on purpose, so tests that
// use this service also cover comparison without regard to case.
Dienst kantoor(std::string host = "laser.local", std::vector<std::string> adressen = {"192.168.1.20"}) {
  return {
      "Kantoor",
      "_ipp._tcp",
      std::move(host),
      631,
      std::move(adressen),
      {{"ty", "HP LaserJet Pro M404"}, {"pdl", "image/urf,Application/PDF"}, {"rp", "ipp/print"}, {"uuid", "1B2C-aa"}}};
}

TEST(Toestellen, PerHostInVolgorde) {
  Dienst z = zebra("Zebra.Local.", {"192.168.1.30", "fe80::1"});
  Dienst z2 = zebra("zebra.local", {"fe80::1", "192.168.1.31"});
  z2.Soort = "_ipp._tcp";
  Dienst zonder = kantoor("", {});
  // z2 comes last but joins t[0], because both host spellings give the key "zebra.local". The
  // service with an empty host makes no device, so four services become two.
  auto t = toestellen(std::vector<Dienst>{z, kantoor(), zonder, z2});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].host, "Zebra.Local");
  EXPECT_EQ(t[0].diensten.size(), 2u);
  // Both services announce fe80::1; it keeps the place of its first appearance, and the one new
  // address of z2 goes behind it.
  EXPECT_THAT(t[0].adressen, ElementsAre("192.168.1.30", "fe80::1", "192.168.1.31"));
  EXPECT_EQ(t[1].host, "laser.local");
  EXPECT_EQ(hostSleutel(" Zebra.Local. "), "zebra.local");
}

TEST(Toestel, TXTEnIPv4) {
  Dienst a = zebra("z.local", {"2001:db8::5", "::ffff:10.0.0.9"});
  // Three spaces trim to nothing, so txt has to go on to the next service of the same host.
  a.TXT["note"] = "   ";
  Dienst b = zebra("z.local", {});
  b.TXT["note"] = " Magazijn ";
  auto t = toestellen(std::vector<Dienst>{a, b});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].txt("note"), "Magazijn") << "the first value that is not empty";
  EXPECT_EQ(t[0].txt("geen"), "");
  EXPECT_EQ(t[0].ipv4(), "10.0.0.9");
}

TEST(Toestel, Is) {
  Dienst op1 = zebra("een.local", {"127.0.0.1"});
  Dienst op2 = zebra("twee.local", {"127.0.0.1"});
  op2.Poort = 9101;
  // Taking [0] by value copies the device out of a temporary vector; a reference would dangle
  // after this statement.
  const toestel laser = toestellen(std::vector<Dienst>{kantoor()})[0];
  const toestel een = toestellen(std::vector<Dienst>{op1})[0];
  const toestel twee = toestellen(std::vector<Dienst>{op2})[0];
  struct Geval {
    // A reference to one of the devices above, which therefore have to outlive the table.
    const toestel& t;
    std::string adres;
    bool ja;
  };
  // For dnssd either the uuid or the service name is enough. "%74" decodes to "t" and matches,
  // while the broken escape "%zz" and an empty service name match nothing. On loopback a missing
  // port counts as the scheme's default: socket gives 9100, which fits een but not twee, and ipp
  // gives 631, which fits neither.
  const Geval gevallen[] = {
      {laser, "dnssd://Kantoor._ipp._tcp.local/?uuid=1b2c-AA", true},
      {laser, "dnssd://Ander._ipp._tcp.local/?uuid=1b2c-aa", true},
      {laser, "dnssd://Kantoor._ipp._tcp.local/?uuid=ander", true},
      {laser, "dnssd://Ander._ipp._tcp.local/?uuid=ander", false},
      {laser, "dnssd://Kan%74oor._ipp._tcp.local/", true},
      {laser, "dnssd://Kan%zzoor._ipp._tcp.local/", false},
      {laser, "dnssd://._ipp._tcp.local/", false},
      {laser, "ipp://LASER.local.:631/ipp/print", true},
      {laser, "ipp://192.168.1.20/ipp/print", true},
      {laser, "socket://192.168.1.21:9100", false},
      {laser, "usb://HP/LaserJet", false},
      {laser, "geen adres", false},
      {een, "socket://127.0.0.1:9100", true},
      {een, "socket://127.0.0.1", true},
      {een, "socket://127.0.0.1:9101", false},
      {twee, "socket://127.0.0.1:9101", true},
      {twee, "socket://127.0.0.1", false},
      {twee, "ipp://127.0.0.1/ipp/print", false},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(g.t.is(g.adres), g.ja) << g.adres;
}

TEST(Toestel, Gevonden) {
  {
    // The vector of devices is gone after this statement; g stays valid because gevonden returns
    // its record by value.
    auto g = toestellen(std::vector<Dienst>{zebra()})[0].gevonden();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ID, "mdns:zebra.local");
    EXPECT_EQ(g->Naam, "Zebra ZD421");
    EXPECT_EQ(g->Model, "Zebra ZD421 203dpi");
    EXPECT_EQ(g->Taal, "zpl");
    EXPECT_EQ(g->Soort, "label");
    EXPECT_EQ(g->DPI, 203);
    EXPECT_EQ(g->Adres, "socket://192.168.1.30:9100");
    EXPECT_EQ(g->Waar, "192.168.1.30");
    EXPECT_EQ(g->Host, "zebra.local");
    EXPECT_EQ(g->Papier, "Labels, maat nog onbekend");
  }
  {
    // The note goes in front of the address in Waar. The slashes around rp must not double the one
    // after the port or leave one at the end.
    Dienst k = kantoor();
    k.TXT["note"] = "Kantoor boven";
    k.TXT["rp"] = "/printers/laser/";
    auto g = toestellen(std::vector<Dienst>{k})[0].gevonden();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Taal, "pdf");
    EXPECT_EQ(g->Soort, "a4");
    EXPECT_EQ(g->Adres, "ipp://192.168.1.20:631/printers/laser");
    EXPECT_EQ(g->Waar, "Kantoor boven, 192.168.1.20");
    EXPECT_EQ(g->DPI, 0);
  }
  {
    Dienst k = kantoor();
    k.TXT["pdl"] = "image/urf,image/pwg-raster";
    EXPECT_FALSE(toestellen(std::vector<Dienst>{k})[0].gevonden()) << "reads no PDF";
  }
  {
    // The pdl value still lists PDF, so it is the label printer name and model that make gevonden
    // return nothing here.
    Dienst k = kantoor();
    k.Naam = "Zebra ZD620";
    k.TXT["ty"] = "Zebra ZD620";
    EXPECT_FALSE(toestellen(std::vector<Dienst>{k})[0].gevonden()) << "a label printer on IPP only";
  }
  {
    // Three fallbacks at once: only an IPv6 address gives the host name, port 0 gives 631, and a
    // missing rp gives "ipp/print".
    Dienst k = kantoor("v6.local", {"fe80::2"});
    k.Poort = 0;
    k.TXT.erase("rp");
    auto g = toestellen(std::vector<Dienst>{k})[0].gevonden();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Adres, "ipp://v6.local:631/ipp/print") << "no IPv4: the host name";
    EXPECT_EQ(g->Waar, "v6.local");
  }
  {
    // Without a service name or "ty" the name is built from the usb_mfg and usb_mdl values, and
    // port 0 becomes 9100 in the address.
    Dienst u{"", "_pdl-datastream._tcp", "tm.local",
             0,  {"10.0.0.7"},           {{"usb_mfg", "EPSON"}, {"usb_mdl", "(Bonnetjes)"}, {"usb_cmd", "ESC/POS"}}};
    auto g = toestellen(std::vector<Dienst>{u})[0].gevonden();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Naam, "EPSON (Bonnetjes");
    EXPECT_EQ(g->Taal, "escpos");
    EXPECT_EQ(g->Soort, "bon");
    EXPECT_EQ(g->Adres, "socket://10.0.0.7:9100");
  }
}

TEST(Netwerk, WatAlInGebruikIsNietEnGesorteerd) {
  Dienst b = zebra("b.local", {"192.168.1.31"});
  b.Naam = "aap";
  Dienst eigen = kantoor("ik.local", {"192.168.1.2"});
  Dienst wachtrij = zebra("q.local", {"192.168.1.32"});
  Dienst bonjourHost = zebra("bekend.local", {"192.168.1.33"});
  Dienst adres = zebra("adres.local", {"192.168.1.34"});
  const std::vector<Dienst> d{zebra(), b, kantoor(), eigen, wachtrij, bonjourHost, adres};
  // Three ways of being in use already: q by the device URI of its queue, r1 by its Bonjour host
  // in another spelling, and r2 by an address without a port.
  Printer q;
  q.Apparaat = "socket://192.168.1.32:9100";
  instelling::Rechtstreeks r1, r2;
  r1.Bonjour = "Bekend.local.";
  r2.Adres = "socket://192.168.1.34";
  // Of seven services, four drop out: ik.local through the computer's own address in the last
  // argument, and the three that are in use.
  std::vector<Gevonden> g = Netwerk(d, std::vector<Printer>{q}, std::vector{r1, r2}, false, {"192.168.1.2"});
  std::vector<std::string> namen;
  for (const Gevonden& x : g) namen.push_back(x.Naam);
  // Sorting by raw bytes would put "aap" last, since capitals come before lower-case letters.
  EXPECT_THAT(namen, ElementsAre("aap", "Kantoor", "Zebra ZD421"));

  EXPECT_THAT(Netwerk(d, {}, {}, true, {}), IsEmpty()) << "test mode: LAN addresses are never offered";
  auto lokaal = Netwerk(std::vector<Dienst>{zebra("ik.local", {"127.0.0.1"})}, {}, {}, true, {"127.0.0.1"});
  ASSERT_EQ(lokaal.size(), 1u) << "in test mode the computer's own addresses count";
  EXPECT_EQ(lokaal[0].Adres, "socket://127.0.0.1:9100");
}

TEST(NieuweAdressen, GevolgdMetVasteSleutel) {
  instelling::Rechtstreeks verhuisd{
      .Adres = "socket://192.168.1.40:9100", .Naam = "Magazijn", .Bonjour = "zebra.local"};
  // This address names the host itself, not an IP address, so it stays right when the device moves
  // and must not be rewritten.
  instelling::Rechtstreeks hostnaam{.Adres = "socket://zebra.local:9100", .Bonjour = "zebra.local"};
  instelling::Rechtstreeks zelfde{.Adres = "ipp://[::ffff:192.168.1.52]/ipp/print", .Bonjour = "zebra.local"};
  // Without a port the rewritten address has none either, yet the pinned key carries 9100, as
  // SleutelVan would have made it.
  instelling::Rechtstreeks zonderPoort{.Adres = "socket://192.168.1.41", .Bonjour = "zebra.local."};
  instelling::Rechtstreeks onbekend{.Adres = "socket://192.168.1.42", .Bonjour = "weg.local"};
  const std::vector<instelling::Rechtstreeks> lijst{verhuisd, hostnaam, zelfde, zonderPoort, onbekend};
  // The IPv6 address comes first, so the new host must be picked as the first IPv4 address and not
  // simply the first one.
  const std::vector<Dienst> d{zebra("zebra.local", {"fe80::9", "192.168.1.52"})};

  Verhuizing v = NieuweAdressen(lijst, d, false);
  ASSERT_TRUE(v.instellingen);
  const auto& n = *v.instellingen;
  ASSERT_EQ(n.size(), lijst.size());
  EXPECT_EQ(n[0].Adres, "socket://192.168.1.52:9100");
  EXPECT_EQ(n[0].Sleutel, "net:192.168.1.40:9100");
  EXPECT_EQ(n[1], hostnaam);
  EXPECT_EQ(n[2], zelfde) << "still at that address";
  EXPECT_EQ(n[3].Adres, "socket://192.168.1.52");
  EXPECT_EQ(n[3].Sleutel, "net:192.168.1.41:9100");
  EXPECT_EQ(n[4], onbekend);
  // The second moved printer has no Naam, so its host stands in, without the trailing dot it has
  // in the setting.
  EXPECT_THAT(v.namen, ElementsAre("Magazijn", "zebra.local"));

  EXPECT_FALSE(NieuweAdressen(lijst, d, true).instellingen) << "test mode refuses the LAN address";
  // The only printer given needs no change, so there is no list at all rather than an unchanged
  // copy.
  EXPECT_FALSE(NieuweAdressen(std::vector{hostnaam}, d, false).instellingen);
}

TEST(EigenAdressen, GeenLoopback) {
  // This reads the real interfaces of the machine, so no particular address can be expected; an
  // empty set passes too.
  for (const std::string& a : EigenAdressen()) {
    EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    EXPECT_NE(a, "::1");
  }
}

}  // namespace
}  // namespace kavelo::printers
