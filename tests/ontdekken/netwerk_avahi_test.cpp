// Network printers from real Bonjour services: avahi-daemon in a private
// network namespace, services published by avahi-publish-service, each
// device on a host of its own with a loopback address.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bonjour/bonjour.h"
#include "printers/netwerk.h"
#include "proefavahi.h"

namespace kavelo::printers {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Eight services go in and three come out. Gebruikt, Bezet and Twee already belong to a queue;
// Foto is the one IPP service whose pdl lacks application/pdf, and Zebra ZD620 is a label printer
// offered over IPP. The second half follows a printer that has moved to another address.
TEST(NetwerkAvahi, WatDeKaveloAanbiedt) {
  auto a = proef::ProefAvahi::Start();
  ASSERT_TRUE(a) << a.error();
  proef::ProefAvahi& avahi = **a;
  // Een and Twee share one address on purpose, so that only the port tells them apart.
  const std::vector<std::pair<std::string, std::string>> hosts = {
      {"zebra.local", "127.0.0.3"}, {"laser.local", "127.0.0.4"},    {"foto.local", "127.0.0.5"},
      {"zd620.local", "127.0.0.6"}, {"gebruikt.local", "127.0.0.7"}, {"bezet.local", "127.0.0.8"},
      {"een.local", "127.0.0.1"},   {"twee.local", "127.0.0.1"},
  };
  const std::vector<proef::Aankondiging> diensten = {
      {"Zebra Magazijn", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421 203dpi"}, "zebra.local"},
      {"Kantoor",
       "_ipp._tcp",
       631,
       {"ty=HP LaserJet Pro", "pdl=image/urf,application/pdf", "rp=ipp/print"},
       "laser.local"},
      {"Foto", "_ipp._tcp", 631, {"ty=Canon Selphy", "pdl=image/urf,image/jpeg"}, "foto.local"},
      {"Zebra ZD620", "_ipp._tcp", 631, {"ty=Zebra ZD620", "pdl=application/pdf"}, "zd620.local"},
      {"Gebruikt", "_ipp._tcp", 631, {"ty=HP OfficeJet", "pdl=application/pdf", "UUID=4B1D-77"}, "gebruikt.local"},
      {"Bezet", "_ipp._tcp", 631, {"ty=Epson WF-3820", "pdl=application/pdf"}, "bezet.local"},
      {"Een", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421"}, "een.local"},
      {"Twee", "_pdl-datastream._tcp", 9101, {"ty=Zebra ZD421"}, "twee.local"},
  };
  ASSERT_FALSE(avahi.PubliceerAlles(hosts, diensten));

  auto gezien = bonjour::Zoek(kern::Context::Achtergrond(), false, {.Bladeren = 1000ms});
  ASSERT_TRUE(gezien) << gezien.error();
  // All eight must have been seen; otherwise a name missing below could be due to the browse
  // instead of the choice made by Netwerk.
  ASSERT_EQ(gezien->size(), diensten.size());

  // Each queue is tied to its service in a different way: by uuid, by host name, and by address
  // with port.
  Printer dnssd, host, poort;
  // The service name in this URI fits nothing published, and the uuid is in lower case where the
  // TXT record has capitals, so the comparison must ignore case.
  dnssd.Apparaat = "dnssd://Iets%20Anders._ipp._tcp.local/?uuid=4b1d-77";  // matched by its uuid
  // The capital in the host name differs from the published one; host names compare without regard
  // to case.
  host.Apparaat = "ipp://Bezet.local:631/ipp/print";
  // Must claim Twee on 9101 and leave Een on 9100 free; matching by address alone would drop both.
  poort.Apparaat = "socket://127.0.0.1:9101";
  const std::vector<Gevonden> g = Netwerk(*gezien, std::vector{dnssd, host, poort}, {}, false, EigenAdressen());
  std::vector<std::string> namen;
  for (const Gevonden& x : g) namen.push_back(x.Naam);
  // ElementsAre checks the order too: by name, whatever order the services answered in.
  EXPECT_THAT(namen, ElementsAre("Een", "Kantoor", "Zebra Magazijn"));
  ASSERT_EQ(g.size(), 3u);

  EXPECT_EQ(g[0].Adres, "socket://127.0.0.1:9100") << "the other 127.0.0.1 printer is used by the queue on 9101";
  EXPECT_EQ(g[1].Taal, "pdf");
  EXPECT_EQ(g[1].Soort, "a4");
  // Put together from the resolved address, the port of the service and the path in its rp record.
  EXPECT_EQ(g[1].Adres, "ipp://127.0.0.4:631/ipp/print");
  // The ID is built on the host name, so it does not change with the address.
  EXPECT_EQ(g[1].ID, "mdns:laser.local");
  EXPECT_EQ(g[2].Taal, "zpl");
  EXPECT_EQ(g[2].Soort, "label");
  EXPECT_EQ(g[2].DPI, 203);
  EXPECT_EQ(g[2].Adres, "socket://127.0.0.3:9100");
  EXPECT_EQ(g[2].Waar, "127.0.0.3");
  EXPECT_EQ(g[2].Host, "zebra.local");

  // Added as a direct printer while it was at another address; now it
  // answers at 127.0.0.3, and its key stays.
  instelling::Rechtstreeks toen = g[2].Rechtstreeks();
  // Only the address is set back; the other fields still describe the device as it was found.
  toen.Adres = "socket://127.0.0.9:9100";
  Verhuizing v = NieuweAdressen(std::vector{toen}, *gezien, true);
  ASSERT_TRUE(v.instellingen);
  EXPECT_EQ((*v.instellingen)[0].Adres, "socket://127.0.0.3:9100");
  // The key still carries the old address although Adres has moved on, so the printer remains the
  // same entry in the settings.
  EXPECT_EQ((*v.instellingen)[0].Sleutel, "net:127.0.0.9:9100");
  EXPECT_THAT(v.namen, ElementsAre("Zebra Magazijn"));
  // An empty instellingen means that nothing changed. Feeding the result back in shows that
  // following an address settles after one step.
  EXPECT_FALSE(NieuweAdressen(*v.instellingen, *gezien, true).instellingen) << "followed: nothing moves again";
  EXPECT_THAT(Netwerk(*gezien, {}, *v.instellingen, false, {}), ::testing::Not(::testing::Contains(g[2])))
      << "a direct printer's device is not offered again";
}

}  // namespace
}  // namespace kavelo::printers
