// A long run of the whole program (label traag): 300 jobs from two test
// shops over four printers on three routes (two direct TCP label printers,
// a direct IPP Everywhere printer, and a raw label queue of a private cupsd),
// while the shops fail at random (5xx answers, dropped connections, delays,
// cut-off content, answers lost after the shop handled the request, jobs
// offered again, jobs closed by the shop), label printers go away and come
// back,
// and the background process is killed with SIGKILL at random moments and
// started again. Afterwards every job is printed at most once, every job
// that the shop did not close ends in the shop as "geprint" (then it came
// out exactly once) or as "fout" with a message, and the journal holds the
// state the shop holds.
#include <array>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "e2e/programma.h"
#include "instelling/instellingen.h"
#include "peers/peers.h"
#include "proefhulp/labelprinter.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo::e2e {
namespace {

constexpr int kOpdrachten = 300;
// The whole run, faults and convergence included, stays within this.
constexpr auto kLimiet = 90s;

struct Printer {
  std::string route, naam, sleutel, formaat;
  std::function<std::vector<std::string>()> ontvangen;
};

struct Rij {
  proefwinkel::Proefwinkel* winkel;
  std::int64_t id;
  std::size_t printer;
  std::string merk;
  bool gesloten = false;
};

std::vector<proefwinkel::Storing> Storingen() {
  using S = proefwinkel::Storing;
  using E = proefwinkel::Eindpunt;
  return {
      {.eindpunt = E::Alle, .soort = S::Soort::Antwoord, .status = 503, .aantal = -1, .kans = 0.03},
      {.eindpunt = E::Opdrachten, .soort = S::Soort::Verbreek, .aantal = -1, .kans = 0.03, .naVerwerking = true},
      {.eindpunt = E::Opdrachten, .soort = S::Soort::Vertraging, .vertraging = 300ms, .aantal = -1, .kans = 0.1},
      {.eindpunt = E::Inhoud, .soort = S::Soort::Afgekapt, .aantal = -1, .kans = 0.05},
      {.eindpunt = E::Inhoud, .soort = S::Soort::Antwoord, .status = 500, .aantal = -1, .kans = 0.03},
      {.eindpunt = E::Stand, .soort = S::Soort::Verbreek, .aantal = -1, .kans = 0.04, .naVerwerking = true},
      {.eindpunt = E::Stand, .soort = S::Soort::KapotteJson, .aantal = -1, .kans = 0.02, .naVerwerking = true},
      {.eindpunt = E::Stand, .soort = S::Soort::Vertraging, .vertraging = 200ms, .aantal = -1, .kans = 0.05},
  };
}

TEST(Duurproef, DriehonderdOpdrachtenMetStoringenEnKills) {
  const auto begin = std::chrono::steady_clock::now();
  std::mt19937_64 dobbel(std::random_device{}());
  const std::uint64_t zaad = dobbel();
  std::cout << "zaad " << zaad << "\n";
  dobbel.seed(zaad);

  proefhulp::TijdelijkeMap wortel("e2e-duur");
  // Jobs that nobody reported on are offered again soon: answers get lost.
  // As a real shop, it takes no state after a final one ("al_klaar"): a
  // report of a killed process can still be on its way, held up by a delay,
  // when its successor reports the job printed.
  proefwinkel::Opties wo{.herbieden = 4000ms, .alKlaarNaEinde = true, .zaad = zaad};
  proefwinkel::Proefwinkel a(wo), b(wo);
  ASSERT_FALSE(a.Start());
  ASSERT_FALSE(b.Start());

  auto cups = peers::PriveCups::Start();
  ASSERT_TRUE(cups) << cups.error();
  auto achterRuw = proefprinter::Proefprinter::Start({});
  auto tcp1 = proefprinter::Proefprinter::Start({});
  auto tcp2 = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(achterRuw && tcp1 && tcp2);
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  // A failed run keeps the program's data folder (journal, log) and the IPP
  // printer's log for a look: also after an ASSERT ended the run, and when
  // ~Kavelo finds a sanitizer report in the program's output (k is declared
  // after this, so it goes first).
  struct BewaarBijFout {
    proefhulp::TijdelijkeMap& wortel;
    const peers::IppEve& eve;
    ~BewaarBijFout() {
      if (!::testing::Test::HasFailure()) return;
      std::ofstream(std::filesystem::path(wortel.Pad()) / "eve.log") << eve.Logboek();
      wortel.Bewaar();
      std::cout << "bewaard in " << wortel.Pad() << "\n";
    }
  } bewaar{wortel, **eve};
  ASSERT_FALSE((*cups)->Wachtrij("Morvan-Proef", "beh:/0/0/1/socket://" + (*achterRuw)->Adres()));
  ASSERT_FALSE((*cups)->Voer({"lpadmin", "-p", "Morvan-Proef", "-D", "Zebra ZD421"}).fout);

  constexpr std::size_t kIpp = 2;
  std::vector<Printer> printers = {
      {"tcp", "Etiket 1", "", "zpl", [&] { return (*tcp1)->Opdrachten(); }},
      {"tcp", "Etiket 2", "", "zpl", [&] { return (*tcp2)->Opdrachten(); }},
      {"ipp", "Eve", "", "pdf", [&] { return (*eve)->Documenten(); }},
      {"lp-ruw", "", "cups:Morvan-Proef", "zpl", [&] { return (*achterRuw)->Opdrachten(); }},
  };
  ASSERT_EQ(printers[kIpp].route, "ipp");
  instelling::Instellingen inst;
  inst.Rechtstreeks = {proefhulp::Labelprinter((*tcp1)->Adres(), "Etiket 1"),
                      proefhulp::Labelprinter((*tcp2)->Adres(), "Etiket 2"),
                      {.Adres = (*eve)->Adres(), .Naam = "Eve"}};

  Kavelo k(wortel.Pad(), KAVELO_PROGRAMMA, {(*cups)->Omgeving()});
  ASSERT_FALSE(k.DataMap().Maak());
  ASSERT_FALSE(k.DataMap().Bewaar(inst));
  ASSERT_FALSE(k.Start());
  ASSERT_FALSE(k.Koppel(a.Adres(), a.MaakCode().code));
  ASSERT_FALSE(k.Koppel(b.Adres(), b.MaakCode().code));
  for (Printer& p : printers) {
    ASSERT_TRUE(WachtTot(30s, [&] {
      const Kavelo::Antwoord stand = k.Stand();
      for (const auto& r : stand.lichaam["printers"]) {
        if (p.sleutel.empty() ? r.value("naam", "") == p.naam : r.value("sleutel", "") == p.sleutel) {
          if (r.value("stand", "") != "klaar") return false;
          p.sleutel = r.value("sleutel", "");
          return true;
        }
      }
      return false;
    })) << p.route
        << " " << p.naam << "\n"
        << k.Stand().lichaam["printers"].dump(1);
  }

  for (auto* w : {&a, &b}) {
    for (const auto& s : Storingen()) w->VoegStoringToe(s);
  }

  // The jobs come in over the first 40 s; meanwhile the disturbances.
  std::vector<Rij> rijen;
  int kills = 0, weg = 0, gesloten = 0;
  const auto invoerTot = std::chrono::steady_clock::now() + 40s;
  auto volgendeKill = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000 + dobbel() % 6000);
  auto volgendeWeg = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000 + dobbel() % 4000);
  int n = 0;
  while (n < kOpdrachten || std::chrono::steady_clock::now() < invoerTot) {
    const auto nu = std::chrono::steady_clock::now();
    if (n < kOpdrachten) {
      const int tot = std::min(kOpdrachten, n + 1 + static_cast<int>(dobbel() % 8));
      for (; n < tot; ++n) {
        proefwinkel::Proefwinkel* w = n % 2 ? &b : &a;
        // ippeveprinter takes one job at a time and answers the next one
        // "busy"; the queue tries that one again after 5 s, so a backlog
        // on it drains at one job per 5 s per shop. This run is about
        // nothing lost and nothing printed twice, not that printer's pace:
        // every 15th job goes to it (20 of 300), the rest to the others.
        const std::size_t pi = n % 15 == 7 ? kIpp : std::array<std::size_t, 3>{0, 1, 3}[dobbel() % 3];
        const std::string merk = "duur-" + std::to_string(n) + "-" + std::string(w == &a ? "a" : "b");
        auto id = w->ZetInRij({.printer = printers[pi].sleutel,
                               .document = merk,
                               .formaat = printers[pi].formaat,
                               .inhoud = printers[pi].formaat == "pdf" ? PdfMet(merk) : ZplMet(merk)});
        ASSERT_TRUE(id) << id.error();
        rijen.push_back({w, *id, pi, merk});
        // Now and then the shop closes a job on its own.
        if (dobbel() % 25 == 0) {
          rijen.back().gesloten = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(dobbel() % 300));
          w->Sluit(*id);
          ++gesloten;
        }
      }
    }
    if (nu >= volgendeKill) {
      std::this_thread::sleep_for(std::chrono::milliseconds(dobbel() % 200));
      k.Dood();
      ++kills;
      ASSERT_FALSE(k.Start()) << "na kill " << kills;
      volgendeKill = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000 + dobbel() % 6000);
    }
    if (nu >= volgendeWeg) {
      // One label printer goes away for a while and comes back (the one
      // behind the queue too: cupsd's back end tries again). Not the IPP
      // printer: ippeveprinter forgets its jobs when it restarts and numbers
      // them from 1 again, and a job that its printer forgot is followed
      // for a week by design; that is no fault of this run.
      const auto duur = std::chrono::milliseconds(500 + dobbel() % 1500);
      auto* const p = std::array{&*tcp1, &*tcp2, &*achterRuw}[dobbel() % 3];
      const kern::Fout uit = (*p)->ZetStaat({.Weigeren = true});
      ASSERT_FALSE(uit) << uit.Tekst();
      std::this_thread::sleep_for(duur);
      const kern::Fout terug = (*p)->ZetStaat({});
      ASSERT_FALSE(terug) << terug.Tekst();
      ++weg;
      volgendeWeg = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000 + dobbel() % 4000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + dobbel() % 150));
  }

  // The storm ends; everything must come to rest within the limit.
  int storingen = 0;
  for (auto* w : {&a, &b}) {
    for (const auto& v : w->Verzoeken()) storingen += v.status == 0 || v.status >= 500;
    w->WisStoringen();
  }
  auto eind = [](const Rij& r) {
    auto s = r.winkel->Standen(r.id);
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
      if (it->status < 300) return std::optional<proefwinkel::StandMelding>(*it);
    }
    return std::optional<proefwinkel::StandMelding>();
  };
  auto rust = [&] {
    for (const Rij& r : rijen) {
      if (r.gesloten) continue;
      auto s = eind(r);
      if (!s || (s->stand != "geprint" && s->stand != "fout")) return false;
    }
    return true;
  };
  const bool inRust = WachtTot(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   kLimiet - (std::chrono::steady_clock::now() - begin)),
                               rust);
  const auto duur = std::chrono::steady_clock::now() - begin;
  k.Stop();

  const auto journaal = k.Journaal();
  std::map<std::string, Json> perMerk;
  for (const auto& [sleutel, j] : journaal) perMerk[j.value("document", "")] = j;
  auto journaalVan = [&](const std::string& merk) {
    auto it = perMerk.find(merk);
    return it == perMerk.end() ? std::string("niets") : it->second.dump();
  };
  std::map<std::string, int> standen, meldingen;
  int dubbel = 0;
  for (const Rij& r : rijen) {
    const int keer = Tel(printers[r.printer].ontvangen(), r.merk);
    int elders = 0;
    for (std::size_t i = 0; i < printers.size(); ++i) {
      if (i != r.printer) elders += Tel(printers[i].ontvangen(), r.merk);
    }
    EXPECT_LE(keer, 1) << r.merk << " is " << keer << " keer geprint";
    EXPECT_EQ(elders, 0) << r.merk << " kwam op een andere printer";
    dubbel += keer > 1;
    if (r.gesloten) {
      ++standen["gesloten"];
      continue;
    }
    auto s = eind(r);
    const std::string stand = s ? s->stand : "";
    ++standen[stand.empty() ? "geen" : stand];
    if (stand == "geprint") {
      EXPECT_EQ(keer, 1) << r.merk << " heet geprint maar kwam " << keer << " keer uit";
    } else if (stand == "fout") {
      EXPECT_FALSE(s->melding.empty()) << r.merk << ": fout zonder melding";
      ++meldingen[s->melding];
    } else {
      // What the shop was told, in the order it took it in.
      std::string winkel;
      for (const auto& m : r.winkel->Standen(r.id)) {
        winkel +=
            "\n  winkel: " + m.stand + " " + m.melding + " " + std::to_string(m.status) + " " + m.op.RFC3339Milli();
      }
      ADD_FAILURE() << r.merk << " (" << printers[r.printer].route
                    << ") eindigde niet in de winkel: " << (s ? s->stand : "niets")
                    << "\n  journaal: " << journaalVan(r.merk) << winkel;
    }
  }
  // The journal agrees with the shop.
  for (const Rij& r : rijen) {
    auto s = eind(r);
    if (r.gesloten || !s) continue;
    auto it = perMerk.find(r.merk);
    if (it == perMerk.end()) {
      ADD_FAILURE() << r.merk << " staat niet in het journaal";
      continue;
    }
    EXPECT_EQ(it->second.value("stand", ""), s->stand) << r.merk << ": " << it->second.dump();
    EXPECT_EQ(it->second.value("melding", ""), s->melding) << r.merk << ": " << it->second.dump();
    EXPECT_EQ(it->second.value("stap", ""), "klaar") << r.merk << ": " << it->second.dump();
  }

  std::cout << "opdrachten " << rijen.size() << ", storingen van de winkels " << storingen << ", kills " << kills
            << ", printers weg " << weg << ", door de winkel gesloten " << gesloten << ", dubbel " << dubbel
            << ", in rust " << inRust << " na "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duur).count() << " ms\n";
  for (const auto& [stand, aantal] : standen) std::cout << "  " << stand << ": " << aantal << "\n";
  for (const auto& [melding, aantal] : meldingen) std::cout << "  fout \"" << melding << "\": " << aantal << "\n";
  EXPECT_TRUE(inRust) << "niet alles kwam binnen " << kLimiet.count() << " s tot rust";
}

}  // namespace
}  // namespace kavelo::e2e
