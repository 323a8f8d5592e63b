// The service with its keys in a real keyring (gnome-keyring on a session
// bus of its own, kluis/proefsleutelhanger.h): a locked keyring keeps the
// pairing, shows itself, and gives the key once it is unlocked; unpairing
// while it is locked is refused and changes nothing; only a key that is
// truly gone means pairing again.
#include <stdlib.h>

#include <optional>

#include <gtest/gtest.h>

#include "dienst/opstelling_test.h"
#include "kluis/kluis.h"
#include "kluis/proefsleutelhanger.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::kGeenCups;
using proef::Opstelling;
using proef::WachtTot;
namespace sessie = kluis::proef;

constexpr std::string_view kOpSlot = "De sleutelhanger is op slot. Ontgrendel hem om te printen.";

std::string Tekst(const kern::Fout& f) {
  const Melding* m = f.Als<Melding>();
  return m ? m->Tekst() : "(geen Melding) " + f.Tekst();
}

std::string Verbinding(Dienst& d) {
  auto t = d.Toestand();
  return t.Winkels.empty() ? "" : t.Winkels[0].Verbinding;
}

TEST(DienstSleutelhanger, InEenEigenSessie) {
  if (sessie::BinnenSessie()) GTEST_SKIP() << "draait al binnen de sessie";
  const proefhulp::TijdelijkeMap map("dienst-sessie");
  auto s = sessie::InEigenSessie("DienstSleutelhangerBinnen.*", map.Pad());
  if (!s.overslaan.empty()) GTEST_SKIP() << s.overslaan;
  EXPECT_FALSE(s.afloop.fout) << s.afloop.uit;
  for (const char* t : {"OpSlotBijDeStartHoudtDeKoppeling", "LoskoppelenOpSlotVeranderdNiets",
                        "EenSleutelDieErNietIsBetekentOpnieuwKoppelen", "VernieuwenWachtOpEenOpenSleutelhanger",
                        "LoskoppelenVoordatDeSleutelGelezenIsMeldtHetDeWinkel"}) {
    EXPECT_NE(s.afloop.uit.find(std::string("[       OK ] DienstSleutelhangerBinnen.") + t), std::string::npos)
        << t << "\n"
        << s.afloop.uit;
  }
}

// A keyring that cannot be reached at all (here: no session bus) keeps the
// pairing and tries again; the window says so in its own words, without
// the bus's English, which goes to the log.
TEST(DienstSleutelhanger, OnbereikbaarInGewoneWoorden) {
  const proefhulp::TijdelijkeMap tmp("dienst-geen-bus");
  std::optional<std::string> oud;
  if (const char* w = ::getenv("DBUS_SESSION_BUS_ADDRESS")) oud = w;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + tmp.Pad() + "/geen-bus").c_str(), 1);
  {
    Opstelling o(nullptr, std::string(kGeenCups));
    o.SleutelsInDeSleutelhanger();
    o.opties.SleutelOpnieuw = 200ms;
    instelling::Instellingen i;
    i.Winkels = {{.Nummer = 1, .Adres = o.A().Adres(), .ComputerID = 7, .Naam = "Bakkerij"}};
    o.Instellingen(i);
    o.Start();
    ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o.D()) == "geen"; })) << Verbinding(o.D());
    auto t = o.D().Toestand();
    EXPECT_TRUE(t.Gekoppeld);
    EXPECT_FALSE(t.KoppelingWeg);
    ASSERT_EQ(t.Winkels.size(), 1u);
    EXPECT_EQ(t.Winkels[0].VerbindingTekst,
              "De sleutel van deze winkel is nu niet te lezen: de sleutelhanger is niet bereikbaar.");
    EXPECT_EQ(t.VerbindingTekst, t.Winkels[0].VerbindingTekst);
    // Still paired: renaming waits for the shop, it is not told to pair.
    EXPECT_EQ(Tekst(o.D().ZetNaam("Toonbank")),
              "De kavelo is nog niet verbonden met de winkel. Probeer het zo nog eens.");
    // The detail is in the log, once.
    const std::string_view bericht = "de sleutel is nu niet te lezen; later opnieuw";
    ASSERT_TRUE(WachtTot(5s, [&] { return !o.Log().Met(bericht).empty(); }));
    const auto regels = o.Log().Met(bericht);
    ASSERT_EQ(regels.size(), 1u);
    EXPECT_NE(regels[0].find("de sessiebus is niet bereikbaar"), std::string::npos) << regels[0];
    o.Stop();
    EXPECT_FALSE(o.Map().Laad()->Winkels.at(0).KoppelingWeg);
  }
  if (oud) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", oud->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

class DienstSleutelhangerBinnen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sessie::BinnenSessie()) GTEST_SKIP() << "alleen binnen de sessie van DienstSleutelhanger.InEenEigenSessie";
    o_ = std::make_unique<Opstelling>(nullptr, std::string(kGeenCups));
    o_->SleutelsInDeSleutelhanger();
    o_->opties.SleutelOpnieuw = 200ms;
  }
  void TearDown() override {
    if (o_) o_->Stop();
    // Each test leaves the keyring open for the next.
    if (sessie::BinnenSessie() && sessie::OpSlot().value_or(false)) {
      EXPECT_FALSE(sessie::Ontgrendel());
    }
  }
  // Paired with shop A, then the service stopped.
  void GekoppeldEnGestopt() {
    o_->Start();
    o_->Koppel(o_->A());
    ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o_->D()) == "verbonden"; }));
    o_->Stop();
  }
  std::unique_ptr<Opstelling> o_;
};

TEST_F(DienstSleutelhangerBinnen, OpSlotBijDeStartHoudtDeKoppeling) {
  GekoppeldEnGestopt();
  auto& o = *o_;
  const std::size_t polls = o.A().Verzoeken(proefwinkel::Eindpunt::Opdrachten).size();
  ASSERT_FALSE(sessie::SluitAf());

  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o.D()) == "sleutelhanger_op_slot"; })) << Verbinding(o.D());
  auto t = o.D().Toestand();
  EXPECT_TRUE(t.Gekoppeld);  // the main screen, not the pairing form
  EXPECT_FALSE(t.KoppelingWeg);
  EXPECT_EQ(t.WegTekst, "");
  EXPECT_EQ(t.Verbinding, "sleutelhanger_op_slot");
  EXPECT_EQ(t.VerbindingTekst, kOpSlot);
  EXPECT_EQ(t.Winkel, "Bakkerij");
  ASSERT_EQ(t.Winkels.size(), 1u);
  EXPECT_FALSE(t.Winkels[0].KoppelingWeg);
  EXPECT_EQ(t.Winkels[0].VerbindingTekst, kOpSlot);
  // Tried again, and still nothing given up or saved.
  ASSERT_TRUE(WachtTot(5s, [&] { return !o.Log().Met("de sleutelhanger is op slot; later opnieuw").empty(); }));
  EXPECT_EQ(o.Log().Met("de sleutelhanger is op slot; later opnieuw").size(), 1u);  // once, not every round
  EXPECT_TRUE(o.Log().Met("opnieuw koppelen").empty());
  EXPECT_FALSE(o.Map().Laad()->Winkels.at(0).KoppelingWeg);
  EXPECT_EQ(o.A().Verzoeken(proefwinkel::Eindpunt::Opdrachten).size(), polls);
  // Renaming is not told to pair first: the name waits for the keyring.
  EXPECT_EQ(Tekst(o.D().ZetNaam("Toonbank")), "De sleutelhanger is op slot. Ontgrendel hem en probeer het opnieuw.");
  EXPECT_EQ(o.D().Toestand().Computer, "Kassa");

  // Unlocked: the key is read at the next try and the loop runs.
  ASSERT_FALSE(sessie::Ontgrendel());
  ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o.D()) == "verbonden"; })) << Verbinding(o.D());
  EXPECT_TRUE(WachtTot(10s, [&] { return o.A().Verzoeken(proefwinkel::Eindpunt::Opdrachten).size() > polls; }));
  t = o.D().Toestand();
  EXPECT_EQ(t.Verbinding, "verbonden");
  EXPECT_FALSE(t.KoppelingWeg);
  EXPECT_FALSE(o.Map().Laad()->Winkels.at(0).KoppelingWeg);
  EXPECT_FALSE(o.D().ZetNaam("Toonbank"));
  EXPECT_EQ(o.D().Toestand().Computer, "Toonbank");
}

TEST_F(DienstSleutelhangerBinnen, LoskoppelenOpSlotVeranderdNiets) {
  auto& o = *o_;
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o.D()) == "verbonden"; }));
  ASSERT_FALSE(sessie::SluitAf());

  // The key stays in a locked keyring: the unpairing says so, the loop
  // goes on and the shop is not told.
  EXPECT_EQ(Tekst(o.D().Loskoppelen(1)),
            "De sleutelhanger is op slot, dus de sleutel kan er niet uit. Ontgrendel hem en probeer het opnieuw.");
  EXPECT_FALSE(o.Log().Met("de sleutel weghalen lukt niet").empty());
  auto t = o.D().Toestand();
  EXPECT_TRUE(t.Gekoppeld);
  EXPECT_EQ(t.Verbinding, "verbonden");
  ASSERT_EQ(t.Winkels.size(), 1u);
  EXPECT_FALSE(o.A().Computers().at(0).ontkoppeld);
  EXPECT_EQ(o.Map().Laad()->Winkels.size(), 1u);

  // The same while the service waits for the keyring at its start.
  o.Stop();
  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o.D()) == "sleutelhanger_op_slot"; })) << Verbinding(o.D());
  EXPECT_EQ(Tekst(o.D().Loskoppelen(1)),
            "De sleutelhanger is op slot, dus de sleutel kan er niet uit. Ontgrendel hem en probeer het opnieuw.");
  EXPECT_EQ(Verbinding(o.D()), "sleutelhanger_op_slot");

  // Unlocked, it works: key, record and loop go.
  ASSERT_FALSE(sessie::Ontgrendel());
  ASSERT_FALSE(o.D().Loskoppelen(1));
  t = o.D().Toestand();
  EXPECT_FALSE(t.Gekoppeld);
  EXPECT_TRUE(t.Winkels.empty());
  auto s = kluis::KluisVoor(o.Map(), 1)->Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(kluis::FoutGeenSleutel())) << s.error();
}

// A shop whose key was not read yet is paired all the same: unpairing it
// tells the shop, as for a shop whose loop runs.
TEST_F(DienstSleutelhangerBinnen, LoskoppelenVoordatDeSleutelGelezenIsMeldtHetDeWinkel) {
  GekoppeldEnGestopt();
  auto& o = *o_;
  ASSERT_FALSE(sessie::SluitAf());
  o.opties.SleutelOpnieuw = std::chrono::hours(1);  // no second read during the test
  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] { return Verbinding(o.D()) == "sleutelhanger_op_slot"; })) << Verbinding(o.D());
  // Unlocked, and unpaired before the key is read again.
  ASSERT_FALSE(sessie::Ontgrendel());
  ASSERT_FALSE(o.D().Loskoppelen(1));
  EXPECT_TRUE(o.A().Computers().at(0).ontkoppeld);
  auto t = o.D().Toestand();
  EXPECT_FALSE(t.Gekoppeld);
  EXPECT_EQ(t.NogInMorvan, "");
  EXPECT_TRUE(t.Winkels.empty());
  auto s = kluis::KluisVoor(o.Map(), 1)->Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(kluis::FoutGeenSleutel())) << s.error();
}

// The shop lets the old key go soon after it gave a new one. While the
// keyring is locked a new key cannot be kept, so the shop is not asked for
// one: the key in use keeps working, and the renewal comes once the
// keyring is open.
TEST_F(DienstSleutelhangerBinnen, VernieuwenWachtOpEenOpenSleutelhanger) {
  proefwinkel::Opties w;
  w.sleutelGeldig = std::chrono::hours(24 * 30);  // due for renewal
  w.oudeSleutelGeldig = std::chrono::seconds(1);
  o_ = std::make_unique<Opstelling>(nullptr, std::string(kGeenCups), w);
  auto& o = *o_;
  o.SleutelsInDeSleutelhanger();
  // The first round, at the start, finds no loop yet; the next comes after
  // the keyring is locked below.
  o.opties.Vernieuwen = 3s;
  o.Start();
  o.Koppel(o.A());
  ASSERT_FALSE(sessie::SluitAf());
  const std::string_view later = "de sleutelhanger is op slot; sleutel vernieuwen later opnieuw";
  // Two rounds while locked, or the pairing lost.
  ASSERT_TRUE(WachtTot(20s, [&] { return o.D().Toestand().KoppelingWeg || o.Log().Met(later).size() >= 2; }));
  auto t = o.D().Toestand();
  EXPECT_FALSE(t.KoppelingWeg) << t.WegTekst;
  EXPECT_EQ(t.Verbinding, "verbonden");
  EXPECT_TRUE(o.A().Verzoeken(proefwinkel::Eindpunt::Sleutel).empty());
  EXPECT_TRUE(o.Log().Met("de nieuwe sleutel bewaren lukt niet").empty());

  // Open again: renewed, and the keyring holds the shop's new key.
  ASSERT_FALSE(sessie::Ontgrendel());
  ASSERT_TRUE(WachtTot(20s, [&] { return !o.Log().Met("sleutel vernieuwd").empty(); }));
  auto sleutels = o.A().Sleutels();
  const auto nieuwste = std::ranges::max_element(sleutels, {}, &proefwinkel::Sleutel::vervaltOp);
  ASSERT_NE(nieuwste, sleutels.end());
  EXPECT_EQ(kluis::KluisVoor(o.Map(), 1)->Lees().value_or("(geen)"), nieuwste->sleutel);
  EXPECT_FALSE(o.D().Toestand().KoppelingWeg);
}

TEST_F(DienstSleutelhangerBinnen, EenSleutelDieErNietIsBetekentOpnieuwKoppelen) {
  GekoppeldEnGestopt();
  auto& o = *o_;
  ASSERT_FALSE(kluis::KluisVoor(o.Map(), 1)->Wis());
  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] { return o.D().Toestand().KoppelingWeg; }));
  auto t = o.D().Toestand();
  EXPECT_FALSE(t.Gekoppeld);
  EXPECT_EQ(t.WegTekst, "De winkel kent deze computer niet meer.");
  EXPECT_FALSE(o.Log().Met("de sleutel is niet te lezen; opnieuw koppelen").empty());
  EXPECT_TRUE(WachtTot(5s, [&] { return o.Map().Laad()->Winkels.at(0).KoppelingWeg; }));
}

}  // namespace
}  // namespace kavelo::dienst
