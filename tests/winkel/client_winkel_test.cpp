// The shop client and the test shop speak the same API: every endpoint once
// over real HTTP, with what the shop received checked on its side, and the
// errors the client must turn into its error values.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "motor/motor.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;

// Runs the client against an in-process test shop, with a fresh shop and a fresh pairing for every
// test. SetUp starts the shop, pairs once and builds a client that fetches its key through a
// callback, so a test can swap the key while the client lives. Tests then call the client and
// compare both ends: the value or error it returns, and the requests the shop recorded. Recorded
// requests include the pairing from SetUp. Two tests use a second thread that acts only once a
// long poll is waiting at the shop.
class ClientWinkel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A result that tests true is an error here. A fatal failure in SetUp makes GoogleTest skip
    // the test body, so no test runs with a null client.
    ASSERT_FALSE(winkel.Start());
    const auto code = winkel.MaakCode();
    auto k = motor::Koppel(ctx(), winkel.Adres(), code.code, {"Kassa", "Debian (amd64)", "1.6.0"});
    ASSERT_TRUE(k) << k.error();
    koppeling = *k;
    sleutel = koppeling.Sleutel;
    client = motor::Nieuw(winkel.Adres(), [this] {
      std::lock_guard vast(mu);
      return sleutel;
    });
  }
  static kern::Context ctx() { return kern::Context::Achtergrond(); }
  static motor::Printer zebra() {
    return {.Sleutel = "cups:Zebra", .Naam = "Zebra", .OSNaam = "Zebra", .Soort = "label", .BreedteMM = 102,
            .HoogteMM = 152, .DPI = 203, .Taal = "zpl", .Verbinding = "USB", .Stand = "klaar", .StandTekst = "Klaar"};
  }
  // EXPECT is used because ASSERT needs a function returning void. When the error holds no
  // motor::Fout, the test is marked failed and the static empty value lets the remaining checks
  // run without a null dereference.
  static const motor::Fout& fout(const kern::Fout& f) {
    static const motor::Fout geen;
    const motor::Fout* m = motor::AlsFout(f);
    EXPECT_NE(m, nullptr) << f;
    return m ? *m : geen;
  }

  proefwinkel::Proefwinkel winkel;
  motor::Koppeling koppeling;
  // Guards sleutel, which the client's key callback reads and a test may replace.
  std::mutex mu;
  std::string sleutel;
  // Declared last and so destroyed first, before the mutex and key that its callback reaches
  // through this.
  std::shared_ptr<motor::Client> client;
};

TEST_F(ClientWinkel, KoppelenWerktEenKeer) {
  EXPECT_TRUE(koppeling.Sleutel.starts_with("kv_"));
  EXPECT_GT(koppeling.Computer.ID, 0);
  ASSERT_EQ(winkel.Computers().size(), 1u);
  EXPECT_EQ(winkel.Computers()[0].apparaat.naam, "Kassa");
  const auto code = winkel.MaakCode();
  // SetUp already spent its own code, so this first use of a new one must succeed; only then does
  // the 401 below prove that reuse is refused.
  ASSERT_TRUE(motor::Koppel(ctx(), winkel.Adres(), code.code, {"Twee", "x", "1.6.0"}));
  auto nogmaals = motor::Koppel(ctx(), winkel.Adres(), code.code, {"Drie", "x", "1.6.0"});
  ASSERT_FALSE(nogmaals);
  EXPECT_EQ(fout(nogmaals.error()).Status, 401);
  // Index 0 is the pairing done in SetUp, which is where version 1.6.0 comes from.
  const auto verzoeken = winkel.Verzoeken(proefwinkel::Eindpunt::Koppelen);
  ASSERT_FALSE(verzoeken.empty());
  EXPECT_FALSE(verzoeken[0].Kop("Authorization")) << "pairing sends no key";
  EXPECT_EQ(verzoeken[0].Kop("X-Kavelo-Versie").value_or(""), "1.6.0");
}

TEST_F(ClientWinkel, PrintersNaamSleutelEnUpdate) {
  auto leeg = client->MeldPrinters(ctx(), "Debian (amd64)", false, {});
  ASSERT_TRUE(leeg) << leeg.error();
  const auto verzoeken = winkel.Verzoeken(proefwinkel::Eindpunt::Printers);
  ASSERT_EQ(verzoeken.size(), 1u);
  // An empty list must travel as [], not as null or a missing field.
  EXPECT_NE(verzoeken[0].lichaam.find("\"printers\":[]"), std::string::npos) << verzoeken[0].lichaam;
  EXPECT_EQ(verzoeken[0].Kop("Authorization").value_or(""), "Bearer " + koppeling.Sleutel);

  auto in = client->MeldPrinters(ctx(), "Debian (amd64)", true, {zebra()});
  ASSERT_TRUE(in) << in.error();
  ASSERT_EQ(in->Printers.size(), 1u);
  EXPECT_EQ(in->Printers[0].Sleutel, "cups:Zebra");
  EXPECT_GT(in->Printers[0].ID, 0);
  const auto meldingen = winkel.PrinterMeldingen();
  ASSERT_EQ(meldingen.size(), 2u);
  EXPECT_TRUE(meldingen[1].gepauzeerd);
  ASSERT_EQ(meldingen[1].printers.size(), 1u);
  EXPECT_EQ(meldingen[1].printers[0].dpi, 203);

  auto naam = client->ZetNaam(ctx(), "Inpaktafel");
  ASSERT_TRUE(naam) << naam.error();
  EXPECT_EQ(naam->Naam, "Inpaktafel");

  auto nieuw = client->Vernieuw(ctx());
  ASSERT_TRUE(nieuw) << nieuw.error();
  EXPECT_TRUE(nieuw->Sleutel.starts_with("kv_"));
  EXPECT_NE(nieuw->Sleutel, koppeling.Sleutel);
  {
    // The lock has its own scope because the key callback takes the same mutex; holding it during
    // Downloads would block the request.
    std::lock_guard vast(mu);
    sleutel = nieuw->Sleutel;
  }
  auto downloads = client->Downloads(ctx());
  ASSERT_TRUE(downloads) << downloads.error();
  EXPECT_EQ(*downloads, winkel.Adres() + "/downloads/");
  // The last update request must carry the new key, which shows that the client does not keep the
  // key it started with.
  EXPECT_EQ(winkel.Verzoeken(proefwinkel::Eindpunt::Update).back().Kop("Authorization").value_or(""),
            "Bearer " + nieuw->Sleutel);
}

TEST_F(ClientWinkel, OpdrachtInhoudStandEnOpnieuw) {
  // The long poll answers as soon as a job is queued.
  std::jthread later([this] {
    // Queueing only after the poll is waiting makes the job arrive during the wait, not before it.
    winkel.WachtTot(5s, [this] { return winkel.Wachtend() > 0; });
    ASSERT_TRUE(winkel.ZetInRij({.printer = "cups:Zebra", .formaat = "zpl", .inhoud = "^XA^XZ"}));
  });
  const auto begin = std::chrono::steady_clock::now();
  auto opdrachten = client->Opdrachten(ctx(), 30);
  ASSERT_TRUE(opdrachten) << opdrachten.error();
  // The poll may wait 30 s, so an answer within 20 s means the job ended it, not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  ASSERT_EQ(opdrachten->size(), 1u);
  const motor::Opdracht& o = (*opdrachten)[0];
  EXPECT_EQ(o.Printer, "cups:Zebra");
  EXPECT_EQ(o.Formaat, "zpl");

  auto inhoud = client->Inhoud(ctx(), o.ID, motor::kMaxInhoud);
  ASSERT_TRUE(inhoud) << inhoud.error();
  EXPECT_EQ(*inhoud, "^XA^XZ");
  // MeldStand returns the error itself, so false means success, unlike the calls that return a
  // value or an error.
  ASSERT_FALSE(client->MeldStand(ctx(), o.ID, "bezig", ""));
  ASSERT_FALSE(client->MeldStand(ctx(), o.ID, "geprint", ""));
  const auto standen = winkel.Standen(o.ID);
  ASSERT_EQ(standen.size(), 2u);
  EXPECT_EQ(standen[1].stand, "geprint");

  winkel.ZetAlKlaarNaEinde(true);
  const kern::Fout laat = client->MeldStand(ctx(), o.ID, "fout", "Te laat.");
  EXPECT_TRUE(fout(laat).AlKlaar()) << laat;

  // A reprint needs the printer in the last report.
  auto gemeld = client->Opnieuw(ctx(), o.ID);
  // This test has not reported any printers yet, so the shop cannot place the reprint; the report
  // below makes the same call succeed.
  ASSERT_FALSE(gemeld);
  EXPECT_TRUE(fout(gemeld.error()).PrinterWeg()) << gemeld.error();
  ASSERT_TRUE(client->MeldPrinters(ctx(), "x", false, {zebra()}));
  auto nieuw = client->Opnieuw(ctx(), o.ID);
  ASSERT_TRUE(nieuw) << nieuw.error();
  EXPECT_NE(*nieuw, o.ID);
  EXPECT_EQ(winkel.ZoekOpdracht(o.ID)->opnieuwAls, *nieuw);

  // No content: 204 gives empty bytes; an empty poll after its wait.
  auto zonder = winkel.ZetInRij({.printer = "cups:Zebra", .inhoud = std::nullopt});
  ASSERT_TRUE(zonder);
  // The fallback "x" keeps a failed call from passing as empty content.
  EXPECT_EQ(client->Inhoud(ctx(), *zonder, motor::kMaxInhoud).value_or("x"), "");
  const kern::Fout onbekend = client->MeldStand(ctx(), 999999, "bezig", "");
  EXPECT_TRUE(fout(onbekend).Onbekend()) << onbekend;
}

TEST_F(ClientWinkel, StoringenWordenFoutwaarden) {
  winkel.VoegStoringToe({.eindpunt = proefwinkel::Eindpunt::Opdrachten, .status = 429,
                         .lichaam = proefwinkel::FoutLichaam("te_vaak", "Even wachten."), .retryAfter = "7"});
  // With a wait of 0 the call does not depend on a long poll; the shop's Retry-After of "7" must
  // come back as 7s.
  auto druk = client->Opdrachten(ctx(), 0);
  ASSERT_FALSE(druk);
  EXPECT_EQ(fout(druk.error()).Status, 429);
  EXPECT_EQ(fout(druk.error()).Na, 7s);
  // This free function tells whether an error is worth retrying; the client method of the same
  // name asks for a reprint.
  EXPECT_TRUE(motor::Opnieuw(druk.error()));

  winkel.VoegStoringToe({.eindpunt = proefwinkel::Eindpunt::Update, .soort = proefwinkel::Storing::Soort::KapotteJson});
  auto kapot = client->Downloads(ctx());
  ASSERT_FALSE(kapot);
  // The status stays 200 although the call fails: the answer arrived, but its JSON could not be
  // read.
  EXPECT_EQ(fout(kapot.error()).Status, 200);

  // curl sends a request once more on a fresh connection when a reused one
  // dies before any answer, so the shop drops both.
  winkel.VoegStoringToe({.eindpunt = proefwinkel::Eindpunt::Stand, .soort = proefwinkel::Storing::Soort::Verbreek,
                         .aantal = 2});
  const kern::Fout weg = client->MeldStand(ctx(), 1, "bezig", "");
  // One request or two are both fine, depending on whether curl resent it. An unused fault stays
  // tied to this endpoint, which the rest of the test does not call.
  EXPECT_LE(winkel.Verzoeken(proefwinkel::Eindpunt::Stand).size(), 2u);
  // Status 0 means that no HTTP answer came at all.
  EXPECT_EQ(fout(weg).Status, 0);
  EXPECT_TRUE(weg.Tekst().starts_with("geen verbinding met de winkel: ")) << weg;

  winkel.VoegStoringToe({.eindpunt = proefwinkel::Eindpunt::Printers, .status = 502, .lichaam = "<html>oeps</html>"});
  auto html = client->MeldPrinters(ctx(), "x", false, {});
  ASSERT_FALSE(html);
  // A body that is not the shop's JSON must not leak into the message, so the text falls back to
  // the status line.
  EXPECT_EQ(html.error().Tekst(), "de winkel antwoordt 502 Bad Gateway");
}

TEST_F(ClientWinkel, AnnulerenBreektLangePollAf) {
  auto [c, stop] = kern::MetAnnuleren(ctx());
  // Cancelling only once the poll is waiting tests breaking off a running request, not refusing
  // one up front.
  std::jthread stopper([this, s = stop] {
    winkel.WachtTot(5s, [this] { return winkel.Wachtend() > 0; });
    s();
  });
  const auto begin = std::chrono::steady_clock::now();
  auto r = client->Opdrachten(c, 60);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kern::FoutGeannuleerd())) << r.error();
  // Well under the 60 s poll, with room for the stopper's wait of up to 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
}

TEST_F(ClientWinkel, LoskoppelenEnIngetrokkenSleutel) {
  ASSERT_FALSE(client->Loskoppelen(ctx()));
  // The callback still hands out the old key after the disconnect, so this request reaches the
  // shop with a key it has withdrawn.
  const kern::Fout daarna = client->MeldStand(ctx(), 1, "bezig", "");
  EXPECT_TRUE(fout(daarna).KoppelingWeg()) << daarna;
}

}  // namespace
}  // namespace kavelo
