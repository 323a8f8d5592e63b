// The status request over real TCP on 127.0.0.1, of the test printer.
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brother/brother.h"
#include "proefprinter/proeftest.h"

namespace kavelo::brother {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Adds nothing to the shared fixture, but gives these tests their own group name.
class BrotherVragen : public proefprinter::MetProefprinter {};

TEST_F(BrotherVragen, StandVoorElkeToestand) {
  struct Geval {
    proefprinter::Staat staat;
    std::string probleem, rol;
  };
  // The default state is a QL-820NWB with a 62 mm continuous roll. With the paper out Rol is
  // empty, which means that the answer carries no width.
  const Geval gevallen[] = {
      {{}, "", "Doorlopende rol 62 mm"},
      {{.RolBreedteMM = 62, .RolLengteMM = 29}, "", "Etiketten 62 \u00d7 29 mm"},
      {{.KopOpen = true}, "Klep open", "Doorlopende rol 62 mm"},
      {{.PapierOp = true}, "Geen labels in de printer", ""},
  };
  for (const Geval& g : gevallen) {
    zet(g.staat);
    auto s = VraagStand(ctx_, printer_->Adres(), 3s);
    ASSERT_TRUE(s) << s.error().Tekst();
    EXPECT_EQ(s->Probleem(), g.probleem);
    EXPECT_EQ(s->Rol(), g.rol);
    EXPECT_EQ(s->ModelNaam(), "QL-820NWB");
  }
  zet({.BrotherModel = 'D'});
  auto s = VraagStand(ctx_, printer_->Adres(), 3s);
  ASSERT_TRUE(s) << s.error().Tekst();
  EXPECT_EQ(s->ModelNaam(), "QL-1110NWB");
  EXPECT_TRUE(s->Breed());
  EXPECT_TRUE(printer_->Opdrachten().empty()) << "a question is no job";
  // Four rows and the extra question for model 'D' make five; changing the state does not clear
  // the list.
  EXPECT_EQ(printer_->Vragen().size(), std::size(gevallen) + 1);
}

TEST_F(BrotherVragen, KortOfGeenAntwoordIsGeenStatus) {
  // The header is right, so only the length is at fault: 3 + 20 bytes leave the read loop 9 short
  // when the connection ends.
  const std::string kort = std::string("\x80\x20\x42", 3) + std::string(20, '\0');
  zet({.Antwoord = kort});  // 23 bytes, then the printer hangs up
  auto s = VraagStand(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenStatus()));
  EXPECT_EQ(s.error().Tekst(), "de printer gaf geen status terug");

  zet({.Zwijgen = true});
  // The connection succeeds and only the answer stays away, so running out of time gives
  // FoutGeenStatus and not "niet bereikbaar".
  s = VraagStand(ctx_, printer_->Adres(), 200ms);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenStatus()));
}

TEST_F(BrotherVragen, AnderAntwoordIsGeenBrother) {
  // A full 32 bytes, so that reading completes and the refusal comes from Lees.
  zet({.Antwoord = std::string(32, 'x')});
  auto s = VraagStand(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst(), "dit is geen antwoord van een Brother QL");
}

TEST_F(BrotherVragen, GeweigerdeVerbindingIsNietBereikbaar) {
  zet({.Weigeren = true});
  auto s = VraagStand(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().Is(FoutGeenStatus()));
  // The cause stays readable behind the prefix that VraagStand puts before it.
  EXPECT_EQ(s.error().Tekst(), "niet bereikbaar: dial tcp " + printer_->Adres() + ": connect: connection refused");
}

TEST_F(BrotherVragen, AlleenHetVerzoekGaatOverDeLijn) {
  // The printer sees exactly one ESC i S and nothing else.
  ASSERT_TRUE(VraagStand(ctx_, printer_->Adres(), 3s));
  EXPECT_THAT(printer_->Vragen(), ElementsAre("ESC i S"));
  printer_.reset();  // waits for the connection to end
}

// Is() goes by the shared value: a new error with the very same text does not match.
TEST_F(BrotherVragen, GedeeldeFoutIsEigenWaarde) {
  EXPECT_TRUE(FoutGeenStatus().Is(FoutGeenStatus()));
  EXPECT_FALSE(kern::Fout::Nieuw("de printer gaf geen status terug").Is(FoutGeenStatus()));
}

// The limit of 60 seconds is far longer than the 30 ms before the stop, so it is the caller's
// context that ends the read. The result is still FoutGeenStatus, not the cause of the context.
TEST(BrotherZonderPrinter, AfgebrokenContextEindigtHetWachten) {
  auto p = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(p);
  ASSERT_FALSE((*p)->ZetStaat({.Zwijgen = true}));
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  // Declared after stop, which it uses by reference: the jthread joins when it is destroyed, and
  // that happens before stop goes.
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(30ms);
    stop();
  });
  auto s = VraagStand(ctx, (*p)->Adres(), 60s);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenStatus()));
}

}  // namespace
}  // namespace kavelo::brother
