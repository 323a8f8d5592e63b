// The job side of the shop: the long poll, the content, the state reports
// and reprints, driven over HTTP.
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "proefwinkel/testklant.h"

namespace kavelo::proefwinkel {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// These tests work the shop from two sides: klant sends HTTP requests as a program would, while
// winkel is called directly to queue, offer, close or forget jobs and to read back what was
// recorded. A test typically pairs, queues jobs, polls and compares the numbers that Nummers takes
// from the answer. Being in a poll answer uses up a job's offer, so the order of polls within a
// test matters. Nummers gives an empty list both for a poll without jobs and for a body without an
// opdrachten array, so an empty result alone does not prove that the poll was accepted.
std::vector<std::int64_t> Nummers(const httplib::Result& r) {
  std::vector<std::int64_t> uit;
  kern::Json j = Lichaam(r);
  if (!j.is_object() || !j["opdrachten"].is_array()) return uit;
  for (const auto& o : j["opdrachten"]) uit.push_back(o["id"].get<std::int64_t>());
  return uit;
}

// The poll runs on its own thread and the job is queued only once Wachtend() shows that poll held
// open. That way the test covers the wake-up and not a job that was already in the queue.
TEST_F(WinkelTest, LangePollAntwoordtZodraEenOpdrachtKomt) {
  Koppel();
  // The client gives up long before the shop's wait of 60 s is over, so the
  // answer can only come from the job queued meanwhile.
  klant->Client().set_read_timeout(15s);
  auto poll = std::async(std::launch::async, [&] { return klant->Stuur("GET", "/opdrachten?wacht=60"); });
  // Queue once the poll is waiting in the shop.
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Wachtend() == 1; }));
  // Joined on the spot, so ZetInRij has returned before the poll's answer is collected.
  std::thread([&] {
    auto id = winkel->ZetInRij(
        {.printer = "cups:Zebra", .document = "Pakbon 12", .formaat = "zpl", .inhoud = "^XA^XZ", .aantal = 2});
    EXPECT_TRUE(id);
  }).join();
  auto r = poll.get();
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  ASSERT_EQ(r->status, 200);
  kern::Json j = Lichaam(r);
  ASSERT_EQ(j["opdrachten"].size(), 1u);
  const kern::Json& o = j["opdrachten"][0];
  EXPECT_EQ(o["printer"], "cups:Zebra");
  EXPECT_EQ(o["document"], "Pakbon 12");
  EXPECT_EQ(o["formaat"], "zpl");
  // No grootte was given, so the shop announces the content's own length: ^XA^XZ is 6 bytes.
  EXPECT_EQ(o["grootte"], 6);
  EXPECT_EQ(o["aantal"], 2);
  EXPECT_TRUE(kern::Tijd::Ontleed(o["gemaakt_op"].get<std::string>()));
  for (const char* k : {"id", "soort", "papier", "door"}) EXPECT_TRUE(o.contains(k)) << k;
}

// A wait of 0 asks what is due now, a wait of 1 holds the request open for a second. Both must end
// in a plain 200 with an empty list, not in an error or a 204.
TEST_F(WinkelTest, LangePollZonderOpdrachtenIsNaDeWachttijdLeeg) {
  Koppel();
  for (const char* wacht : {"0", "1"}) {
    SCOPED_TRACE(wacht);
    auto r = klant->Stuur("GET", std::string("/opdrachten?wacht=") + wacht);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"opdrachten":[]})");
  }
}

// The unknown key is refused in Behandel before Aanbod is reached, so the counter has to stay at 0
// there. Each accepted poll then adds one, even with a wait of 0 and nothing to offer.
TEST_F(WinkelTest, GepoldTeltAlleenAangenomenPolls) {
  Koppel();
  const std::string sleutel = klant->sleutel;
  klant->sleutel = "kv_onbekend";
  auto r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(winkel->Gepold(), 0) << "a refused poll never waited";
  klant->sleutel = sleutel;
  for (int n = 1; n <= 2; ++n) {
    r = klant->Stuur("GET", "/opdrachten?wacht=0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(winkel->Gepold(), n);
  }
}

// Stop must reach a poll that is really being held: without the WachtTot it could run before the
// request arrived. The held poll then ends with a normal empty answer instead of a broken
// connection or a 60 s wait.
TEST_F(WinkelTest, StoppenBeeindigtEenWachtendePoll) {
  Koppel();
  auto poll = std::async(std::launch::async, [&] { return klant->Stuur("GET", "/opdrachten?wacht=60"); });
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Wachtend() == 1; }));
  winkel->Stop();
  auto r = poll.get();
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->body, R"({"opdrachten":[]})");
}

TEST_F(WinkelTest, EenOpdrachtWordtEenKeerAangebodenTotDeWinkelHemOpnieuwAanbiedt) {
  Koppel();
  // 7, 3, 5 at once: one answer, in the shop's queue order.
  std::vector<NieuweOpdracht> drie;
  // The numbers are deliberately out of order, so an answer sorted by number would fail the
  // comparison below.
  for (std::int64_t n : {7, 3, 5}) drie.push_back({.printer = "cups:Zebra", .id = n});
  ASSERT_TRUE(winkel->ZetInRij(std::move(drie)));
  auto r = klant->Stuur("GET", "/opdrachten?wacht=5");
  EXPECT_EQ(Nummers(r), (std::vector<std::int64_t>{7, 3, 5}));
  r = klant->Stuur("GET", "/opdrachten?wacht=0");
  EXPECT_TRUE(Nummers(r).empty());

  // Only job 3 becomes due again. Its offer count goes to 2, while 7 stays at 1.
  ASSERT_TRUE(winkel->BiedAan(3));
  r = klant->Stuur("GET", "/opdrachten?wacht=5");
  EXPECT_EQ(Nummers(r), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(winkel->ZoekOpdracht(3)->aangeboden, 2);
  EXPECT_EQ(winkel->ZoekOpdracht(7)->aangeboden, 1);

  // The next job of the shop gets a number above the highest used.
  auto nieuw = winkel->ZetInRij({.printer = "cups:Zebra"});
  ASSERT_TRUE(nieuw);
  // The highest number used so far is 7, so the next is 8, although 5 was queued last.
  EXPECT_EQ(*nieuw, 8);

  // A re-used number with another creation time is a new job.
  auto oud = winkel->ZoekOpdracht(5)->gemaaktOp;
  // Job 8 is still waiting when 5 is replaced, and the replacement joins the end of the queue. The
  // poll therefore gives 8 before 5.
  ASSERT_TRUE(winkel->ZetInRij({.printer = "cups:Zebra", .id = 5, .gemaaktOp = oud.Plus(1h)}));
  r = klant->Stuur("GET", "/opdrachten?wacht=5");
  EXPECT_EQ(Nummers(r), (std::vector<std::int64_t>{8, 5}));
  EXPECT_EQ(Lichaam(r)["opdrachten"][1]["gemaakt_op"], oud.Plus(1h).RFC3339());
}

// With herbieden at 200 ms a lost answer can be tested quickly: both jobs are offered once, one
// gets a state report, and only the silent one may come back.
TEST_F(WinkelTest, EenOpdrachtZonderBerichtWordtNaEnigeTijdOpnieuwAangeboden) {
  Opties o;
  o.herbieden = 200ms;
  Begin(o);
  Koppel();
  auto a = winkel->ZetInRij({.printer = "cups:A"});
  auto b = winkel->ZetInRij({.printer = "cups:B"});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Nummers(klant->Stuur("GET", "/opdrachten?wacht=5")), (std::vector<std::int64_t>{*a, *b}));
  // The program heard of a (it reports a state), the answer for b got lost.
  auto r = klant->Stuur("POST", "/opdrachten/" + std::to_string(*a) + "/stand", R"({"melding":"","stand":"bezig"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  // The long poll wakes by itself when b is due again.
  EXPECT_EQ(Nummers(klant->Stuur("GET", "/opdrachten?wacht=10")), (std::vector<std::int64_t>{*b}));
}

// Jobs belong to one computer, and both the poll and the content endpoint have to respect that.
TEST_F(WinkelTest, EenPollZietAlleenOpdrachtenVanZijnComputer) {
  Koppel();
  Klant ander(winkel->Poort());
  ander.Koppel(winkel->MaakCode().code);
  auto pcs = winkel->Computers();
  ASSERT_EQ(pcs.size(), 2u);
  // This relies on Computers() listing in pairing order: pcs[0] is the computer of klant, which
  // paired first.
  auto id = winkel->ZetInRij({.printer = "cups:Zebra", .computer = pcs[0].id});
  ASSERT_TRUE(id);
  EXPECT_TRUE(Nummers(ander.Stuur("GET", "/opdrachten?wacht=0")).empty());
  auto r = ander.Stuur("GET", "/opdrachten/" + std::to_string(*id) + "/inhoud", std::nullopt, false);
  ASSERT_TRUE(r);
  // Another computer's job gets the same answer as a number that does not exist, because Behandel
  // looks the job up for the calling computer.
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(Code(r), "opdracht_onbekend");
  // The other computer's empty poll must not have used up the offer, so the owner still gets the
  // job.
  EXPECT_EQ(Nummers(klant->Stuur("GET", "/opdrachten?wacht=0")), (std::vector<std::int64_t>{*id}));
}

TEST_F(WinkelTest, InhoudVanEenOpdracht) {
  Koppel();
  // The s suffix keeps the whole literal. As a plain C string it would end at the \0, and the
  // bytes after it would not be tested.
  const std::string pdf = "%PDF-1.4\n\0binary\xff"s;
  auto a = winkel->ZetInRij({.printer = "cups:A", .formaat = "pdf", .inhoud = pdf});
  // No content differs from empty content: std::nullopt makes the content endpoint answer 204.
  auto b = winkel->ZetInRij({.printer = "cups:A", .inhoud = std::nullopt});
  // The shop announces 1000 bytes but holds 999, and must pass both on unchanged.
  auto c = winkel->ZetInRij({.printer = "cups:A", .formaat = "zpl", .inhoud = std::string(999, 'x'), .grootte = 1000});
  ASSERT_TRUE(a && b && c);
  auto pad = [](std::int64_t id) { return "/opdrachten/" + std::to_string(id) + "/inhoud"; };

  auto r = klant->Stuur("GET", pad(*a), std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, pdf);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");

  r = klant->Stuur("GET", pad(*b), std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_TRUE(r->body.empty());

  // The announced size may differ from the content (a broken upload).
  EXPECT_EQ(Nummers(klant->Stuur("GET", "/opdrachten?wacht=0")).size(), 3u);
  EXPECT_EQ(winkel->ZoekOpdracht(*c)->grootte, 1000);
  r = klant->Stuur("GET", pad(*c), std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.size(), 999u);
  EXPECT_EQ(winkel->ZoekOpdracht(*c)->inhoudGehaald, 1);

  // After Vergeet a job that was served a moment ago gets the answer of an unknown number.
  ASSERT_TRUE(winkel->Vergeet(*a));
  r = klant->Stuur("GET", pad(*a), std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(Code(r), "opdracht_onbekend");
}

// Each report becomes its own entry in order of arrival. The repeated geprint is kept too, and
// answered 204, because alKlaarNaEinde is off by default; hence four entries.
TEST_F(WinkelTest, StandenWordenPerOpdrachtBewaard) {
  Koppel();
  auto id = winkel->ZetInRij({.printer = "cups:A"});
  ASSERT_TRUE(id);
  const std::string pad = "/opdrachten/" + std::to_string(*id) + "/stand";
  for (const char* b : {R"({"melding":"","stand":"bezig"})", R"({"melding":"Geen papier","stand":"wacht"})",
                        R"({"melding":"","stand":"geprint"})", R"({"melding":"","stand":"geprint"})"}) {
    auto r = klant->Stuur("POST", pad, b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204) << r->body;
  }
  auto s = winkel->Standen(*id);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].stand, "bezig");
  EXPECT_EQ(s[1].stand, "wacht");
  EXPECT_EQ(s[1].melding, "Geen papier");
  EXPECT_EQ(s[2].stand, "geprint");
  EXPECT_EQ(s[3].status, 204);
}

TEST_F(WinkelTest, AlKlaarNaEenEindstandOfAlsDeWinkelHemSloot) {
  Koppel();
  winkel->ZetAlKlaarNaEinde(true);
  auto a = winkel->ZetInRij({.printer = "cups:A"});
  auto b = winkel->ZetInRij({.printer = "cups:A"});
  ASSERT_TRUE(a && b);
  auto meld = [&](std::int64_t id, const char* lichaam) {
    return klant->Stuur("POST", "/opdrachten/" + std::to_string(id) + "/stand", lichaam);
  };
  auto r = meld(*a, R"({"melding":"Klep open","stand":"fout"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  // After the final state fout, a different report and an exact repeat are both refused.
  for (const char* lichaam : {R"({"melding":"","stand":"bezig"})", R"({"melding":"Klep open","stand":"fout"})"}) {
    r = meld(*a, lichaam);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(Code(r), "al_klaar");
  }
  auto s = winkel->Standen(*a);
  // Refused reports are stored as well, with the status they got: one 204 followed by two 409s.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].status, 204);
  EXPECT_EQ(s[2].status, 409);

  // Closed in the shop before the program finished it.
  ASSERT_TRUE(winkel->Sluit(*b));
  r = meld(*b, R"({"melding":"","stand":"bezig"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(Code(r), "al_klaar");
  // A closed job is no longer offered.
  EXPECT_TRUE(winkel->BiedAan(*b));
  // BiedAan returned true because job b exists, but the poll leaves it out since it is closed. Job
  // a does appear: it had not been polled yet, and its reported fout does not hold back that first
  // offer.
  EXPECT_TRUE(Nummers(klant->Stuur("GET", "/opdrachten?wacht=0")) == std::vector<std::int64_t>{*a});
}

// A reprint needs the job's printer in the computer's latest printer report, so the same request
// is tried before, during and after that registration.
TEST_F(WinkelTest, OpnieuwPrintenMaaktEenNieuweOpdracht) {
  Koppel();
  auto id = winkel->ZetInRij({.printer = "cups:Zebra", .document = "Label", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id);
  const std::string pad = "/opdrachten/" + std::to_string(*id) + "/opnieuw";
  // The printer is not registered for this computer yet.
  auto r = klant->Stuur("POST", pad);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(Code(r), "printer_weg");

  ASSERT_EQ(klant->Stuur("PUT", "/printers", Melding({"cups:Zebra"}))->status, 200);
  // This poll uses up the original's offer, so the next one can show the reprint alone.
  EXPECT_EQ(Nummers(klant->Stuur("GET", "/opdrachten?wacht=0")), (std::vector<std::int64_t>{*id}));
  r = klant->Stuur("POST", pad);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  std::int64_t nieuw = Lichaam(r)["id"];
  EXPECT_NE(nieuw, *id);
  EXPECT_EQ(winkel->ZoekOpdracht(*id)->opnieuwAls, nieuw);
  EXPECT_EQ(Nummers(klant->Stuur("GET", "/opdrachten?wacht=5")), (std::vector<std::int64_t>{nieuw}));
  r = klant->Stuur("GET", "/opdrachten/" + std::to_string(nieuw) + "/inhoud", std::nullopt, false);
  ASSERT_TRUE(r);
  // The reprint carries the original's content under its own number.
  EXPECT_EQ(r->body, "^XA^XZ");

  // Gone from the report: gone for reprints.
  ASSERT_EQ(klant->Stuur("PUT", "/printers", Melding({}))->status, 200);
  r = klant->Stuur("POST", pad);
  ASSERT_TRUE(r);
  EXPECT_EQ(Code(r), "printer_weg");
}

// Queueing fails when no computer is paired, when the named computer does not exist (42), and for
// job number 0; RouteVan likewise accepts only numbers above 0.
TEST_F(WinkelTest, ZetInRijZonderComputerLuktNiet) {
  auto r = winkel->ZetInRij({.printer = "cups:A"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(), "er is nog geen computer gekoppeld");
  Koppel();
  EXPECT_FALSE(winkel->ZetInRij({.printer = "cups:A", .computer = 42}));
  EXPECT_FALSE(winkel->ZetInRij({.printer = "cups:A", .id = 0}));
}

// Many pollers, reporters and a test queueing at the same time: every job
// reaches its computer exactly once. Run under tsan this checks the locking.
TEST_F(WinkelTest, GelijktijdigePollsKrijgenElkeOpdrachtEenKeer) {
  constexpr int kComputers = 3, kPerComputer = 40;
  std::vector<std::unique_ptr<Klant>> klanten;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kComputers; ++i) {
    klanten.push_back(std::make_unique<Klant>(winkel->Poort()));
    klanten.back()->Koppel(winkel->MaakCode().code);
    // Relies on the computer paired last being at the back of the list.
    ids.push_back(winkel->Computers().back().id);
  }
  // Sized before the threads start. Each poller touches only its own element, so these need no
  // lock, and the main thread reads them after the joins.
  std::vector<std::set<std::int64_t>> gekregen(kComputers);
  std::vector<int> dubbel(kComputers, 0);
  std::vector<std::thread> pollers;
  for (int i = 0; i < kComputers; ++i) {
    pollers.emplace_back([&, i] {
      while (static_cast<int>(gekregen[i].size()) < kPerComputer) {
        auto r = klanten[i]->Stuur("GET", "/opdrachten?wacht=5");
        // A failed connection ends the poller, and the size check below then reports the
        // shortfall.
        if (!r) break;
        for (auto n : Nummers(r)) {
          // insert gives false in second when the number was already there, which means the job
          // was offered twice.
          if (!gekregen[i].insert(n).second) ++dubbel[i];
          klanten[i]->Stuur("POST", "/opdrachten/" + std::to_string(n) + "/stand",
                            R"({"melding":"","stand":"geprint"})");
        }
      }
    });
  }
  std::thread zetter([&] {
    for (int n = 0; n < kPerComputer; ++n) {
      // Every round queues one job for each computer, so all pollers are kept busy at the same
      // time.
      for (int i = 0; i < kComputers; ++i) EXPECT_TRUE(winkel->ZetInRij({.printer = "cups:A", .computer = ids[i]}));
    }
  });
  zetter.join();
  for (auto& p : pollers) p.join();
  std::set<std::int64_t> alle;
  for (int i = 0; i < kComputers; ++i) {
    EXPECT_EQ(gekregen[i].size(), static_cast<std::size_t>(kPerComputer));
    EXPECT_EQ(dubbel[i], 0);
    alle.insert(gekregen[i].begin(), gekregen[i].end());
  }
  // The union holds 3 * 40 = 120 numbers only if no job reached two computers.
  EXPECT_EQ(alle.size(), static_cast<std::size_t>(kComputers * kPerComputer));
  for (const auto& o : winkel->Opdrachten()) {
    EXPECT_EQ(o.aangeboden, 1) << o.id;
    EXPECT_EQ(o.standen.size(), 1u) << o.id;
  }
}

}  // namespace
}  // namespace kavelo::proefwinkel
