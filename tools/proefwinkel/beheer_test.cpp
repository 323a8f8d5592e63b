// The admin interface over HTTP, as the executable offers it for demos.
#include <gtest/gtest.h>

#include "proefwinkel/testklant.h"

namespace kavelo::proefwinkel {
namespace {

// Starts the shop with the admin interface on and adds a second client for it, so that klant
// speaks only for the program and beheer only for the person at the demo.
class BeheerTest : public WinkelTest {
 protected:
  void SetUp() override {
    Opties o;
    o.beheer = true;
    Begin(o);
    // Needs the port of the running shop, so it can only be made after Begin.
    beheer = std::make_unique<httplib::Client>("127.0.0.1", winkel->Poort());
  }
  std::unique_ptr<httplib::Client> beheer;
};

// Walks one job through its life, with each step building on the one before: pair, queue, fail
// once, deliver, report, switch off, unpair. The job names no computer, so it goes to the one just
// paired.
TEST_F(BeheerTest, EenRondjeViaBeheer) {
  auto r = beheer->Post("/beheer/code?geldig=60", "", "text/plain");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201);
  klant->Koppel(Lichaam(r)["code"].get<std::string>());

  r = beheer->Post("/beheer/opdrachten?printer=cups:Zebra&formaat=zpl&document=Label&aantal=3", "^XA^FDhoi^FS^XZ",
                   "application/octet-stream");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  std::int64_t id = Lichaam(r)["id"];
  auto o = winkel->ZoekOpdracht(id);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->aantal, 3);
  // No grootte is given, so the size follows from the body, which is 15 bytes.
  EXPECT_EQ(o->grootte, 15);

  // Without aantal the fault counts once: it hits the first poll below and the second gets the
  // normal answer.
  r = beheer->Post("/beheer/storingen", R"({"eindpunt":"opdrachten","status":503,"retry_after":"2"})",
                   "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  auto p = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 503);
  EXPECT_EQ(p->get_header_value("Retry-After"), "2");
  p = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(p);
  EXPECT_EQ(Lichaam(p)["opdrachten"][0]["id"], id);
  ASSERT_EQ(klant->Stuur("POST", "/opdrachten/" + std::to_string(id) + "/stand", R"({"melding":"","stand":"geprint"})")
                ->status,
            204);

  r = beheer->Get("/beheer/opdrachten/" + std::to_string(id));
  ASSERT_TRUE(r);
  kern::Json j = Lichaam(r);
  // Two polls were sent, yet the job was offered once: the one answered with 503 does not count.
  EXPECT_EQ(j["aangeboden"], 1);
  EXPECT_EQ(j["standen"][0]["stand"], "geprint");

  r = beheer->Get("/beheer/verzoeken");
  ASSERT_TRUE(r);
  // The client sent at least four requests so far: the pairing, two polls and the report.
  EXPECT_GE(Lichaam(r)["verzoeken"].size(), 4u);

  ASSERT_EQ(beheer->Post("/beheer/module?aan=0", "", "text/plain")->status, 204);
  EXPECT_EQ(Code(klant->Stuur("GET", "/opdrachten?wacht=0")), "module_uit");
  // Switched on again so that the next refusal comes from the unpairing and not from the module.
  ASSERT_EQ(beheer->Post("/beheer/module?aan=1", "", "text/plain")->status, 204);

  auto pc = winkel->Computers()[0].id;
  ASSERT_EQ(beheer->Post("/beheer/ontkoppelen?computer=" + std::to_string(pc), "", "text/plain")->status, 204);
  EXPECT_EQ(Code(klant->Stuur("GET", "/opdrachten?wacht=0")), "kavelo_ontkoppeld");

  r = beheer->Get("/beheer/");
  ASSERT_TRUE(r);
  j = Lichaam(r);
  // Unpairing marks the computer but does not remove it, and the job stays listed as well.
  EXPECT_EQ(j["computers"][0]["ontkoppeld"], true);
  EXPECT_EQ(j["opdrachten"].size(), 1u);
}

// Each row is a POST that has to be refused. Nothing is paired in this test, so the second row
// passes the parsing and fails in ZetInRij, while the third already fails on its number.
TEST_F(BeheerTest, FouteBeheerverzoeken) {
  struct Geval {
    const char* pad;
    const char* lichaam;
    int status;
  };
  const Geval gevallen[] = {
      {"/beheer/opdrachten?formaat=zpl", "", 400},                 // no printer
      {"/beheer/opdrachten?printer=cups:A", "", 400},              // no computer paired yet
      {"/beheer/opdrachten?printer=cups:A&aantal=veel", "", 400},  // not a number
      {"/beheer/storingen", "{", 400},                             // not JSON
      {"/beheer/storingen", R"({"eindpunt":"nergens"})", 400},     // unknown endpoint
      {"/beheer/storingen", R"({"soort":"vuur"})", 400},           // unknown kind
      {"/beheer/storingen", R"({"status":"vijf"})", 400},          // wrong type
      {"/beheer/opdrachten/7/aanbieden", "", 404},                 // no such job
      {"/beheer/printers/naam?naam=A", "", 400},                   // no printer key
      {"/beheer/printers/naam?sleutel=k&computer=x", "", 400},     // not a number
      {"/beheer/printers/naam?sleutel=k&computer=7", "", 404},     // no such computer
      {"/beheer/iets", "", 404},
  };
  // The loop goes on after a wrong status, and the message names the row; only a request without
  // any answer stops the test.
  for (const auto& g : gevallen) {
    auto r = beheer->Post(g.pad, g.lichaam, "application/json");
    ASSERT_TRUE(r) << g.pad;
    EXPECT_EQ(r->status, g.status) << g.pad << " " << g.lichaam << ": " << r->body;
  }
}

// A name given before any computer is paired holds on every computer; a
// computer's own name for the printer comes first.
TEST_F(BeheerTest, PrinterNaamVoorElkeComputer) {
  // Without a computer parameter the name is stored for all of them. %3Cb%3E decodes to <b>, which
  // must come back below as plain text, unescaped.
  ASSERT_EQ(
      beheer->Post("/beheer/printers/naam?sleutel=net:127.0.0.1:9100&naam=%3Cb%3EBalie", "", "text/plain")->status,
      204);
  Koppel();
  auto r = klant->Stuur("PUT", "/printers", Melding({"net:127.0.0.1:9100", "cups:Zebra"}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  kern::Json j = Lichaam(r);
  EXPECT_EQ(j["printers"][0]["naam"], "<b>Balie");
  // The shop has no name for this printer, so the one the program reported comes back.
  EXPECT_EQ(j["printers"][1]["naam"], "Printer cups:Zebra");

  const std::string pc = std::to_string(winkel->Computers()[0].id);
  ASSERT_EQ(
      beheer->Post("/beheer/printers/naam?computer=" + pc + "&sleutel=net:127.0.0.1:9100&naam=Eigen", "", "text/plain")
          ->status,
      204);
  r = klant->Stuur("PUT", "/printers", Melding({"net:127.0.0.1:9100"}));
  ASSERT_TRUE(r);
  // The general name is still stored, but the computer's own name wins from it.
  EXPECT_EQ(Lichaam(r)["printers"][0]["naam"], "Eigen");
}

// Uses the plain fixture, whose options were not changed to turn the admin side on, so its path is
// as unknown as any other.
TEST_F(WinkelTest, ZonderBeheerOptieIsErGeenBeheer) {
  auto r = klant->Client().Get("/beheer/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

}  // namespace
}  // namespace kavelo::proefwinkel
