// Operations that meet: slow shops and processes beside the snapshot, a
// pairing the shop drops while the user pairs again, and the listeners that
// must hear of every change.
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>

#include "dienst/opstelling_test.h"
#include "kluis/kluis.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::Ophouder;
using proef::Opstelling;
using proef::WachtTot;
using proefwinkel::Storing;

constexpr std::string_view kGeenCups = "ipp://127.0.0.1:9/";

// The longest a snapshot takes while other work runs in other threads.
std::chrono::milliseconds LangsteToestand(Dienst& d, kern::Duur duur) {
  std::chrono::nanoseconds langste{0};
  const auto tot = std::chrono::steady_clock::now() + duur;
  while (std::chrono::steady_clock::now() < tot) {
    const auto t0 = std::chrono::steady_clock::now();
    (void)d.Toestand();
    (void)d.Printer("cups:x");
    langste = std::max(langste, std::chrono::steady_clock::now() - t0);
    std::this_thread::sleep_for(10ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(langste);
}

TEST(Wedloop, DeToestandWachtNietOpEenHangendeWinkel) {
  proefwinkel::Opties w;
  w.sleutelGeldig = std::chrono::hours(24 * 30);
  Opstelling o(nullptr, std::string(kGeenCups), w);
  o.opties.Vernieuwen = 300ms;
  o.opties.EersteBijwerken = 100ms;
  o.opties.Bijwerken = 200ms;
  o.opties.BijwerkOpties.sleutel = std::string(44 - 1, 'A') + "=";
  o.Start();
  o.D().computernaam();
  o.Koppel(o.A());
  o.A().VoegStoringToe({.soort = Storing::Soort::Vertraging, .vertraging = 3s, .aantal = -1});
  o.B().VoegStoringToe({.soort = Storing::Soort::Vertraging, .vertraging = 3s, .aantal = -1});
  auto naam = std::async(std::launch::async, [&] { return o.D().ZetNaam("Magazijn"); });
  auto koppel = std::async(std::launch::async, [&] {
    return o.D().Koppel(kern::Context::Achtergrond(), o.B().Adres(), o.B().MaakCode().code, "Kassa");
  });
  ASSERT_TRUE(WachtTot(2s, [&] { return o.A().Bezig() >= 2 && o.B().Bezig() >= 1; }));
  const auto langste = LangsteToestand(o.D(), 2s);
  std::printf("[ meting  ] longest snapshot while the shops hang: %lld ms (A busy %d)\n",
              static_cast<long long>(langste.count()), o.A().Bezig());
  EXPECT_LT(langste, 300ms);
  o.A().WisStoringen();
  o.B().WisStoringen();
  (void)naam.get();
  (void)koppel.get();
}

// A child process that hangs (the printer search) does not hold up the
// snapshot.
class TraagProces final : public kern::SysteemDoor {
 public:
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    if (!a.argv.empty() && a.argv[0].ends_with("lpstat")) {
      ++bezig;
      ctx.Slaap(2s);
    }
    return SysteemDoor::Voer(ctx, a);
  }
  std::atomic<int> bezig{0};
};

TEST(Wedloop, DeToestandWachtNietOpEenHangendProces) {
  TraagProces traag;
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &traag;
  o.Start();
  o.D().computernaam();
  ASSERT_TRUE(WachtTot(5s, [&] { return traag.bezig > 0; }));
  EXPECT_LT(LangsteToestand(o.D(), 1s), 300ms);
}

// A listener that reads the snapshot after each signal ends with the last
// change, however the changes and the reads interleave.
TEST(Wedloop, EenLuisteraarZietDeLaatsteVerandering) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto ab = o.D().Luister();
  std::atomic<bool> gezien{false};
  std::atomic<bool> klaar{false};
  std::jthread lezer([&] {
    while (!klaar) {
      if (ab.Sein()->Wacht(kern::Context::Achtergrond(), 50ms)) gezien = o.D().Toestand().Gepauzeerd;
    }
  });
  for (int ronde = 0; ronde < 5; ++ronde) {
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(o.D().Pauzeer(i % 2 == 0));  // ends resumed
    ASSERT_FALSE(o.D().Pauzeer(true));
    EXPECT_TRUE(WachtTot(2s, [&] { return gezien.load(); })) << ronde;
    ASSERT_FALSE(o.D().Pauzeer(false));
    EXPECT_TRUE(WachtTot(2s, [&] { return !gezien.load(); })) << ronde;
  }
  klaar = true;
}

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
