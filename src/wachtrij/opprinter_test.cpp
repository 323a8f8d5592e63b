// Following a job on the label printer itself (a Zebra or Brother on a raw
// TCP port that tells what it still has to print), and a busy IPP printer
// that takes the next job once this queue's job on it is out.
#include <algorithm>

#include <gtest/gtest.h>

#include "wachtrij/opstelling_test.h"

namespace kavelo::wachtrij::proef {
namespace {

using proefwinkel::NieuweOpdracht;

class OpPrinter : public WachtrijTest {
 protected:
  // A label printer whose jobs are followed by asking it.
  void zetLabelprinter(const std::string& p, const std::string& taal) {
    printers->Zet(MaakPrinter(p, taal));
    stuurder->ZetRoute(p, "tcp");
    stuurder->ZetOpPrinter(p, taal);
  }
  std::size_t tel(std::int64_t id, const std::string& stand) const {
    const auto s = Standen(id);
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), stand));
  }
};

TEST_F(OpPrinter, BezigTotDePrinterHetGeprintHeeft) {
  for (const std::string taal : {"zpl", "brother"}) {
    SCOPED_TRACE(taal);
    const std::string printer = "net:" + taal;
    zetLabelprinter(printer, taal);
    stuurder->ZetVolg(0, {"bezig", ""});
    if (taal == "zpl") Start();
    const std::int64_t id = InRij({.printer = printer, .formaat = "zpl"});
    ASSERT_TRUE(WachtTot([&] { return Stap(id) == "verstuurd" && stuurder->VolgVragen(0) >= 3; }))
        << Stap(id) << " " << ::testing::PrintToString(Standen(id));
    EXPECT_EQ(Record(id)->Verzonden.Socket, "socket-van-" + printer);
    EXPECT_EQ(Record(id)->Verzonden.Taal, taal);
    EXPECT_EQ(Record(id)->Stand, "bezig");

    // Out of labels while it prints: the shop hears it once, and the job
    // goes on when they are back.
    const std::string op = taal == "zpl" ? "Labels op" : "Geen labels in de printer";
    stuurder->ZetVolg(0, {"wacht", op});
    ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "wacht|" + op); }));
    const int vragen = stuurder->VolgVragen(0);
    ASSERT_TRUE(WachtTot([&] { return stuurder->VolgVragen(0) >= vragen + 3; }));
    stuurder->ZetVolg(0, {"geprint", ""});
    ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }))
        << ::testing::PrintToString(Standen(id));
    EXPECT_EQ(tel(id, "wacht|" + op), 1u) << ::testing::PrintToString(Standen(id));
    EXPECT_EQ(Record(id)->Stap, "klaar");
    EXPECT_EQ(stuurder->Aangekomen().size(), taal == "zpl" ? 1u : 2u);
  }
}

TEST_F(OpPrinter, PrinterDieZwijgtNaVijfPogingenAlsVerstuurd) {
  zetLabelprinter("net:Zebra", "zpl");
  stuurder->ZetVolgFout(0, kern::Fout::Nieuw("de printer gaf geen status terug"));
  Start();
  const std::int64_t id = InRij({.printer = "net:Zebra", .formaat = "zpl"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }))
      << ::testing::PrintToString(Standen(id));
  EXPECT_EQ(stuurder->VolgVragen(0), 5);
  EXPECT_EQ(vanger->Met({"printer zegt niet meer of het geprint is", "de printer gaf geen status terug"}).size(), 1u);
}

// A look that failed because the queue stops is no silence of the
// printer's: the job stays followed, and the next start asks on.
TEST_F(OpPrinter, StoppenTijdensDeVijfdePogingSluitNiets) {
  zetLabelprinter("net:Zebra", "zpl");
  stuurder->ZetVolgFout(0, kern::Fout::Nieuw("de printer gaf geen status terug"));
  stuurder->BijVolg([this](int n) {
    if (n == 5) StopNu();
  });
  Start();
  const std::int64_t id = InRij({.printer = "net:Zebra", .formaat = "zpl"});
  EXPECT_FALSE(Uitkomst());
  EXPECT_EQ(stuurder->VolgVragen(0), 5);
  EXPECT_EQ(Stap(id), "verstuurd") << ::testing::PrintToString(Standen(id));
  EXPECT_TRUE(vanger->Met({"printer zegt niet meer of het geprint is"}).empty());
}

TEST_F(OpPrinter, HoogstensDeGrensDanAlsVerstuurd) {
  zetLabelprinter("net:Zebra", "zpl");
  stuurder->ZetVolg(0, {"wacht", "Klep open"});
  // A job followed by its print system is not bounded this way.
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  stuurder->ZetRoute("cups:Laser", "lp");
  stuurder->ZetMetJob("cups:Laser", true);
  const std::int64_t job = stuurder->LaatsteJob() + 1;
  stuurder->ZetVolg(job, {"bezig", ""});
  Config c = MaakConfig();
  c.Tijden.OpPrinter = 300ms;
  Start(std::move(c));
  const std::int64_t laser = InRij({.printer = "cups:Laser", .formaat = "pdf"});
  const std::int64_t id = InRij({.printer = "net:Zebra", .formaat = "zpl"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }))
      << ::testing::PrintToString(Standen(id));
  EXPECT_EQ(tel(id, "wacht|Klep open"), 1u);
  EXPECT_EQ(vanger->Met({"op de printer niet meer gevolgd", "300ms"}).size(), 1u);
  EXPECT_FALSE(IsKlaar(laser));
  EXPECT_EQ(Stap(laser), "verstuurd");
}

// The hand-over's number on the printer's port means something to this
// process only: the follower gives it to every look, the journal never
// keeps it, and a job resumed at the start is followed without one.
TEST_F(OpPrinter, NummerVanDeOverdrachtAlleenVoorDitProces) {
  zetLabelprinter("net:Zebra", "zpl");
  stuurder->ZetVolg(0, {"bezig", ""});
  Start();
  const std::int64_t id = InRij({.printer = "net:Zebra", .formaat = "zpl"});
  ASSERT_TRUE(WachtTot([&] { return Stap(id) == "verstuurd" && stuurder->VolgVragen(0) >= 2; }));
  EXPECT_EQ(Record(id)->Verzonden.Overdracht, 0u) << "the journal keeps no number";
  EXPECT_EQ(Record(id)->Verzonden.Socket, "socket-van-net:Zebra");
  const std::vector<std::uint64_t> ervoor = stuurder->GevolgdeOverdrachten();
  ASSERT_GE(ervoor.size(), 2u);
  EXPECT_TRUE(std::all_of(ervoor.begin(), ervoor.end(), [](std::uint64_t n) { return n == 1; }))
      << ::testing::PrintToString(ervoor);
  EXPECT_FALSE(Stop());

  Start();
  ASSERT_TRUE(WachtTot([&] { return stuurder->GevolgdeOverdrachten().size() >= ervoor.size() + 1; }));
  EXPECT_EQ(stuurder->GevolgdeOverdrachten().back(), 0u) << "resumed without a number";
}

TEST_F(OpPrinter, HerstartVolgtVerderEnStuurtNooitOpnieuw) {
  zetLabelprinter("net:Zebra", "zpl");
  stuurder->ZetVolg(0, {"bezig", ""});
  Start();
  const std::int64_t id = InRij({.printer = "net:Zebra", .formaat = "zpl"});
  ASSERT_TRUE(WachtTot([&] { return Stap(id) == "verstuurd" && stuurder->VolgVragen(0) >= 1; }));
  EXPECT_FALSE(Stop());
  const int vragen = stuurder->VolgVragen(0);

  Start();
  ASSERT_TRUE(WachtTot([&] { return stuurder->VolgVragen(0) >= vragen + 3; })) << "followed on after the restart";
  EXPECT_EQ(Stap(id), "verstuurd");
  stuurder->ZetVolg(0, {"geprint", ""});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "geprint|"); }));
  EXPECT_EQ(stuurder->Pogingen().size(), 1u) << "never sent again";
}

TEST_F(OpPrinter, BezigeIppPrinterKrijgtDeVolgendeAlsDeEigenKlaarIs) {
  const std::string reden = "Printer is nog bezig";
  printers->Zet(MaakPrinter("ipp:Klein", "pdf"));
  stuurder->ZetRoute("ipp:Klein", "ipp");
  stuurder->ZetMetJob("ipp:Klein", true);
  const std::int64_t job = stuurder->LaatsteJob() + 1;
  stuurder->ZetVolg(job, {"bezig", ""});
  Config c = MaakConfig();
  c.Tijden.Opnieuw = 1h;  // only the first job coming out can make the second go now
  Start(std::move(c));
  const std::int64_t eerste = InRij({.printer = "ipp:Klein", .formaat = "pdf"});
  ASSERT_TRUE(WachtTot([&] { return Stap(eerste) == "verstuurd"; }));

  stuurder->ZetFouten("ipp:Klein", 1, NietAangekomen(reden, kern::Fout::Nieuw("server-error-busy")).Waarde());
  const std::int64_t tweede = InRij({.printer = "ipp:Klein", .formaat = "pdf"});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(tweede, "wacht|" + reden); }));
  EXPECT_EQ(stuurder->Pogingen().size(), 2u);

  stuurder->ZetVolg(job, {"geprint", ""});
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(eerste, "geprint|"); }));
  ASSERT_TRUE(WachtTot([&] { return stuurder->Aangekomen().size() == 2; }))
      << "tried again as soon as the first was seen out";
  EXPECT_EQ(stuurder->Pogingen().size(), 3u);
}

}  // namespace
}  // namespace kavelo::wachtrij::proef
