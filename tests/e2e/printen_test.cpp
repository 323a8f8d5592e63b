// The real program pairs with two test shops through its window server's
// command API and prints their jobs on every route: raw TCP to a direct
// label printer ("tcp"), IPP to a direct IPP Everywhere printer ("ipp"), a
// raw label queue of a private cupsd ("lp-ruw") and an IPP Everywhere queue
// of another private cupsd ("lp"). Test mode allows one queue per print
// system ("Morvan-Proef"), and the program reaches one print system (its
// CUPS_SERVER), so the two queues are two runs. Every job is followed to
// "geprint" in its shop, arrives once at its printer, and the journal
// agrees.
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

// One printer of a run: how it is found in the state and what it received.
struct Doel {
  std::string route;        // the route the journal must record
  std::string sleutel;      // the printer key, or empty: found by naam
  std::string naam;         // its name in the state (direct printers)
  std::string formaat;      // the format of its jobs
  std::function<std::vector<std::string>()> ontvangen;
  // False when the print system rewrites the document on its way (cupsd's
  // filters redraw a PDF): then its jobs are counted, not found by content.
  bool merkLeesbaar = true;
};

class Printen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* w : {&a_, &b_}) ASSERT_FALSE(w->Start());
    a_.ZetWinkelNaam("Bakkerij");
    b_.ZetWinkelNaam("Slagerij");
  }

  std::string sleutelVan(Kavelo& k, const Doel& d) {
    Kavelo::Antwoord s = k.Stand();
    if (s.status != 200 || !s.lichaam["printers"].is_array()) return "";
    for (const auto& p : s.lichaam["printers"]) {
      if (!d.sleutel.empty() ? p.value("sleutel", "") == d.sleutel : p.value("naam", "") == d.naam) {
        return p.value("stand", "") == "klaar" || p.value("stand", "") == "let_op" ? p.value("sleutel", "") : "";
      }
    }
    return "";
  }

  // Pairs both shops, queues one job per printer in each, and checks the end.
  void drukAf(const std::vector<Doel>& doelen, const std::vector<instelling::Rechtstreeks>& rechtstreeks,
              std::vector<std::string> omgeving) {
    Kavelo k(wortel_.Pad(), KAVELO_PROGRAMMA, std::move(omgeving));
    instelling::Instellingen inst;
    inst.Rechtstreeks = rechtstreeks;
    ASSERT_FALSE(k.DataMap().Maak());
    ASSERT_FALSE(k.DataMap().Bewaar(inst));
    ASSERT_FALSE(k.Start());
    ASSERT_FALSE(k.Koppel(a_.Adres(), a_.MaakCode().code, "Kassa"));
    ASSERT_FALSE(k.Koppel(b_.Adres(), b_.MaakCode().code, "Kassa"));
    EXPECT_EQ(k.Stand().lichaam["winkels"].size(), 2u) << k.Stand().lichaam.dump();
    ASSERT_EQ(a_.Computers().size(), 1u);
    ASSERT_EQ(b_.Computers().size(), 1u);

    std::vector<std::string> sleutels;
    for (const Doel& d : doelen) {
      std::string s;
      ASSERT_TRUE(WachtTot(30s, [&] { return !(s = sleutelVan(k, d)).empty(); }))
          << d.route << ": de printer is er niet of niet klaar\n"
          << k.Stand().lichaam["printers"].dump(1);
      sleutels.push_back(s);
    }

    struct Rij {
      proefwinkel::Proefwinkel* winkel;
      std::int64_t id;
      std::size_t doel;
      std::string merk;
    };
    std::vector<Rij> rijen;
    for (auto* w : {&a_, &b_}) {
      for (std::size_t i = 0; i < doelen.size(); ++i) {
        const std::string merk = "e2e-" + std::string(w == &a_ ? "bakkerij" : "slagerij") + "-" + doelen[i].route + "-x";
        auto id = w->ZetInRij({.printer = sleutels[i],
                               .document = merk,
                               .formaat = doelen[i].formaat,
                               .inhoud = doelen[i].formaat == "pdf" ? PdfMet(merk) : ZplMet(merk)});
        ASSERT_TRUE(id) << id.error();
        rijen.push_back({w, *id, i, merk});
      }
    }

    auto eind = [](const proefwinkel::Proefwinkel& w, std::int64_t id) {
      auto s = w.Standen(id);
      return s.empty() ? std::string() : s.back().stand;
    };
    for (const Rij& r : rijen) {
      EXPECT_TRUE(WachtTot(60s, [&] { return eind(*r.winkel, r.id) == "geprint"; }))
          << r.merk << ": " << eind(*r.winkel, r.id) << "\n"
          << k.Logboek();
    }
    const auto journaal = k.Journaal();
    for (const Rij& r : rijen) {
      const Doel& d = doelen[r.doel];
      if (d.merkLeesbaar) {
        EXPECT_EQ(Tel(d.ontvangen(), r.merk), 1) << r.merk << ": eenmaal bij de printer";
      } else {
        EXPECT_EQ(d.ontvangen().size(), 2u) << r.merk << ": een van elke winkel";
      }
      const Json* gevonden = nullptr;
      for (const auto& [sleutel, j] : journaal) {
        if (j.value("document", "") == r.merk) gevonden = &j;
      }
      ASSERT_NE(gevonden, nullptr) << r.merk << " staat niet in het journaal";
      EXPECT_EQ(gevonden->value("stand", ""), "geprint") << gevonden->dump();
      EXPECT_EQ(gevonden->value("stap", ""), "klaar") << gevonden->dump();
      EXPECT_EQ((*gevonden)["verzonden"].value("route", ""), d.route) << gevonden->dump();
      EXPECT_EQ(gevonden->value("printer", ""), sleutels[r.doel]);
    }
    // The window shows them as printed too.
    int geprint = 0;
    const Kavelo::Antwoord stand = k.Stand();
    for (const auto& o : stand.lichaam["opdrachten"]) geprint += o.value("stand", "") == "geprint";
    EXPECT_EQ(geprint, static_cast<int>(rijen.size())) << stand.lichaam["opdrachten"].dump(1);
    EXPECT_EQ(k.Stop(), 0) << k.Logboek();
  }

  proefhulp::TijdelijkeMap wortel_{"e2e-printen"};
  proefwinkel::Proefwinkel a_, b_;
};

TEST_F(Printen, RechtstreeksTcpEnIppEnEenRuweWachtrij) {
  auto cups = peers::PriveCups::Start();
  ASSERT_TRUE(cups) << cups.error();
  auto achterRuw = proefprinter::Proefprinter::Start({});
  auto direct = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(achterRuw && direct);
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  ASSERT_FALSE((*cups)->Wachtrij("Morvan-Proef", "beh:/0/0/5/socket://" + (*achterRuw)->Adres()));
  // Its description makes it a Zebra label printer.
  ASSERT_FALSE((*cups)->Voer({"lpadmin", "-p", "Morvan-Proef", "-D", "Zebra ZD421"}).fout);

  const std::vector<instelling::Rechtstreeks> rechtstreeks = {
      proefhulp::Labelprinter((*direct)->Adres()),
      {.Adres = (*eve)->Adres(), .Naam = "Eve"},
  };
  const std::vector<Doel> doelen = {
      {"tcp", "", "Etiket", "zpl", [&] { return (*direct)->Opdrachten(); }},
      {"ipp", "", "Eve", "pdf", [&] { return (*eve)->Documenten(); }},
      {"lp-ruw", "cups:Morvan-Proef", "", "zpl", [&] { return (*achterRuw)->Opdrachten(); }},
  };
  drukAf(doelen, rechtstreeks, {(*cups)->Omgeving()});
}

TEST_F(Printen, IppEverywhereWachtrij) {
  auto cups = peers::PriveCups::Start();
  ASSERT_TRUE(cups) << cups.error();
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  ASSERT_FALSE((*cups)->Wachtrij("Morvan-Proef", (*eve)->Adres(), "everywhere")) << (*cups)->Logboek();
  const std::vector<Doel> doelen = {
      {"lp", "cups:Morvan-Proef", "", "pdf", [&] { return (*eve)->Documenten(); }, false},
  };
  drukAf(doelen, {}, {(*cups)->Omgeving()});
}

}  // namespace
}  // namespace kavelo::e2e
