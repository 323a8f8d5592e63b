// How a search takes in what the daemon reports: the rules and bounds,
// without a daemon.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "bonjour/bonjour.h"
#include "bonjour/verzameling.h"

namespace kavelo::bonjour {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Type and domain compare without regard to case, the name byte for byte, and interface and
// protocol do not make a service a different one. Of the five sightings here three are kept.
TEST(Verzameling, DubbeleEnVerdwijnendeDienstenTellenNiet) {
  Verzameling v(false, kMaxDiensten);
  EXPECT_TRUE(v.Gezien("Zebra", "_pdl-datastream._tcp", "local", 1, 0, true, false));
  EXPECT_FALSE(v.Gezien("Zebra", "_PDL-DATASTREAM._tcp", "LOCAL", 2, 1, true, false)) << "same, other interface";
  EXPECT_TRUE(v.Gezien("zebra", "_pdl-datastream._tcp", "local", 1, 0, true, false)) << "names count exactly";
  EXPECT_TRUE(v.Gezien("Zebra", "_ipp._tcp", "local", 1, 0, true, false)) << "other type";
  EXPECT_FALSE(v.Gezien("Weg", "_ipp._tcp", "local", 1, 0, false, false)) << "going away";
  ASSERT_EQ(v.Records().size(), 3u);
  // The repeat came on interface 2, so 1 shows that it left the record alone. The Avahi search
  // later resolves the service on the interface kept here.
  EXPECT_EQ(v.Records()[0].iface, 1) << "the first sighting is kept";
}

// The last argument of Gezien marks a service announced by this computer; a search for local
// services only refuses a sighting without it.
TEST(Verzameling, AlleenLokaalHoudtDeDienstenVanDezeComputer) {
  Verzameling v(true, kMaxDiensten);
  EXPECT_FALSE(v.Gezien("Ander", "_ipp._tcp", "local", 1, 0, true, false));
  EXPECT_TRUE(v.Gezien("Hier", "_ipp._tcp", "local", 1, 0, true, true));
  ASSERT_EQ(v.Records().size(), 1u);
  EXPECT_EQ(v.Records()[0].naam, "Hier");
}

// A full collection refuses newcomers rather than pushing out older records: of the numbers 0 to
// 299 the first 96 stay, so the last one kept is 95.
TEST(Verzameling, HooguitZesennegentigDiensten) {
  Verzameling v(false, kMaxDiensten);
  for (int i = 0; i < 300; ++i) v.Gezien("Printer " + std::to_string(i), "_ipp._tcp", "local", 1, 0, true, false);
  ASSERT_EQ(v.Records().size(), 96u);
  EXPECT_EQ(v.Records().back().naam, "Printer 95");
}

// Oversized fields are cut, each at its own width, and the record is still kept. The inputs of
// 2000 and 5000 characters exceed every width checked here.
TEST(Verzameling, VeldenWordenAfgekapt) {
  Verzameling v(false, kMaxDiensten);
  const std::string lang(2000, 'n');
  v.Gezien(lang, lang, lang, 1, 0, true, false);
  const Ruw& r = v.Records()[0];
  EXPECT_EQ(r.naam.size(), 63u);
  EXPECT_EQ(r.soort.size(), 1008u);
  EXPECT_EQ(r.domein.size(), 1008u);
  v.Opgelost(0, true, lang, 9100, std::string(5000, 't'));
  EXPECT_EQ(v.Records()[0].host.size(), 1008u);
  EXPECT_EQ(v.Records()[0].txt.size(), 2048u);
}

// Records are addressed by their place in order of sighting. A failed resolve counts as an answer
// too, otherwise one dead service would hold up the wait for AllesOpgelost until its time ran out.
TEST(Verzameling, AlleenHetEersteAntwoordTelt) {
  Verzameling v(false, kMaxDiensten);
  v.Gezien("A", "_ipp._tcp", "local", 1, 0, true, false);
  v.Gezien("B", "_ipp._tcp", "local", 1, 0, true, false);
  EXPECT_FALSE(v.AllesOpgelost());
  // The TXT data is in wire form: a length byte of 5, then the five characters of "rp=ip".
  v.Opgelost(0, true, "a.local", 631, "\x05rp=ip");
  v.Opgelost(0, true, "ander.local", 1, "");
  v.Opgelost(1, false, "b.local", 9100, "");
  v.Opgelost(7, true, "buiten.local", 1, "");  // no such record: ignored
  EXPECT_TRUE(v.AllesOpgelost());
  EXPECT_EQ(v.Records()[0].host, "a.local");
  EXPECT_EQ(v.Records()[0].poort, 631);
  EXPECT_EQ(v.Records()[0].txt, "\x05rp=ip");
  EXPECT_EQ(v.Records()[1].host, "") << "a failed resolve leaves no host";
}

TEST(Verzameling, Adressen) {
  Verzameling v(false, kMaxDiensten);
  v.Gezien("A", "_ipp._tcp", "local", 1, 0, true, false);
  v.Gezien("B", "_ipp._tcp", "local", 1, 0, true, false);
  v.Opgelost(0, true, "a.local", 631, "");
  v.Opgelost(1, false, "", 0, "");
  // A has a host but no address yet.
  EXPECT_FALSE(v.AllesMetIPv4());

  Bytes lokaal6(16, 0);
  lokaal6[0] = 0xfe, lokaal6[1] = 0x80, lokaal6[15] = 1;
  Bytes ander6(16, 0);
  ander6[0] = 0x20, ander6[1] = 0x01, ander6[2] = 0x0d, ander6[3] = 0xb8, ander6[15] = 7;
  v.Adres(0, lokaal6);
  EXPECT_EQ(v.Records()[0].adressen, "") << "link-local is skipped";
  v.Adres(0, ander6);
  // An IPv6 address alone does not end the wait for IPv4.
  EXPECT_FALSE(v.AllesMetIPv4());
  v.Adres(0, Bytes{192, 168, 1, 40});
  v.Adres(0, Bytes{192, 168, 1, 40});
  v.Adres(0, Bytes{1, 2, 3});  // neither IPv4 nor IPv6: ignored
  EXPECT_EQ(v.Records()[0].adressen, "2001:db8::7,192.168.1.40");
  EXPECT_TRUE(v.Records()[0].ipv4);
  EXPECT_TRUE(v.AllesMetIPv4()) << "B has no host and does not count";
  // The record keeps its addresses in order of arrival, joined by commas and without repeats;
  // adressen() splits them and puts IPv4 first.
  EXPECT_EQ(adressen(v.Records()[0].adressen), (std::vector<std::string>{"192.168.1.40", "2001:db8::7"}));
}

TEST(Verzameling, AdreslijstBlijftBinnenZijnBreedte) {
  Verzameling v(false, kMaxDiensten);
  v.Gezien("A", "_ipp._tcp", "local", 1, 0, true, false);
  v.Opgelost(0, true, "a.local", 631, "");
  for (int i = 0; i < 200; ++i) {
    Bytes a(16, 0);
    a[0] = 0x20, a[1] = 0x01, a[2] = 0x0d, a[3] = 0xb8;
    // The counter makes every address different, so none is dropped as a repeat. The other bytes
    // keep the text long, about 32 characters each, so 200 of them come to over 6,000.
    a[4] = static_cast<std::uint8_t>(i), a[8] = 0xab, a[10] = 0xcd, a[12] = 0xef, a[15] = 1;
    v.Adres(0, a);
  }
  const std::string& lijst = v.Records()[0].adressen;
  EXPECT_LE(lijst.size(), kAdressenBreedte);
  EXPECT_GT(lijst.size(), 400u);
  // An address that finds no room must not leave its comma behind.
  EXPECT_NE(lijst.back(), ',');
  v.Adres(0, Bytes{10, 0, 0, 1});
  EXPECT_TRUE(v.Records()[0].ipv4) << "found even when the list is full";
}

}  // namespace
}  // namespace kavelo::bonjour
