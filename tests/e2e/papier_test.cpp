// The real program prints to a Zebra-compatible label printer on a raw TCP
// port that prints at its own pace and tells how far it is (the test label
// printer at a set speed): the shop hears "geprint" once the labels came
// out, not when the bytes were handed over; the labels running out in the
// middle of a job are reported once, as the window shows them; a printer
// that falls silent ends the job as handed over; and a kill -9 while the
// job is followed leaves a program that follows it on and never sends it
// again.
#include <gtest/gtest.h>

#include "e2e/programma.h"
#include "instelling/instellingen.h"
#include "proefhulp/labelprinter.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo::e2e {
namespace {

class Papier : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(winkel_.Start());
    auto p = proefprinter::Proefprinter::Start({.LabelsPerSeconde = 2});
    ASSERT_TRUE(p) << p.error();
    printer_ = std::move(*p);
    instelling::Instellingen inst;
    inst.Rechtstreeks = {proefhulp::Labelprinter(printer_->Adres())};
    ASSERT_FALSE(k_.DataMap().Maak());
    ASSERT_FALSE(k_.DataMap().Bewaar(inst));
    ASSERT_FALSE(k_.Start());
    ASSERT_FALSE(k_.Koppel(winkel_.Adres(), winkel_.MaakCode().code, "Kassa"));
    ASSERT_TRUE(WachtTot(30s, [&] { return !(sleutel_ = sleutel()).empty(); }))
        << k_.Stand().lichaam["printers"].dump(1);
  }
  void TearDown() override { EXPECT_EQ(k_.Stop(), 0) << k_.Logboek(); }

  // The label printer's key once the program shows it ready.
  std::string sleutel() {
    Kavelo::Antwoord s = k_.Stand();
    if (s.status != 200 || !s.lichaam["printers"].is_array()) return "";
    for (const auto& p : s.lichaam["printers"]) {
      if (p.value("naam", "") == "Etiket" && p.value("stand", "") == "klaar") return p.value("sleutel", "");
    }
    return "";
  }
  std::int64_t zetInRij(int aantal) {
    auto id = winkel_.ZetInRij(
        {.printer = sleutel_, .document = "Label", .formaat = "zpl", .inhoud = ZplMet("papier"), .aantal = aantal});
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
  std::string laatste(std::int64_t id) const {
    auto s = winkel_.Standen(id);
    return s.empty() ? std::string() : s.back().stand + "|" + s.back().melding;
  }
  std::string verloop(std::int64_t id) const {
    std::string uit;
    for (const auto& s : winkel_.Standen(id)) uit += "[" + s.stand + "|" + s.melding + "] ";
    return uit;
  }
  int tel(std::int64_t id, const std::string& stand) const {
    int n = 0;
    for (const auto& s : winkel_.Standen(id)) n += s.stand + "|" + s.melding == stand;
    return n;
  }
  std::string stap(std::int64_t id) const {
    for (const auto& [s, j] : k_.Journaal()) {
      if (j.value("id", std::int64_t{0}) == id) return j.value("stap", "");
    }
    return "";
  }
  // Waits until the printer was asked n more questions than now.
  bool nogGevraagd(std::size_t n) const {
    const std::size_t tot = printer_->Vragen().size() + n;
    return WachtTot(60s, [&] { return printer_->Vragen().size() >= tot; });
  }

  proefhulp::TijdelijkeMap wortel_{"e2e-papier"};
  proefwinkel::Proefwinkel winkel_;
  std::unique_ptr<proefprinter::Proefprinter> printer_;
  Kavelo k_{wortel_.Pad(), KAVELO_PROGRAMMA};
  std::string sleutel_;
};

TEST_F(Papier, BezigTerwijlHijPrintDanGeprint) {
  const std::int64_t id = zetInRij(4);
  bool bezigTijdensPrinten = false;
  std::int64_t gedruktBijGeprint = -1;
  ASSERT_TRUE(WachtTot(60s, [&] {
    const std::string l = laatste(id);
    // Read after the shop's state: what had come out by the time it heard it.
    const std::int64_t gedrukt = printer_->Voortgang().Gedrukt;
    if (l == "bezig|" && gedrukt > 0 && gedrukt < 4) bezigTijdensPrinten = true;
    if (l.starts_with("geprint|")) gedruktBijGeprint = gedrukt;
    return gedruktBijGeprint >= 0;
  })) << verloop(id);
  EXPECT_TRUE(bezigTijdensPrinten) << verloop(id);
  EXPECT_EQ(gedruktBijGeprint, 4) << "geprint once all 4 labels came out";
  EXPECT_EQ(laatste(id), "geprint|");
  EXPECT_EQ(tel(id, "geprint|"), 1);
  EXPECT_EQ(printer_->Opdrachten().size(), 1u);
}

TEST_F(Papier, LabelsOpNaTweeVanVijfEenKeerGemeldDanGeprint) {
  ASSERT_FALSE(printer_->ZetStaat({.PapierOpNa = 2}));
  const std::int64_t id = zetInRij(5);
  ASSERT_TRUE(WachtTot(60s, [&] { return laatste(id) == "wacht|Labels op"; })) << verloop(id);
  EXPECT_EQ(printer_->Voortgang().Gedrukt, 2);
  // The printer is asked on; the shop hears nothing new.
  ASSERT_TRUE(nogGevraagd(3));
  EXPECT_EQ(laatste(id), "wacht|Labels op");
  // The window shows it too.
  bool getoond = false;
  const Kavelo::Antwoord venster = k_.Stand();
  for (const auto& o : venster.lichaam["opdrachten"]) {
    getoond |= o.value("stand", "") == "wacht" && o.value("melding", "") == "Labels op";
  }
  EXPECT_TRUE(getoond) << venster.lichaam["opdrachten"].dump(1);

  ASSERT_FALSE(printer_->ZetStaat({}));  // a new roll
  ASSERT_TRUE(WachtTot(60s, [&] { return laatste(id) == "geprint|"; })) << verloop(id);
  EXPECT_EQ(printer_->Voortgang().Gedrukt, 5);
  EXPECT_EQ(tel(id, "wacht|Labels op"), 1) << verloop(id);
  EXPECT_EQ(printer_->Opdrachten().size(), 1u);
}

TEST_F(Papier, PrinterDieStilValtGeeftGeprintNaVijfVragen) {
  // Busy with a format whatever it prints: the job stays open while it answers.
  ASSERT_FALSE(printer_->ZetStaat({.Bezig = true}));
  const std::int64_t id = zetInRij(1);
  ASSERT_TRUE(printer_->WachtOpOpdracht(kern::Context::Achtergrond(), 1));
  ASSERT_TRUE(nogGevraagd(2));
  EXPECT_EQ(laatste(id), "bezig|") << verloop(id);
  ASSERT_FALSE(printer_->ZetStaat({.Zwijgen = true, .Bezig = true}));
  const std::size_t voor = printer_->Vragen().size();
  ASSERT_TRUE(WachtTot(120s, [&] { return laatste(id) == "geprint|"; })) << verloop(id);
  // Five looks in a row without an answer. One under way when it fell
  // silent may still have had its answer, and the program's printer search
  // (every 10 s, each question waiting 3 s for the silent printer) asks the
  // same printer meanwhile.
  const std::size_t vragen = printer_->Vragen().size() - voor;
  EXPECT_GE(vragen, 5u);
  EXPECT_LE(vragen, 5u + 1u + 3u);
  EXPECT_EQ(stap(id), "klaar");
  EXPECT_NE(k_.Logboek().find("printer zegt niet meer of het geprint is"), std::string::npos) << k_.Logboek();
}

TEST_F(Papier, DoodTijdensHetVolgenVolgtVerderEnStuurtNietOpnieuw) {
  ASSERT_FALSE(printer_->ZetStaat({.Bezig = true}));
  const std::int64_t id = zetInRij(1);
  ASSERT_TRUE(printer_->WachtOpOpdracht(kern::Context::Achtergrond(), 1));
  ASSERT_TRUE(nogGevraagd(2));
  ASSERT_EQ(stap(id), "verstuurd");
  const auto v = [&] {
    for (const auto& [s, j] : k_.Journaal()) {
      if (j.value("id", std::int64_t{0}) == id) return j["verzonden"];
    }
    return Json();
  }();
  EXPECT_EQ(v.value("socket", ""), printer_->Adres()) << v.dump();
  EXPECT_EQ(v.value("taal", ""), "zpl") << v.dump();
  k_.Dood();

  ASSERT_FALSE(k_.Start());
  ASSERT_TRUE(nogGevraagd(3));
  EXPECT_EQ(stap(id), "verstuurd");
  EXPECT_EQ(laatste(id), "bezig|") << verloop(id);
  ASSERT_FALSE(printer_->ZetStaat({}));
  ASSERT_TRUE(WachtTot(60s, [&] { return laatste(id) == "geprint|"; })) << verloop(id) << k_.Logboek();
  EXPECT_EQ(printer_->Opdrachten().size(), 1u) << "never sent twice";
  EXPECT_EQ(k_.Starts(), 2);
}

}  // namespace
}  // namespace kavelo::e2e
