// The search against a real avahi-daemon (in a private network namespace)
// with services published by avahi-publish-service.
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bonjour/bonjour.h"
#include "proefavahi.h"

namespace kavelo::bonjour {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Loopback answers at once; a shorter browse keeps the tests quick.
const Tijden kSnel{.Bladeren = 800ms, .Oplossen = 2000ms, .Adressen = 1200ms};

class MetAvahi : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = proef::ProefAvahi::Start();
    ASSERT_TRUE(a) << a.error();
    avahi_ = std::move(*a);
  }
  void publiceer(const proef::Aankondiging& a) { ASSERT_FALSE(avahi_->Publiceer(a)); }

  std::unique_ptr<proef::ProefAvahi> avahi_;
};

std::string namen(const std::vector<Dienst>& d) {
  std::string s;
  for (const Dienst& x : d) s += x.Naam + " (" + x.Soort + ") ";
  return s;
}

const Dienst* vind(const std::vector<Dienst>& d, std::string_view naam, std::string_view soort) {
  for (const Dienst& x : d)
    if (x.Naam == naam && x.Soort == soort) return &x;
  return nullptr;
}

TEST_F(MetAvahi, BeideSoortenMetHostPoortAdresEnTXT) {
  ASSERT_FALSE(avahi_->Adres("kantoor.local", "127.0.0.2"));
  publiceer({"Test Zebra", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421 203dpi", "note=Magazijn"}});
  publiceer(
      {"Kantoor", "_ipp._tcp", 631, {"pdl=application/pdf,image/urf", "rp=ipp/print", "UUID=AbC"}, "kantoor.local"});
  publiceer({"Niet Hier", "_http._tcp", 80, {}});

  const auto begin = std::chrono::steady_clock::now();
  auto d = Zoek(kern::Context::Achtergrond(), false, kSnel);
  const auto duur = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->size(), 2u) << "only the two printer types; found " << namen(*d);

  const Dienst* zebra = vind(*d, "Test Zebra", "_pdl-datastream._tcp");
  ASSERT_NE(zebra, nullptr);
  EXPECT_EQ(zebra->Host, "kv-test.local");
  EXPECT_EQ(zebra->Poort, 9100);
  EXPECT_THAT(zebra->Adressen, ElementsAre("127.0.0.1"));
  EXPECT_THAT(zebra->TXT, UnorderedElementsAre(Pair("ty", "Zebra ZD421 203dpi"), Pair("note", "Magazijn")));

  const Dienst* kantoor = vind(*d, "Kantoor", "_ipp._tcp");
  ASSERT_NE(kantoor, nullptr);
  EXPECT_EQ(kantoor->Host, "kantoor.local");
  EXPECT_EQ(kantoor->Poort, 631);
  EXPECT_THAT(kantoor->Adressen, ElementsAre("127.0.0.2"));
  EXPECT_EQ(kantoor->TXT.at("uuid"), "AbC");
  EXPECT_EQ(kantoor->TXT.at("rp"), "ipp/print");

  EXPECT_GE(duur, kSnel.Bladeren) << "the browse always takes its full time";
  EXPECT_LT(duur, kSnel.Bladeren + 1500ms) << "resolve and look-up end once all have answered";
}

TEST_F(MetAvahi, AlleenLokaalHoudtDeDienstenVanDezeHost) {
  // Avahi marks a service as local when this daemon announces it for its
  // own host name; one announced for another host (a proxy) is not.
  ASSERT_FALSE(avahi_->Adres("kantoor.local", "127.0.0.2"));
  publiceer({"Test Zebra", "_pdl-datastream._tcp", 9100, {}});
  publiceer({"Kantoor", "_ipp._tcp", 631, {}, "kantoor.local"});
  auto d = Zoek(kern::Context::Achtergrond(), true, kSnel);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(namen(*d), "Test Zebra (_pdl-datastream._tcp) ");
}

TEST_F(MetAvahi, NaamOpVolleBreedteEnVeelTXT) {
  const std::string naam = std::string(61, 'Z') + "\xc3\xa9";  // 63 bytes, the DNS label limit
  std::vector<std::string> txt;
  for (int i = 0; i < 12; ++i) txt.push_back("k" + std::to_string(i) + "=" + std::string(240, 'a' + i));
  publiceer({naam, "_pdl-datastream._tcp", 9100, txt});
  auto d = Zoek(kern::Context::Achtergrond(), false, kSnel);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->size(), 1u);
  EXPECT_EQ((*d)[0].Naam, naam);
  // 12 strings of 244 bytes do not fit in 2,048: the eight whole ones that
  // do come through, the cut ninth is dropped by its length, never passed
  // on with half its value.
  EXPECT_EQ((*d)[0].TXT.size(), 8u);
  for (const auto& [k, w] : (*d)[0].TXT) EXPECT_EQ(w.size(), 240u) << k;
}

TEST_F(MetAvahi, AfbrekenStoptHetZoekenMeteen) {
  publiceer({"Test Zebra", "_pdl-datastream._tcp", 9100, {}});
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::jthread stopper([&, stop = stop] {
    std::this_thread::sleep_for(300ms);
    stop(kern::Fout::Nieuw("gestopt"));
  });
  const auto begin = std::chrono::steady_clock::now();
  auto d = Zoek(ctx, false);  // the full 2.5 s budget
  const auto duur = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Tekst(), "gestopt");
  EXPECT_LT(duur, 1500ms);
}

TEST(ZonderAvahi, BusZonderDaemonKanHetHierNogNiet) {
  // A system bus on which no DNS-SD daemon listens.
  auto a = proef::ProefAvahi::Start();
  ASSERT_TRUE(a) << a.error();
  (*a)->StopDaemon();
  auto d = Zoek(kern::Context::Achtergrond(), false, kSnel);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().Is(FoutNietHier())) << d.error();
}

}  // namespace
}  // namespace kavelo::bonjour
