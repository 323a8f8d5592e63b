// The questions asked over real TCP on 127.0.0.1, of the test printer.
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "proefprinter/proeftest.h"
#include "zebra/zebra.h"

namespace kavelo::zebra {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Runs Vraag and VraagID against a test printer, whose behaviour the tests change with zet before
// asking. The cases separate three kinds of failure: no connection gives "niet bereikbaar" with
// the cause, an answer that is absent or cut short gives a shared error value, and a complete
// answer with bad content gives the parser's own error. The last tests also cover time-outs and
// cancelling, where the moment of the cancel decides which error comes out.
class ZebraVragen : public proefprinter::MetProefprinter {};

TEST_F(ZebraVragen, StandVoorElkeToestand) {
  struct Geval {
    proefprinter::Staat staat;
    ZebraStand verwacht;
  };
  const Geval gevallen[] = {
      {{}, {.LabelsOver = 0}},
      {{.KopOpen = true}, {.KopOpen = true, .LabelsOver = 0}},
      {{.PapierOp = true}, {.PapierOp = true, .LabelsOver = 0}},
      {{.Pauze = true}, {.Pauze = true, .LabelsOver = 0}},
      {{.KopOpen = true, .PapierOp = true, .Pauze = true},
       {.PapierOp = true, .Pauze = true, .KopOpen = true, .LabelsOver = 0}},
  };
  for (const Geval& g : gevallen) {
    zet(g.staat);
    auto s = Vraag(ctx_, printer_->Adres(), 3s);
    ASSERT_TRUE(s) << s.error().Tekst();
    EXPECT_EQ(*s, g.verwacht);
  }
  // The printer keeps its questions across the loop, so this shows that each case asked exactly
  // once.
  EXPECT_EQ(printer_->Vragen().size(), std::size(gevallen));
  EXPECT_TRUE(printer_->Opdrachten().empty()) << "a question is no job";
}

TEST_F(ZebraVragen, Identiteit) {
  auto id = VraagID(ctx_, printer_->Adres(), 3s);
  ASSERT_TRUE(id) << id.error().Tekst();
  EXPECT_EQ(id->Model, "ZD421-203dpi");
  EXPECT_EQ(id->DPI, 203);
  zet({.Model = "ZT410-300dpi", .Dichtheid = "12"});
  id = VraagID(ctx_, printer_->Adres(), 3s);
  ASSERT_TRUE(id) << id.error().Tekst();
  EXPECT_EQ(id->DPI, 300);
  // LeesID has no resolution for "16", so a complete answer still ends in FoutNietWie.
  zet({.Dichtheid = "16"});
  id = VraagID(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().Is(FoutNietWie()));
  // The refused answer counts too, since the question was sent before parsing failed.
  EXPECT_THAT(printer_->Vragen(), ElementsAre("~HI", "~HI", "~HI"));
}

TEST_F(ZebraVragen, TweeETXEnDanDichtIsGeenStatus) {
  // Lees alone would accept these two strings; Vraag stops earlier because it wants three ETX
  // bytes.
  zet({.Antwoord = std::string("\x02"
                               "030,0,0,1245,000,0,0,0,000,0,0,0\x03\r\n"
                               "\x02"
                               "000,0,0,0,0,2,6,0,00000000,1,000\x03\r\n")});
  auto s = Vraag(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenStatus()));
  EXPECT_EQ(s.error().Tekst(), "de printer gaf geen status terug");
}

TEST_F(ZebraVragen, DrieETXMaarOnzinKlopNiet) {
  // The literals are split after \x02 because a hex escape would otherwise swallow the digit
  // behind it.
  zet({.Antwoord = std::string("\x02"
                               "1\x03\x02"
                               "2\x03\x02"
                               "3\x03")});
  // Three ETX bytes satisfy Vraag, so the answer reaches Lees, which finds one field where it
  // needs twelve.
  auto s = Vraag(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().Is(FoutGeenStatus()));
  EXPECT_EQ(s.error().Tekst(), "het antwoord van de printer klopt niet: \"\\x021\\x03\\x022\\x03\\x023\\x03\"");
}

TEST_F(ZebraVragen, ZwijgendePrinterGeeftGeenStatusNaDeTijd) {
  zet({.Zwijgen = true});
  // The connection succeeds and only the read runs out of time. vraag then returns the empty text
  // it has, so the result is FoutGeenStatus and not a time-out error.
  auto s = Vraag(ctx_, printer_->Adres(), 200ms);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenStatus()));
  auto id = VraagID(ctx_, printer_->Adres(), 200ms);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().Is(FoutNietWie()));
}

TEST_F(ZebraVragen, GeweigerdeVerbindingIsNietBereikbaar) {
  zet({.Weigeren = true});
  auto s = Vraag(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().Is(FoutGeenStatus()));
  EXPECT_EQ(s.error().Tekst(), "niet bereikbaar: dial tcp " + printer_->Adres() + ": connect: connection refused");
  auto id = VraagID(ctx_, printer_->Adres(), 3s);
  ASSERT_FALSE(id);
  EXPECT_THAT(id.error().Tekst(), StartsWith("niet bereikbaar: dial tcp "));
}

TEST(ZebraZonderPrinter, AdresFouten) {
  const kern::Context ctx = kern::Context::Achtergrond();
  auto s = Vraag(ctx, "127.0.0.1", 1s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst(), "niet bereikbaar: dial tcp: address 127.0.0.1: missing port in address");
  s = Vraag(ctx, "[::1]:1", 1s);  // nothing listens on port 1
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().Tekst(), StartsWith("niet bereikbaar: dial tcp [::1]:1: connect: "));
}

TEST(ZebraZonderPrinter, AfgebrokenContext) {
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  stop();
  // The context has ended before the call, so opening the connection fails, and the wrapped error
  // still matches FoutGeannuleerd.
  auto s = Vraag(ctx, "127.0.0.1:9", 3s);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(kern::FoutGeannuleerd()));
  EXPECT_EQ(s.error().Tekst(), "niet bereikbaar: dial tcp 127.0.0.1:9: operation was canceled");
}

TEST_F(ZebraVragen, AfbrekenTijdensHetWachtenOpAntwoord) {
  zet({.Zwijgen = true});
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  // Declared after stop, so it is destroyed, and thereby joined, first; the captured reference
  // stays valid even when an assertion returns early.
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(30ms);
    stop();
  });
  // The time-out is long; ending the context must end the wait.
  auto s = Vraag(ctx, printer_->Adres(), 60s);
  ASSERT_FALSE(s);
  // Unlike a cancel before connecting, one during the read only ends the collecting, so the error
  // is FoutGeenStatus and not FoutGeannuleerd.
  EXPECT_TRUE(s.error().Is(FoutGeenStatus()));
}

}  // namespace
}  // namespace kavelo::zebra
