// Pairing, keys, unpairing, the printer report, the name and the update
// address, driven over HTTP as the kavelo drives them.
#include <gtest/gtest.h>

#include "proefwinkel/testklant.h"

namespace kavelo::proefwinkel {
namespace {

using namespace std::chrono_literals;

// Follows a pairing from both sides: the answer the kavelo gets, what the shop has stored about
// the computer, and finally a request with the new key.
TEST_F(WinkelTest, KoppelenGeeftSleutelComputerEnWinkel) {
  auto code = winkel->MaakCode();
  kern::Json j = klant->Koppel(code.code);
  ASSERT_TRUE(j.is_object());
  std::string sleutel = j["sleutel"];
  EXPECT_EQ(sleutel.substr(0, 3), "kv_");
  // More than three characters, so the key is not just its prefix.
  EXPECT_GT(sleutel.size(), 3u);
  EXPECT_NE(j["computer"]["id"].get<std::int64_t>(), 0);
  EXPECT_EQ(j["computer"]["naam"], "Kassa");
  EXPECT_EQ(j["winkel"]["naam"], "Proefwinkel");
  auto vervalt = kern::Tijd::Ontleed(j["vervalt_op"].get<std::string>());
  ASSERT_TRUE(vervalt);
  // Compared with the clock of the shop, which tests can move, and not with the system time.
  EXPECT_GT(*vervalt, klok->Nu());

  auto pcs = winkel->Computers();
  ASSERT_EQ(pcs.size(), 1u);
  EXPECT_EQ(pcs[0].apparaat.platform, "Debian 12 (amd64)");
  EXPECT_EQ(pcs[0].apparaat.appVersie, "1.6.0");

  // The key works.
  auto r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

// A used, an expired and a never issued code all give 401, so only the error code tells them
// apart.
TEST_F(WinkelTest, EenCodeWerktEenKeerEnVerloopt) {
  auto code = winkel->MaakCode(60s);
  klant->Koppel(code.code);

  // Needs a client of its own: klant now has a key, and /koppelen refuses a request that carries
  // one with 400 before the code counts.
  Klant tweede(winkel->Poort());
  // The text stops inside the value of "code"; each request adds a code and the closing quote and
  // brace.
  const std::string lichaam = R"({"apparaat":{"app_versie":"1.6.0","naam":"B","platform":"x"},"code":")";
  auto r = tweede.Stuur("POST", "/koppelen", lichaam + code.code + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Code(r), "code_gebruikt");

  auto verlopen = winkel->MaakCode(60s);
  // One second past the 60 seconds this code was given.
  klok->Verzet(61s);
  r = tweede.Stuur("POST", "/koppelen", lichaam + verlopen.code + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Code(r), "code_verlopen");

  r = tweede.Stuur("POST", "/koppelen", lichaam + "ABCD-EFGH\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Code(r), "code_onbekend");
  // None of the refused attempts has left a computer behind; only the first pairing counts.
  EXPECT_EQ(winkel->Computers().size(), 1u);
}

TEST_F(WinkelTest, TeVaakEenFouteCodeGeeft429) {
  Opties o;
  // With a limit of 2, the loop below uses up all the wrong attempts, and the third request meets
  // the block whatever its code.
  o.maxFouteCodes = 2;
  Begin(o);
  const std::string fout = R"({"apparaat":{"app_versie":"1.6.0","naam":"B","platform":"x"},"code":"XXXX-XXXX"})";
  for (int i = 0; i < 2; ++i) {
    auto r = klant->Stuur("POST", "/koppelen", fout);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
  }
  // Even a good code waits now.
  auto goed = winkel->MaakCode();
  auto r = klant->Stuur("POST", "/koppelen",
                        R"({"apparaat":{"app_versie":"1.6.0","naam":"B","platform":"x"},"code":")" + goed.code + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->get_header_value("Retry-After"), "60");
  // Goes one second past the 60 of Retry-After. That the same code then works shows that the
  // blocked attempt did not use it up.
  klok->Verzet(61s);
  klant->Koppel(goed.code);
  EXPECT_EQ(winkel->Computers().size(), 1u);
}

// Switching the module off must stop both paired and new clients. The 404 is the same status as
// for an unknown path, so the error code makes the difference.
TEST_F(WinkelTest, ModuleUitGeeft404ModuleUit) {
  Koppel();
  // Made while the module is still on, so that the refusal below cannot be due to the code.
  auto code = winkel->MaakCode();
  winkel->ZetModule(false);
  auto r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(Code(r), "module_uit");

  Klant tweede(winkel->Poort());
  r = tweede.Stuur("POST", "/koppelen",
                   R"({"apparaat":{"app_versie":"1.6.0","naam":"B","platform":"x"},"code":")" + code.code + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(Code(r), "module_uit");

  // The key from before works again without pairing anew: switching off blocks keys but does not
  // revoke them.
  winkel->ZetModule(true);
  r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The client goes on sending the old key after the renewal, until the test itself puts the new one
// in its place. That way both keys can be tried before and after the grace period.
TEST_F(WinkelTest, VernieuwenGeeftNieuweSleutelEnDeOudeWerktNogEvenDoor) {
  Koppel();
  std::string oud = klant->sleutel;
  auto r = klant->Stuur("POST", "/sleutel", "{}");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  kern::Json j = Lichaam(r);
  std::string nieuw = j["sleutel"];
  EXPECT_EQ(nieuw.substr(0, 3), "kv_");
  EXPECT_NE(nieuw, oud);
  auto vervalt = kern::Tijd::Ontleed(j["vervalt_op"].get<std::string>());
  auto oudTot = kern::Tijd::Ontleed(j["oude_geldig_tot"].get<std::string>());
  ASSERT_TRUE(vervalt && oudTot);
  // The new key must outlast the old one, or there would be a time without a valid key.
  EXPECT_GT(*vervalt, *oudTot);

  // The old key still works within its grace period...
  r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // ...and not after it; the new one does.
  klok->Verzet(std::chrono::hours(25));
  r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Code(r), "sleutel_verlopen");
  klant->sleutel = nieuw;
  r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// Each case makes a working key useless in its own way, directly in the shop, and the next request
// must tell which way it was.
TEST_F(WinkelTest, SleutelsVerlopenEnWordenIngetrokken) {
  struct Geval {
    const char* naam;
    std::function<void(Proefwinkel&, const std::string& sleutel, std::int64_t computer)> doe;
    const char* code;
  };
  const Geval gevallen[] = {
      {"verlopen",
       [](Proefwinkel& w, const std::string& s, std::int64_t) { w.ZetVervaltOp(s, kern::Tijd::NuUTC().Plus(-1s)); },
       "sleutel_verlopen"},
      {"ingetrokken", [](Proefwinkel& w, const std::string& s, std::int64_t) { w.TrekIn(s); }, "sleutel_ingetrokken"},
      {"ontkoppeld in de winkel", [](Proefwinkel& w, const std::string&, std::int64_t pc) { w.Ontkoppel(pc); },
       "kavelo_ontkoppeld"},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    // Pairs anew for every case, because the key of the previous one no longer works.
    Koppel();
    // The computer paired last is at the end of the list.
    auto pc = winkel->Computers().back().id;
    g.doe(*winkel, klant->sleutel, pc);
    auto r = klant->Stuur("GET", "/opdrachten?wacht=0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(Code(r), g.code);
  }
  // It has the right prefix but was never issued, so it must not be mistaken for an expired or
  // revoked key.
  klant->sleutel = "kv_onbekend";
  auto r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Code(r), "sleutel_onbekend");
}

TEST_F(WinkelTest, LoskoppelenTrektDeSleutelIn) {
  Koppel();
  auto r = klant->Stuur("DELETE", "/koppeling");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  // The computer stays in the list and is only marked as unpaired.
  EXPECT_TRUE(winkel->Computers()[0].ontkoppeld);
  r = klant->Stuur("DELETE", "/koppeling");
  ASSERT_TRUE(r);
  // The second attempt fails on the key, which the first one has made invalid.
  EXPECT_EQ(r->status, 401);
}

TEST_F(WinkelTest, PrinterMeldingKrijgtDeNamenUitMorvan) {
  Koppel();
  auto pc = winkel->Computers()[0].id;
  // The name is given before the printer has been reported, and must still appear in the answer to
  // the first report.
  winkel->NoemPrinter(pc, "cups:Zebra", "Magazijn");
  winkel->ZetWinkelNaam("De Boekhandel");
  auto r = klant->Stuur("PUT", "/printers", Melding({"cups:Zebra", "net:10.0.0.5:9100"}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  kern::Json j = Lichaam(r);
  ASSERT_EQ(j["printers"].size(), 2u);
  EXPECT_EQ(j["printers"][0]["sleutel"], "cups:Zebra");
  EXPECT_EQ(j["printers"][0]["naam"], "Magazijn");
  EXPECT_EQ(j["printers"][1]["naam"], "Printer net:10.0.0.5:9100");
  std::int64_t id = j["printers"][1]["id"];
  EXPECT_NE(id, 0);
  EXPECT_EQ(j["computer"]["id"], pc);
  EXPECT_EQ(j["computer"]["naam"], "Kassa");
  EXPECT_EQ(j["winkel"]["naam"], "De Boekhandel");

  // The shop keeps its numbers of the printers.
  r = klant->Stuur("PUT", "/printers", Melding({"net:10.0.0.5:9100"}));
  ASSERT_TRUE(r);
  // This printer was second in the first report and is now the first. The same number shows that
  // the shop goes by the key of the printer and not by its place in the list.
  EXPECT_EQ(Lichaam(r)["printers"][0]["id"], id);

  // An empty list is a report too.
  r = klant->Stuur("PUT", "/printers", Melding({}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(Lichaam(r)["printers"].empty());

  auto meldingen = winkel->PrinterMeldingen();
  // All three reports are kept in order of arrival, the empty one included, so index 0 is the one
  // with two printers.
  ASSERT_EQ(meldingen.size(), 3u);
  EXPECT_EQ(meldingen[0].systeem, "Debian 12 (amd64)");
  ASSERT_EQ(meldingen[0].printers.size(), 2u);
  EXPECT_EQ(meldingen[0].printers[0].dpi, 203);
  EXPECT_EQ(meldingen[0].printers[0].papier, "100 × 150 mm");
}

// The limit is 80 characters after trimming, and a name of spaces alone counts as empty.
TEST_F(WinkelTest, NaamWordtBijgesnedenEnBegrensd) {
  Koppel();
  auto r = klant->Stuur("PUT", "/computer", R"({"naam":"  Toonbank  "})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Lichaam(r)["computer"]["naam"], "Toonbank");
  EXPECT_EQ(winkel->Computers()[0].naam, "Toonbank");

  std::string tachtig;
  // In UTF-8 "é" takes two bytes, so 80 of them are 160 bytes. That they are accepted and 81 are
  // not shows that characters are counted, not bytes.
  for (int i = 0; i < 80; ++i) tachtig += "é";
  r = klant->Stuur("PUT", "/computer", kern::SchrijfJson({{"naam", tachtig}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = klant->Stuur("PUT", "/computer", kern::SchrijfJson({{"naam", tachtig + "é"}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  r = klant->Stuur("PUT", "/computer", R"({"naam":"   "})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

// Until another address is set, the shop points to its own /downloads/.
TEST_F(WinkelTest, UpdateAdres) {
  Koppel();
  auto r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(Lichaam(r)["downloads"], winkel->Adres() + "/downloads/");
  winkel->ZetDownloads("https://downloads.example/kavelo/");
  r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(Lichaam(r)["downloads"], "https://downloads.example/kavelo/");

  winkel->ZetDownload("versie.json", R"({"versie":"1.7.0"})");
  // The shop still serves its own downloads, although the address it gives out now points
  // elsewhere.
  auto f = klant->Client().Get("/downloads/versie.json");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->body, R"({"versie":"1.7.0"})");
}

}  // namespace
}  // namespace kavelo::proefwinkel
