// The computer's queues from a real private cupsd with queues of every kind,
// over IPP and through lpstat when IPP fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"
#include "printers/zoeker.h"
#include "proefprinter/proefprinter.h"

namespace kavelo::printers {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Sends lpstat to the private cupsd, whatever the finder asks for, and
// records every call.
// The PPD files lie in the private cupsd's folder, and lpstat names them
// under the server root it is given.
class NaarPriveCups : public kern::SysteemDoor {
 public:
  // An empty serverRoot leaves CUPS_SERVERROOT unset, which will do for tests that read nothing
  // from a PPD through lpstat.
  explicit NaarPriveCups(std::string socket, std::string serverRoot = "")
      : socket_(std::move(socket)), serverRoot_(std::move(serverRoot)) {}
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    // The changes go into a copy: the process gets the redirected environment, while aanroepen
    // keeps the call just as the finder made it. That lets a test check which variables the finder
    // itself sets.
    kern::Aanroep b = a;
    // A CUPS_SERVER from the finder is removed first, so that one entry with that name remains and
    // the outcome does not hang on which duplicate wins.
    std::erase_if(b.omgeving, [](const std::string& e) { return e.starts_with("CUPS_SERVER="); });
    b.omgeving.push_back("CUPS_SERVER=" + socket_);
    if (!serverRoot_.empty()) b.omgeving.push_back("CUPS_SERVERROOT=" + serverRoot_);
    aanroepen.push_back(a);
    return SysteemDoor::Voer(ctx, b);
  }
  std::vector<kern::Aanroep> aanroepen;

 private:
  std::string socket_;
  std::string serverRoot_;
};

// One cupsd, one label printer and one IPP printer serve the whole suite, because starting them
// and making the queues is the costly part. The tests therefore only read: a test that added,
// removed or paused a queue would change what the others find. What differs per test is the
// NaarPriveCups and the Zoeker it makes for itself.
class Wachtrijen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto z = proefprinter::Proefprinter::Start({});
    ASSERT_TRUE(z) << z.error();
    // The static members are raw pointers, so release() hands over ownership here and
    // TearDownTestSuite deletes the object.
    zebra_ = std::move(*z).release();
    auto e = peers::IppEve::Start({});
    ASSERT_TRUE(e) << e.error();
    eve_ = std::move(*e).release();
    auto c = peers::PriveCups::Start();
    ASSERT_TRUE(c) << c.error();
    cups_ = std::move(*c).release();

    const std::string zebra = "socket://" + zebra_->Adres();
    lpadmin({"-p", "Zebra_ZD420", "-E", "-v", zebra, "-m", "raw", "-D", "Zebra ZD420 magazijn"});
    lpadmin({"-p", "Zebra_ZT410", "-E", "-v", zebra, "-m", "drv:///sample.drv/generic.ppd"});
    lpadmin({"-p", "Eve", "-E", "-v", "ipp://127.0.0.1:" + std::to_string(eve_->Poort()) + "/ipp/print", "-m",
             "everywhere"});
    // This queue sends raw data to the port of IPP, which is what OverIPP expects to see marked as
    // Onbruikbaar.
    lpadmin({"-p", "Kapot", "-E", "-v", "socket://127.0.0.1:631", "-m", "raw"});
    // Puts the queue into a class, which lpadmin creates on the spot. CUPS lists classes beside
    // printers, so this gives the finder something to leave out.
    lpadmin({"-p", "Zebra_ZD420", "-c", "Klasse"});
    // The default can only be set once the queue exists, so this follows the creation of Eve.
    lpadmin({"-d", "Eve"});
    ASSERT_FALSE(cups_->ZetRedenen("Zebra_ZD420", "media-empty-error"));
    // Has to come after lpadmin -E, which enables the queue and would undo the pause.
    ASSERT_FALSE(cups_->Voer({"cupsdisable", "Zebra_ZT410"}).fout);
  }
  static void TearDownTestSuite() {
    // The reverse of the starting order: cupsd goes first, as its queues point at the two
    // printers. If the set-up stopped halfway, the remaining pointers are still null and delete
    // does nothing.
    delete cups_;
    delete eve_;
    delete zebra_;
  }
  // A failed ASSERT returns from this helper only; the caller carries on with the failure
  // recorded.
  static void lpadmin(std::vector<std::string> args) {
    args.insert(args.begin(), "lpadmin");
    kern::Afloop a = cups_->Voer(args);
    ASSERT_FALSE(a.fout) << a.uit << a.fout_tekst;
  }
  // The result points into l and is valid only as long as that list lives and is unchanged; it is
  // null when no queue has the name.
  static const Printer* vind(const std::vector<Printer>& l, std::string_view wachtrij) {
    for (const Printer& p : l)
      if (p.Wachtrij == wachtrij) return &p;
    return nullptr;
  }
  static std::vector<std::string> wachtrijen(const std::vector<Printer>& l) {
    std::vector<std::string> uit;
    for (const Printer& p : l) uit.push_back(p.Wachtrij);
    return uit;
  }

  static inline proefprinter::Proefprinter* zebra_ = nullptr;
  static inline peers::IppEve* eve_ = nullptr;
  static inline peers::PriveCups* cups_ = nullptr;
  const kern::Context ctx_ = kern::Context::Achtergrond();
};

TEST_F(Wachtrijen, OverIPP) {
  NaarPriveCups sys(cups_->Socket());
  Zoeker z{.CUPS = cups_->Adres(), .Systeem = &sys};
  auto l = z.computer(ctx_);
  ASSERT_TRUE(l) << l.error();
  EXPECT_THAT(wachtrijen(*l), ElementsAre("Eve", "Kapot", "Zebra_ZD420", "Zebra_ZT410")) << "no class";
  ASSERT_EQ(sys.aanroepen.size(), 1u) << "only lpstat -d after a good IPP read";
  EXPECT_THAT(sys.aanroepen[0].argv, ElementsAre("lpstat", "-d"));

  const Printer* raw = vind(*l, "Zebra_ZD420");
  EXPECT_EQ(raw->Naam, "Zebra ZD420 magazijn");
  EXPECT_EQ(raw->Taal, "zpl");
  EXPECT_EQ(raw->Soort, "label");
  EXPECT_FALSE(raw->Stuurprogramma);
  EXPECT_EQ(raw->Socket, zebra_->Adres());
  EXPECT_EQ(raw->Stand, "fout");
  EXPECT_EQ(raw->StandTekst, "Labels op");
  EXPECT_FALSE(raw->Standaard);

  const Printer* generiek = vind(*l, "Zebra_ZT410");
  EXPECT_EQ(generiek->Taal, "zpl") << generiek->Model;
  EXPECT_FALSE(generiek->Stuurprogramma);
  EXPECT_EQ(generiek->Papier, "Labels, maat nog onbekend") << "the generic driver's paper says nothing";
  EXPECT_EQ(generiek->BreedteMM, 0);
  EXPECT_EQ(generiek->Stand, "fout");
  EXPECT_EQ(generiek->StandTekst, "Gepauzeerd op de Mac");

  const Printer* eve = vind(*l, "Eve");
  EXPECT_EQ(eve->Taal, "pdf");
  EXPECT_TRUE(eve->Stuurprogramma);
  EXPECT_EQ(eve->Soort, "a4");
  EXPECT_TRUE(eve->Standaard);
  EXPECT_EQ(eve->Verbinding, "Netwerk 127.0.0.1 (IPP), via de Mac");
  EXPECT_EQ(eve->Stand, "klaar") << eve->StandTekst;
  EXPECT_GT(eve->BreedteMM, 0);

  const Printer* kapot = vind(*l, "Kapot");
  EXPECT_TRUE(kapot->Onbruikbaar);
  EXPECT_EQ(kapot->StandTekst, "Werkt waarschijnlijk niet");
  EXPECT_EQ(kapot->Socket, "127.0.0.1:631");
}

// The IPP answer is the yardstick: the same queues are read twice, the second time with IPP out of
// reach, and compared field by field.
TEST_F(Wachtrijen, DezelfdeDoorLpstatAlsIPPFaalt) {
  // The server root is needed here because the model names are compared too, and those come from
  // the PPD files.
  NaarPriveCups sys(cups_->Socket(), (cups_->Map() / "etc").string());
  auto ipp = Zoeker{.CUPS = cups_->Adres(), .Systeem = &sys}.computer(ctx_);
  ASSERT_TRUE(ipp) << ipp.error();
  // Forgets the calls of the IPP run, so that the count and the environment check below cover the
  // lpstat run alone.
  sys.aanroepen.clear();
  // Nothing is expected to listen on port 1, so IPP fails at once. lpstat still reaches the
  // working cupsd, since NaarPriveCups sets its server.
  auto lp = Zoeker{.CUPS = "ipp://127.0.0.1:1/", .Systeem = &sys}.computer(ctx_);
  ASSERT_TRUE(lp) << lp.error();
  EXPECT_GE(sys.aanroepen.size(), 4u);
  for (const kern::Aanroep& a : sys.aanroepen) {
    // The words of lpstat follow the locale; the C locale keeps them fixed for whoever parses
    // them.
    EXPECT_THAT(a.omgeving, ::testing::IsSupersetOf({"LC_ALL=C", "LANG=C"}));
  }

  // Fatal on purpose: the loop uses one index for both lists, which needs equal length and order.
  ASSERT_EQ(wachtrijen(*lp), wachtrijen(*ipp));
  for (std::size_t i = 0; i < lp->size(); ++i) {
    const Printer &a = (*ipp)[i], &b = (*lp)[i];
    EXPECT_EQ(b.Sleutel, a.Sleutel);
    EXPECT_EQ(b.Apparaat, a.Apparaat);
    EXPECT_EQ(b.Verbinding, a.Verbinding);
    EXPECT_EQ(b.Socket, a.Socket);
    EXPECT_EQ(b.Taal, a.Taal) << a.Wachtrij;
    EXPECT_EQ(b.Soort, a.Soort) << a.Wachtrij;
    EXPECT_EQ(b.Stuurprogramma, a.Stuurprogramma) << a.Wachtrij;
    EXPECT_EQ(b.Onbruikbaar, a.Onbruikbaar) << a.Wachtrij;
    EXPECT_EQ(b.Standaard, a.Standaard) << a.Wachtrij;
    // A raw queue has no PPD: lpstat knows no driver name, which classifies the same.
    if (a.Model != "Local Raw Printer") {
      EXPECT_EQ(b.Model, a.Model) << a.Wachtrij << ": the driver's name from its PPD";
    }
  }
  EXPECT_EQ(vind(*lp, "Zebra_ZD420")->StandTekst, "Labels op") << "alert words of lpstat -l -p";
}

TEST_F(Wachtrijen, BeideWegenDicht) {
  // Sends lpstat to the closed port as well, so neither way gives an answer.
  NaarPriveCups sys("127.0.0.1:1");
  auto l = Zoeker{.CUPS = "ipp://127.0.0.1:1/", .Systeem = &sys}.computer(ctx_);
  ASSERT_FALSE(l);
  // Only the start and the end are pinned; between them stands the IPP error, whose wording may
  // differ.
  EXPECT_THAT(l.error().Tekst(), StartsWith("de printers van de computer zijn niet te lezen: CUPS zegt "));
  EXPECT_THAT(l.error().Tekst(), ::testing::EndsWith(", lpstat zegt scheduler is not running"));
}

// Four queues and two direct printers give five entries, since the direct one with Vervangt "Eve"
// takes over that queue. The queues come first, then the direct printers in the order of the
// settings, with an empty Wachtrij. What the replacement keeps from the queue is its key, name and
// default flag, not its position in the list.
TEST_F(Wachtrijen, VindZetRechtstreeksePrinterOpDePlekVanDeWachtrij) {
  NaarPriveCups sys(cups_->Socket());
  Zoeker z{.CUPS = cups_->Adres(),
           .Rechtstreeks = {{.Adres = eve_->Adres(), .Vervangt = "Eve"},
                            {.Adres = "socket://" + zebra_->Adres(), .Naam = "Los", .Taal = "zpl"}},
           .Systeem = &sys};
  auto l = z.Vind(ctx_);
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->size(), 5u);
  EXPECT_THAT(wachtrijen(*l), ElementsAre("Kapot", "Zebra_ZD420", "Zebra_ZT410", "", ""));
  const Printer& eve = (*l)[3];
  EXPECT_EQ(eve.Sleutel, "cups:Eve");
  EXPECT_EQ(eve.Naam, "Eve") << "the queue's name";
  EXPECT_TRUE(eve.Standaard) << "and its default flag";
  EXPECT_EQ(eve.IPP, eve_->Adres());
  EXPECT_EQ((*l)[4].Naam, "Los");
}

}  // namespace
}  // namespace kavelo::printers
