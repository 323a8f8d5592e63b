// The update task's states with the whole service: the test shops say
// where the updates are, a download folder on 127.0.0.1 serves a
// versie.json signed with a key of the test's own, and the replacement of
// the program is the Vervang seam, which the test holds up or lets pass.
#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "bijwerken/proef_test.h"
#include "dienst/opstelling_test.h"
#include "kern/bestand.h"
#include "versie/versie.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using bijwerken::test::Sha;
using proef::kGeenCups;
using proef::Opstelling;
using proef::WachtTot;

// The maker's download folder under /d: versie.json, its signature and the
// archive of the version it offers.
struct Uitgave {
  bijwerken::test::Sleutelpaar sleutel;
  bijwerken::test::Downloads server;
  const std::string archief = std::string(5000, 'k') + "einde";

  void Bied(const std::string& versie) {
    const std::string json = fmt::format(
        R"({{"versie":"{}","uitgebracht":"2026-12-01T10:00:00Z","linux":{{"bestand":"Kavelo-{}.zip","sha256":"{}","grootte":{}}}}})",
        versie, versie, Sha(archief), archief.size());
    server.Publiceer("/d", json, sleutel);
    server.Zet("/d/Kavelo-" + versie + ".zip", archief);
  }
  // What a shop answers on /update.
  std::string Adres() const { return server.Adres() + "/d/"; }
  int Gevraagd(std::string_view pad) const {
    const auto p = server.Paden();
    return static_cast<int>(std::ranges::count(p, pad));
  }
};

// The replacement of the program, held until Los.
struct Vervanging {
  kern::Sein los;
  std::atomic<int> keer{0};
  std::atomic<int> herstart{0};
  std::string archief;  // what it was given; written before keer counts up
  std::string versie;

  Vervanger Functie() {
    return [this](const kern::Context& ctx, const std::string& pad, const bijwerken::Aanbod& a) -> kern::Fout {
      archief = kern::LeesBestand(pad, 1 << 20).value_or("(niet te lezen)");
      versie = a.Versie;
      ++keer;
      (void)kern::WachtOp(ctx, 20s, {&los});
      return {};
    };
  }
};

// A check that fails says so in Dutch words of the program's own; what the
// transfer said is in the log.
TEST(Bijwerken, EenMislukteKijkInEigenWoorden) {
  Uitgave u;
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.BijwerkOpties.sleutel = u.sleutel.Publiek();
  o.opties.Bijwerken = 300ms;
  o.A().ZetDownloads("http://127.0.0.1:9/d/");
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(WachtTot(10s, [&] { return o.D().Toestand().Bijwerken.Stand == "fout"; }))
      << o.D().Toestand().Bijwerken.Stand;
  EXPECT_EQ(o.D().Toestand().Bijwerken.Tekst, "meer staat in het logboek");
  EXPECT_FALSE(o.Log().Met("Couldn't connect").empty());
  EXPECT_EQ(bijwerkReden(kern::Fout::Wikkel("versie.json", bijwerken::FoutHandtekening())),
            "de nieuwe versie is niet door Morvan ondertekend");
}

// "nieuwste", "uit", and "bezig" followed by "klaar", each from a check
// that the pairing starts.
TEST(Bijwerken, NieuwsteUitBezigEnKlaar) {
  const std::string nieuw = "9.0.0";
  struct Geval {
    const char* naam;
    std::string aangeboden;
    bool uit;
    BijwerkRegel eind;
  };
  const std::vector<Geval> gevallen = {
      {"nieuwste", std::string(versie::kVersie), false, {.Aan = true, .Stand = "nieuwste"}},
      {"uit", nieuw, true, {.Aan = false, .Stand = "uit", .Nieuw = nieuw}},
      {"klaar", nieuw, false, {.Aan = true, .Stand = "klaar", .Nieuw = nieuw}},
  };
  const auto geval = [](const Geval& g) {
    SCOPED_TRACE(g.naam);
    Uitgave u;
    u.Bied(g.aangeboden);
    Vervanging v;
    Opstelling o(nullptr, std::string(kGeenCups));
    if (g.uit) {
      instelling::Instellingen i;
      i.BijwerkenUit = true;
      o.Instellingen(i);
    }
    o.opties.BijwerkOpties.sleutel = u.sleutel.Publiek();
    o.opties.Bijwerken = 300ms;
    o.opties.Vervang = v.Functie();
    o.opties.Herstart = [&] { ++v.herstart; };
    o.A().ZetDownloads(u.Adres());
    o.Start();
    o.Koppel(o.A());  // pairing asks for a check at once
    const std::string zip = "/d/Kavelo-" + g.aangeboden + ".zip";
    if (g.eind.Stand == "klaar") {
      // While the new version is put in place: "bezig", with the verified
      // archive in the folder "bijwerken" of the data folder.
      ASSERT_TRUE(WachtTot(10s, [&] { return v.keer == 1; })) << o.D().Toestand().Bijwerken.Stand;
      EXPECT_EQ(o.D().Toestand().Bijwerken, (BijwerkRegel{.Aan = true, .Stand = "bezig", .Nieuw = g.eind.Nieuw}));
      EXPECT_EQ(v.archief, u.archief);
      EXPECT_EQ(v.versie, g.eind.Nieuw);
      EXPECT_EQ(v.herstart, 0);
      v.los.Stuur();
    }
    ASSERT_TRUE(WachtTot(10s, [&] { return o.D().Toestand().Bijwerken.Stand == g.eind.Stand; }))
        << o.D().Toestand().Bijwerken.Stand << " " << o.D().Toestand().Bijwerken.Tekst;
    EXPECT_EQ(o.D().Toestand().Bijwerken, g.eind);
    EXPECT_FALSE(std::filesystem::exists(o.Map().Bestand("bijwerken")));
    if (g.eind.Stand == "klaar") {
      EXPECT_EQ(v.herstart, 1);
      EXPECT_FALSE(o.Log().Met("nieuwe versie neergezet; de kavelo start opnieuw").empty());
      // Installed: the task has ended, a request for a check finds no one.
      const int gevraagd = u.Gevraagd("/d/versie.json");
      ASSERT_FALSE(o.D().ZetBijwerken(true));
      std::this_thread::sleep_for(800ms);
      EXPECT_EQ(u.Gevraagd("/d/versie.json"), gevraagd);
      EXPECT_EQ(o.D().Toestand().Bijwerken.Stand, "klaar");
    } else {
      // Nothing downloaded or replaced; the task checks again later.
      EXPECT_EQ(u.Gevraagd(zip), 0);
      EXPECT_EQ(v.keer, 0);
      EXPECT_EQ(v.herstart, 0);
      const int gevraagd = u.Gevraagd("/d/versie.json");
      EXPECT_TRUE(WachtTot(5s, [&] { return u.Gevraagd("/d/versie.json") > gevraagd; }));
      EXPECT_EQ(o.D().Toestand().Bijwerken, g.eind);
    }
  };
  for (const Geval& g : gevallen) geval(g);
}

// A program that cannot replace itself asks no shop and no download
// folder: a package's (the system updates it), or, with a usable key, one
// that stands in no app folder. It says so in the state at once and once
// in the log, whatever asks for a check later. A build without the key
// says that first, unless the package updates it anyway.
TEST(Bijwerken, EenProgrammaDatZichNietKanVervangenKijktNiet) {
  struct Geval {
    bijwerken::Plaats plaats;
    bool sleutel;
    std::string stand;
    std::string regel;  // the log line, once; empty: none
  };
  const std::vector<Geval> gevallen = {
      {bijwerken::Plaats::Pakket, true, "pakket",
       "de kavelo werkt zichzelf niet bij: hij komt uit een pakket van het systeem"},
      {bijwerken::Plaats::Pakket, false, "pakket",
       "de kavelo werkt zichzelf niet bij: hij komt uit een pakket van het systeem"},
      {bijwerken::Plaats::Los, true, "geen_app", "de kavelo werkt zichzelf niet bij: hij staat niet in een app-map"},
      {bijwerken::Plaats::Los, false, "zonder_sleutel", ""},
  };
  for (const Geval& g : gevallen) {
    SCOPED_TRACE(g.stand + (g.sleutel ? " met sleutel" : " zonder sleutel"));
    Uitgave u;
    u.Bied("9.0.0");
    Vervanging v;
    Opstelling o(nullptr, std::string(kGeenCups));
    o.opties.Plaats = g.plaats;
    o.opties.Programma = "/ergens/kavelo";
    o.opties.BijwerkOpties.sleutel = g.sleutel ? u.sleutel.Publiek() : "geen sleutel";
    o.opties.EersteBijwerken = std::chrono::hours(1);
    o.opties.Bijwerken = 200ms;
    o.opties.Vervang = v.Functie();
    o.A().ZetDownloads(u.Adres());
    o.Start();
    // The state is there long before the first check would run.
    if (g.stand != "zonder_sleutel") {
      EXPECT_TRUE(WachtTot(5s, [&] { return o.D().Toestand().Bijwerken.Stand == g.stand; }))
          << o.D().Toestand().Bijwerken.Stand;
    }
    o.Koppel(o.A());                         // pairing asks for a check
    ASSERT_FALSE(o.D().ZetBijwerken(true));  // and so does switching it on
    ASSERT_TRUE(WachtTot(5s, [&] { return o.D().Toestand().Bijwerken.Stand == g.stand; }))
        << o.D().Toestand().Bijwerken.Stand;
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(o.D().Toestand().Bijwerken, (BijwerkRegel{.Aan = true, .Stand = g.stand}));
    EXPECT_TRUE(o.A().Verzoeken(proefwinkel::Eindpunt::Update).empty());
    EXPECT_EQ(u.Gevraagd("/d/versie.json"), 0);
    EXPECT_EQ(v.keer, 0);
    if (!g.regel.empty()) {
      EXPECT_EQ(o.Log().Met(g.regel).size(), 1u);
      EXPECT_NE(o.Log().Met(g.regel)[0].find("programma=/ergens/kavelo"), std::string::npos) << o.Log().Met(g.regel)[0];
    }
    // The page reads the word from the snapshot.
    EXPECT_EQ(NaarJson(o.D().Toestand())["bijwerken"]["stand"], g.stand);
  }
}

// Two shops that name the same download folder: per check it is asked once.
TEST(Bijwerken, TweeWinkelsMetEenAdresWordenEenKeerGevraagd) {
  Uitgave u;
  u.Bied(std::string(versie::kVersie));
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.BijwerkOpties.sleutel = u.sleutel.Publiek();
  o.opties.Bijwerken = std::chrono::hours(1);
  o.A().ZetDownloads(u.Adres());
  o.B().ZetDownloads(u.Adres());
  o.Start();
  o.Koppel(o.A());  // each pairing asks for a check
  o.Koppel(o.B());
  const auto update = proefwinkel::Eindpunt::Update;
  ASSERT_TRUE(WachtTot(
      10s, [&] { return !o.B().Verzoeken(update).empty() && o.D().Toestand().Bijwerken.Stand == "nieuwste"; }));
  std::this_thread::sleep_for(300ms);
  // Shop A, paired first, answered in every check.
  EXPECT_EQ(u.Gevraagd("/d/versie.json"), static_cast<int>(o.A().Verzoeken(update).size()));
}

}  // namespace
}  // namespace kavelo::dienst
