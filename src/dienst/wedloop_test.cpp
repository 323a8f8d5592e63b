// Operations that meet, and the listeners that must hear of every change.
#include <filesystem>
#include <functional>

#include "dienst/opstelling_test.h"
#include "kluis/kluis.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::Ophouder;
using proef::Opstelling;
using proef::WachtTot;

constexpr std::string_view kGeenCups = "ipp://127.0.0.1:9/";

// The shop drops the pairing; while the service is still tidying up, the
// user pairs again. The new pairing keeps its key and its settings.
TEST(Wedloop, OpnieuwKoppelenTerwijlDeWeggevallenKoppelingWordtOpgeruimd) {
  auto ophouder = std::make_shared<Ophouder>("de winkel kent deze computer niet meer; opnieuw koppelen");
  Opstelling o(nullptr, std::string(kGeenCups));
  o.ookNaar = ophouder;
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(o.A().TrekIn(o.A().Sleutels()[0].sleutel));
  ASSERT_TRUE(ophouder->WachtTotVast(10s));
  auto r = o.D().Koppel(kern::Context::Achtergrond(), o.A().Adres(), o.A().MaakCode().code, "Kassa");
  ASSERT_TRUE(r) << r.error();
  ophouder->Los();
  std::this_thread::sleep_for(500ms);
  auto sleutel = kluis::KluisVoor(o.Map(), 1)->Lees();
  EXPECT_TRUE(sleutel) << "the new key is gone from the vault";
  auto inst = o.Map().Laad();
  ASSERT_EQ(inst->Winkels.size(), 1u);
  EXPECT_FALSE(inst->Winkels[0].KoppelingWeg) << "the old settings were saved over the new pairing";
  EXPECT_TRUE(o.D().Toestand().Gekoppeld);
}

// An action whose save or key removal fails has still changed what the
// snapshot shows; the listeners hear of it.
TEST(Wedloop, EenMislukteBewaringMeldtDeVeranderingToch) {
  const bonjour::Dienst aangekondigd{.Naam = "Proef Zebra",
                                     .Soort = std::string(bonjour::kRuw),
                                     .Host = "proef-zebra.local",
                                     .Poort = 9,
                                     .Adressen = {"127.0.0.1"},
                                     .TXT = {{"ty", "Zebra ZD421"}}};
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Bonjour = [&](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
    return std::vector<bonjour::Dienst>{aangekondigd};
  };
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(WachtTot(5s, [&] { return !o.D().Toestand().Gevonden.empty(); }));
  const std::string id = o.D().Toestand().Gevonden[0].ID;
  // Neither file can be written any more: each is a folder with something in it.
  auto vol = [](const std::string& pad) {
    std::filesystem::remove(pad);
    std::filesystem::create_directories(pad + "/vol");
  };
  vol(o.Map().Bestand("instellingen.json"));
  auto kluis = kluis::KluisVoor(o.Map(), 1);
  auto* bk = dynamic_cast<kluis::BestandKluis*>(kluis.get());
  ASSERT_NE(bk, nullptr);
  vol(bk->Pad());

  auto ab = o.D().Luister();
  const struct {
    const char* naam;
    std::function<kern::Fout()> doe;
  } gevallen[] = {
      {"self-update off", [&] { return o.D().ZetBijwerken(false); }},
      {"add a found printer",
       [&] {
         auto r = o.D().Toevoegen(id);
         return r ? kern::Fout() : r.error();
       }},
      {"unpair", [&] { return o.D().Loskoppelen(1); }},
  };
  for (const auto& g : gevallen) {
    std::this_thread::sleep_for(200ms);
    const std::string voor = kern::SchrijfJson(NaarJson(o.D().Toestand()));
    while (ab.Sein()->Neem()) {
    }
    EXPECT_TRUE(g.doe()) << g.naam << ": no error";
    const std::string na = kern::SchrijfJson(NaarJson(o.D().Toestand()));
    EXPECT_NE(voor, na) << g.naam << ": the snapshot stayed the same";
    EXPECT_TRUE(ab.Sein()->Neem()) << g.naam << ": the snapshot changed without a signal";
  }
}

}  // namespace
}  // namespace kavelo::dienst
