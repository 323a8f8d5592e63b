// Direct printers against the real thing: the test label printer on
// 127.0.0.1 and ippeveprinter.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"
#include "printers/direct.h"
#include "printers/zoeker.h"
#include "proefprinter/proeftest.h"

namespace kavelo::printers {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

// The fixture supplies a test printer on this computer; zet changes how it behaves for the
// questions that follow.
class Rechtstreeks : public proefprinter::MetProefprinter {
 protected:
  // Gives only an address and a language, so name, kind and paper in the results come from the
  // code under test.
  instelling::Rechtstreeks socket(std::string taal) const {
    return {.Adres = "socket://" + printer_->Adres(), .Taal = std::move(taal)};
  }
};

TEST_F(Rechtstreeks, ZebraElkeStand) {
  struct Geval {
    proefprinter::Staat staat;
    Staat verwacht;
  };
  // Two rows set two flags at once, to pin down which one is reported first. The last two rows
  // tell a printer that is silent from one that refuses the connection.
  const Geval gevallen[] = {
      {{}, {"klaar", ""}},
      {{.KopOpen = true, .PapierOp = true}, {"fout", "Klep open"}},
      {{.PapierOp = true, .Pauze = true}, {"fout", "Labels op"}},
      {{.Pauze = true}, {"fout", "Gepauzeerd op de printer"}},
      {{.Zwijgen = true}, {"onbekend", ""}},
      {{.Weigeren = true}, {"fout", "Niet bereikbaar"}},
  };
  for (const Geval& g : gevallen) {
    zet(g.staat);
    EXPECT_EQ(socketStand(ctx_, printer_->Adres(), "zpl"), g.verwacht) << g.verwacht.Tekst;
    EXPECT_EQ(bereikbaar(ctx_, printer_->Adres(), "zpl"), !g.staat.Weigeren) << "a silent Zebra takes data";
    if (g.staat.Zwijgen) continue;  // each silent question waits out its 3 s
    // Test mode is on here, yet the printer is asked, because it is on this computer.
    Printer p = rechtstreeks(ctx_, true, socket("zpl"));
    EXPECT_EQ(p.Stand, g.verwacht.Stand);
    EXPECT_EQ(p.StandTekst, g.verwacht.Tekst);
  }
  // The last row left the printer refusing connections, so it is put back to normal first.
  zet({});
  Printer p = rechtstreeks(ctx_, false, socket("zpl"));
  EXPECT_EQ(p.Sleutel, "net:" + printer_->Adres());
  EXPECT_EQ(p.Naam, "Printer op 127.0.0.1");
  EXPECT_EQ(p.Socket, printer_->Adres());
  EXPECT_EQ(p.Verbinding, "Netwerk 127.0.0.1, poort " + std::to_string(printer_->Poort()) + ", rechtstreeks");
  EXPECT_EQ(p.Soort, "label");
  // The setting has no size and the Zebra status gives none, so only the kind is known.
  EXPECT_EQ(p.Papier, "Labels, maat nog onbekend");
}

// lpstat where no print system runs.
class ZonderPrintsysteem final : public kern::SysteemDoor {
 public:
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    // Only lpstat is made to fail; other commands run for real.
    if (a.argv.empty() || !a.argv[0].ends_with("lpstat")) return SysteemDoor::Voer(ctx, a);
    return {.status = 1, .fout = kern::Fout::Nieuw("exit status 1")};
  }
};

// The direct printers need no print system: they are asked for their state
// and merged into the queues the caller gives, as Vind merges them into the
// queues it reads.
TEST_F(Rechtstreeks, ZonderPrintsysteemNaastDeGegevenWachtrijen) {
  // Declared before the Zoeker, which keeps a pointer to it and so must not outlive it.
  ZonderPrintsysteem lpstat;
  // The CUPS address is meant to have nothing listening, so IPP fails and then the fake lpstat
  // fails too. Both settings point at the same test printer: the first replaces a queue, the
  // second stands by itself.
  const Zoeker z{.CUPS = "ipp://127.0.0.1:9/",
                 .Rechtstreeks = {{.Adres = "socket://" + printer_->Adres(), .Taal = "zpl", .Vervangt = "Zebra"},
                                  {.Adres = "socket://" + printer_->Adres(), .Naam = "Bon", .Taal = "escpos"}},
                 .AlleenProef = true,
                 .Systeem = &lpstat};
  EXPECT_FALSE(z.Vind(ctx_)) << "Vind still needs the queues";
  // State 3 is idle in IPP, so both queues start as "klaar".
  const std::vector<Printer> gelezen = {
      deelIn({.wachtrij = "Zebra", .info = "Zebra ZD421", .toestand = 3, .neemtAan = true, .standaard = true}),
      deelIn({.wachtrij = "Kantoor", .toestand = 3, .neemtAan = true})};
  // Each call asks the direct printers again but starts from the same queues, since
  // MetRechtstreeks works on its own copy of the list.
  const auto samen = [&] {
    std::vector<std::string> s;
    for (const Printer& p : z.MetRechtstreeks(ctx_, gelezen)) {
      s.push_back(fmt::format("{} {} {} {}", p.Sleutel, p.Naam, p.Standaard, p.Stand));
    }
    return s;
  };
  const std::string bon = "net:" + printer_->Adres();
  // The replaced queue has gone from the front, and the direct printer that took its place comes
  // after Kantoor. It has the queue's name, default mark and key.
  EXPECT_THAT(samen(), ::testing::ElementsAre("cups:Kantoor Kantoor false klaar", "cups:Zebra Zebra ZD421 true klaar",
                                              bon + " Bon false klaar"));
  zet({.Weigeren = true});
  // Only the direct printers change to "fout". Kantoor keeps the state it was given, because
  // queues aren't asked again here.
  EXPECT_THAT(samen(), ::testing::ElementsAre("cups:Kantoor Kantoor false klaar", "cups:Zebra Zebra ZD421 true fout",
                                              bon + " Bon false fout"));
}

TEST_F(Rechtstreeks, AndereTaalAlleenVerbinding) {
  EXPECT_EQ(socketStand(ctx_, printer_->Adres(), "escpos"), (Staat{"klaar", ""}));
  EXPECT_TRUE(printer_->Vragen().empty()) << "only a connection, no question";
  // With no language in the setting the printer gets "onbekend", and the kind follows from that.
  Printer p = rechtstreeks(ctx_, false, {.Adres = "socket://" + printer_->Adres(), .Naam = "Bon", .Vervangt = "Bon_Q"});
  EXPECT_EQ(p.Taal, "onbekend");
  EXPECT_EQ(p.Soort, "onbekend");
  // A setting that replaces a queue gets that queue's key and not one made from the address.
  EXPECT_EQ(p.Sleutel, "cups:Bon_Q");
  EXPECT_THAT(p.Verbinding, ::testing::EndsWith(", rechtstreeks, niet via de wachtrij van de Mac"));
  zet({.Weigeren = true});
  EXPECT_EQ(socketStand(ctx_, printer_->Adres(), "escpos"), (Staat{"fout", "Niet bereikbaar"}));
  EXPECT_FALSE(bereikbaar(ctx_, printer_->Adres(), "escpos"));
}

TEST_F(Rechtstreeks, Brother) {
  // The setting has neither model nor size, so everything checked below comes from the status
  // answer or the language.
  Printer p = rechtstreeks(ctx_, false, socket("brother"));
  EXPECT_EQ(p.Stand, "klaar");
  EXPECT_EQ(p.Model, "Brother QL-820NWB");
  EXPECT_EQ(p.Papier, "Doorlopende rol 62 mm");
  EXPECT_EQ(p.BreedteMM, 62);
  // Height 0 stands for a continuous roll.
  EXPECT_EQ(p.HoogteMM, 0);
  EXPECT_EQ(p.Soort, "etiket");

  // A roll length turns the same 62 mm width into die-cut labels.
  zet({.RolLengteMM = 29});
  p = rechtstreeks(ctx_, false, {.Adres = "socket://" + printer_->Adres(), .Taal = "brother", .Model = "Eigen"});
  EXPECT_EQ(p.Papier, "Etiketten 62 × 29 mm");
  EXPECT_EQ(p.Model, "Eigen") << "a model of the setting is kept";
  zet({.KopOpen = true});
  p = rechtstreeks(ctx_, false, socket("brother"));
  EXPECT_EQ(p.Stand, "fout");
  EXPECT_EQ(p.StandTekst, "Klep open");
  // A silent Brother is "klaar", where a silent Zebra is "onbekend" in ZebraElkeStand.
  zet({.Zwijgen = true});
  p = rechtstreeks(ctx_, false, socket("brother"));
  EXPECT_EQ(p.Stand, "klaar");
  zet({.Weigeren = true});
  p = rechtstreeks(ctx_, false, socket("brother"));
  EXPECT_EQ(p.StandTekst, "Niet bereikbaar");
}

TEST(RechtstreeksIPP, Ippeveprinter) {
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  const auto ctx = kern::Context::Achtergrond();
  // Only the address is given. The language must come from the formats that the printer reports,
  // and the kind from the language.
  Printer p = rechtstreeks(ctx, true, {.Adres = (*eve)->Adres()});
  EXPECT_EQ(p.Stand, "klaar") << p.StandTekst;
  EXPECT_EQ(p.Taal, "pdf");
  EXPECT_EQ(p.Soort, "a4");
  EXPECT_EQ(p.Papier, "Papier, maat nog onbekend");
  EXPECT_EQ(p.IPP, (*eve)->Adres());
  EXPECT_EQ(p.Verbinding, "Netwerk 127.0.0.1, rechtstreeks (IPP)");
  EXPECT_THAT(p.Formaten, Contains("application/pdf"));
  EXPECT_FALSE(p.Model.empty());
  EXPECT_FALSE(p.Onbruikbaar);

  auto attr = printerVragen(ctx, (*eve)->Adres());
  ASSERT_TRUE(attr) << attr.error();
  EXPECT_THAT(ipp::Teksten(*attr, "document-format-supported"), Contains("application/pdf"));

  (*eve)->Stop();
  // Once the server has stopped there are no formats. The printer must then be unreachable with an
  // unknown language, and not be reported as unable to read PDF.
  p = rechtstreeks(ctx, false, {.Adres = (*eve)->Adres()});
  EXPECT_EQ(p.Stand, "fout");
  EXPECT_EQ(p.StandTekst, "Niet bereikbaar");
  EXPECT_EQ(p.Taal, "onbekend");
  EXPECT_EQ(p.Soort, "onbekend");
}

TEST(RechtstreeksIPP, LeestGeenPDF) {
  // The printer answers normally but offers only raster formats, so the verdict must come from its
  // format list and not from a failed question.
  auto eve = peers::IppEve::Start({.Formaten = {"image/pwg-raster", "image/urf"}});
  ASSERT_TRUE(eve) << eve.error();
  Printer p = rechtstreeks(kern::Context::Achtergrond(), false, {.Adres = (*eve)->Adres()});
  EXPECT_TRUE(p.Onbruikbaar);
  EXPECT_EQ(p.Stand, "fout");
  EXPECT_EQ(p.StandTekst, "Leest geen pdf");
  EXPECT_THAT(p.Uitleg, HasSubstr("geen pdf kan lezen"));
  EXPECT_EQ(p.Taal, "onbekend");
}

TEST(RechtstreeksAdres, KloptNietOfProef) {
  const auto ctx = kern::Context::Achtergrond();
  // The scheme is neither socket nor ipp, so the setting is turned down before anything is
  // contacted.
  Printer p = rechtstreeks(ctx, false, {.Adres = "http://printer/"});
  EXPECT_TRUE(p.Onbruikbaar);
  // With no name in the setting, the address as typed is shown.
  EXPECT_EQ(p.Naam, "http://printer/");
  EXPECT_EQ(p.StandTekst, "Adres klopt niet");
  EXPECT_EQ(p.Uitleg, "Het adres http://printer/ klopt niet; het moet beginnen met socket:// of ipp://.");
  EXPECT_EQ(p.Verbinding, "Rechtstreeks");
  EXPECT_EQ(p.Papier, "Nog onbekend");

  // In test mode a LAN address is refused before anything is sent to it.
  for (std::string adres : {"socket://192.0.2.7:9100", "ipp://192.0.2.7/ipp/print"}) {
    const auto begin = std::chrono::steady_clock::now();
    // Size and language are in the setting, so the paper text can be checked without an answer.
    // The kind follows the language, which makes the IPP address come out as labels too.
    p = rechtstreeks(ctx, true, {.Adres = adres, .Taal = "zpl", .BreedteMM = 102, .HoogteMM = 152});
    // A question to that address would wait out its 3 s connect limit.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_EQ(p.Stand, "onbekend") << adres;
    EXPECT_EQ(p.StandTekst, "Niet nagevraagd: dit is een proef");
    EXPECT_EQ(p.Papier, "Labels 102 × 152 mm");
  }

  // A receipt roll has a width and no length.
  p = rechtstreeks(ctx, true, {.Adres = "socket://192.0.2.7:9100", .Taal = "escpos", .BreedteMM = 80});
  EXPECT_EQ(p.Papier, "Bonrol 80 mm");
  p = rechtstreeks(ctx, true, {.Adres = "socket://192.0.2.7:9100", .Taal = "escpos"});
  EXPECT_EQ(p.Papier, "Bonrol, breedte nog onbekend");
}

TEST(Herstel, ZebraNaarPoort9100OfIPPOfFout) {
  const auto ctx = kern::Context::Achtergrond();
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  // Built by hand to look like what deelIn returns for a raw queue on port 631. Its name says
  // nothing about the make, so the language has to be recognised from the queue name, where herken
  // reads the underscore as a space.
  Printer q;
  q.Sleutel = "cups:Zebra_ZD420";
  q.Naam = "Magazijn";
  q.Wachtrij = "Zebra_ZD420";
  q.Onbruikbaar = true;
  q.Socket = "127.0.0.1:" + std::to_string((*eve)->Poort());  // the queue's port, where IPP answers

  EXPECT_TRUE(KanHerstellen(true, q));
  // The same queue on another host: only the address differs, so test mode is the one reason for
  // the refusal.
  Printer lan = q;
  lan.Socket = "192.0.2.7:631";
  EXPECT_FALSE(KanHerstellen(true, lan)) << "test mode";
  // A queue that works must be turned down before any port is tried.
  Printer goed = q;
  goed.Onbruikbaar = false;
  auto r = Herstel(ctx, false, goed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(), "deze printer hoeft de kavelo niet te herstellen");

  {
    // The block keeps the test printer on port 9100 alive just long enough; when it ends the port
    // closes and the IPP route below can be tested. If another program holds the port, the rest of
    // the test is skipped as well.
    auto zebra = proefprinter::Proefprinter::Start({.Poort = 9100});
    if (!zebra) GTEST_SKIP() << "port 9100 of 127.0.0.1 is taken: " << zebra.error();
    r = Herstel(ctx, true, q);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Adres, "socket://127.0.0.1:9100");
    EXPECT_EQ(r->Taal, "zpl");
    EXPECT_EQ(r->Soort, "label");
    EXPECT_EQ(r->Vervangt, "Zebra_ZD420");
    EXPECT_EQ(r->Sleutel, "cups:Zebra_ZD420");
    EXPECT_TRUE((*zebra)->Opdrachten().empty()) << "nothing is printed";
  }

  // 9100 closed now: IPP on the queue's port.
  r = Herstel(ctx, true, q);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Adres, "ipp://" + q.Socket + "/ipp/print");
  EXPECT_EQ(r->Taal, "pdf");
  EXPECT_EQ(r->Soort, "a4");
  EXPECT_FALSE(r->Model.empty());
  EXPECT_EQ(r->Sleutel, "cups:Zebra_ZD420");

  (*eve)->Stop();
  // Now both routes are closed, so the repair has to fail with advice and not return a setting.
  r = Herstel(ctx, true, q);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(),
            "de printer op 127.0.0.1 antwoordt niet als netwerkprinter; kijk in Printers en scanners welk adres hij "
            "heeft, of zet hem daar opnieuw neer");

  auto zonderPDF = peers::IppEve::Start({.Formaten = {"image/urf"}});
  ASSERT_TRUE(zonderPDF) << zonderPDF.error();
  // The new server has its own port, so the queue has to point there. This time the printer
  // answers, which must give a different message from the one for silence.
  q.Socket = "127.0.0.1:" + std::to_string((*zonderPDF)->Poort());
  r = Herstel(ctx, true, q);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(),
            "de printer op 127.0.0.1 antwoordt wel, maar leest geen pdf; zet hem in Printers en scanners opnieuw "
            "neer, dan kiest de Mac er zelf het goede stuurprogramma bij");
}

}  // namespace
}  // namespace kavelo::printers
