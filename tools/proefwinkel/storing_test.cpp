// Faults of the shop and of the network, as the client sees them over HTTP,
// and the record of the requests that came in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "proefwinkel/testklant.h"

namespace kavelo::proefwinkel {
namespace {

using namespace std::chrono_literals;

// Sends a request over a plain socket and reads until the shop closes.
std::string RauwVerzoek(int poort, const std::string& verzoek) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(poort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string uit;
  // MSG_NOSIGNAL makes a send to a connection the shop has already closed fail with an error
  // instead of killing the test process with SIGPIPE. A failed connect or a short send skips the
  // reading and gives the empty string.
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(s, verzoek.data(), verzoek.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(verzoek.size())) {
    // The requests sent here do not ask for "Connection: close", so the shop may keep the
    // connection open after its answer. The timeout then ends a silent recv after five seconds
    // instead of letting it block.
    timeval t{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    char buf[4096];
    // Zero means the shop closed, a negative value means a timeout or an error. Both end the loop,
    // and what came in before that is kept.
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) uit.append(buf, static_cast<std::size_t>(n));
  }
  ::close(s);
  return uit;
}

TEST_F(WinkelTest, StoringMetStatusLichaamEnRetryAfter) {
  Koppel();
  // Two faults wait for the same endpoint and are used in the order they were added: the first
  // request gets the 429, the second the 502.
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten,
                          .status = 429,
                          .lichaam = FoutLichaam("te_druk", "Het is te druk.", true),
                          .retryAfter = "7"});
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .status = 502, .lichaam = "<html>Bad Gateway</html>"});
  auto r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->get_header_value("Retry-After"), "7");
  kern::Json j = Lichaam(r);
  EXPECT_EQ(j["fout"]["code"], "te_druk");
  EXPECT_EQ(j["fout"]["bericht"], "Het is te druk.");
  EXPECT_EQ(j["fout"]["tijdelijk"], true);

  r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "<html>Bad Gateway</html>");
  // The header belongs to the first fault alone; the second sets no retryAfter, so nothing of the
  // first may linger in its answer.
  EXPECT_FALSE(r->has_header("Retry-After"));

  // Each fault hit once: the shop answers normally again.
  r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Faults are per endpoint.
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand, .status = 500});
  EXPECT_EQ(klant->Stuur("GET", "/update")->status, 200);
}

TEST_F(WinkelTest, VerbrokenVerbindingGeeftGeenAntwoord) {
  Koppel();
  auto id = winkel->ZetInRij({.printer = "cups:A"});
  ASSERT_TRUE(id);
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Opdrachten, .soort = Storing::Soort::Verbreek});
  auto r = klant->Stuur("GET", "/opdrachten?wacht=0");
  // A false result means that no HTTP answer arrived at all; an error status such as 502 would
  // still give a true result.
  ASSERT_FALSE(r);
  // Dropped before the shop handled it: the job is still to be offered.
  EXPECT_EQ(winkel->ZoekOpdracht(*id)->aangeboden, 0);
  r = klant->Stuur("GET", "/opdrachten?wacht=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(Lichaam(r)["opdrachten"].size(), 1u);
  auto v = winkel->Verzoeken(Eindpunt::Opdrachten);
  ASSERT_EQ(v.size(), 2u);
  // A dropped request is recorded too, in order of arrival, with status 0 because no answer went
  // out.
  EXPECT_EQ(v[0].status, 0);
  EXPECT_EQ(v[1].status, 200);

  // Not a byte of an answer, not even a status line.
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Alle, .soort = Storing::Soort::Verbreek});
  // For httplib's client a garbled answer and no answer are both a failed result, so only the raw
  // bytes can show the difference. The request carries no key, and even a refusal would make the
  // string non-empty.
  EXPECT_EQ(RauwVerzoek(winkel->Poort(), "GET /api/v1/kavelo/update HTTP/1.1\r\nHost: x\r\n\r\n"), "");
}

TEST_F(WinkelTest, VerbrokenNaVerwerkingHoudtHetEffect) {
  Koppel();
  auto id = winkel->ZetInRij({.printer = "cups:A"});
  ASSERT_TRUE(id);
  // With naVerwerking the shop first handles the request and then drops the connection. The client
  // sees the same failure as with a plain drop, but here the reported state has been stored.
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand, .soort = Storing::Soort::Verbreek, .naVerwerking = true});
  auto r = klant->Stuur("POST", "/opdrachten/" + std::to_string(*id) + "/stand", R"({"melding":"","stand":"geprint"})");
  EXPECT_FALSE(r);
  auto s = winkel->Standen(*id);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].stand, "geprint");
}

TEST_F(WinkelTest, StoringVoorEenOpdracht) {
  Koppel();
  auto een = winkel->ZetInRij({.printer = "cups:A"});
  auto twee = winkel->ZetInRij({.printer = "cups:A"});
  ASSERT_TRUE(een && twee);
  // The fault is tied to the second job's number, and aantal -1 keeps it active without limit.
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Stand,
                          .opdracht = *twee,
                          .status = 422,
                          .lichaam = FoutLichaam("ongeldig_verzoek", "Nee."),
                          .aantal = -1});
  // Gives 0 when there is no answer, so a lost connection shows up as a failed comparison and not
  // as a dereference of an empty result.
  auto meld = [&](std::int64_t id) {
    auto r = klant->Stuur("POST", "/opdrachten/" + std::to_string(id) + "/stand", R"({"melding":"","stand":"bezig"})");
    return r ? r->status : 0;
  };
  // The second round shows that the fault is not used up by its first hit and that the other job
  // stays unaffected throughout.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(meld(*een), 204) << i;
    EXPECT_EQ(meld(*twee), 422) << i;
  }
  // Requests without a job number are not about it.
  EXPECT_EQ(klant->Stuur("GET", "/update")->status, 200);
}

TEST_F(WinkelTest, KapotteJsonEnAfgekaptAntwoord) {
  Koppel();
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Printers, .soort = Storing::Soort::KapotteJson});
  auto r = klant->Stuur("PUT", "/printers", Melding({"cups:A"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The status is 200 but the body does not parse, so a client cannot rely on the status alone.
  EXPECT_FALSE(kern::LeesJson(r->body));
  // Not handled: the shop did not take the report.
  EXPECT_TRUE(winkel->PrinterMeldingen().empty());

  auto id = winkel->ZetInRij({.printer = "cups:A", .formaat = "zpl", .inhoud = std::string(1000, 'z')});
  ASSERT_TRUE(id);
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Inhoud, .soort = Storing::Soort::Afgekapt});
  // Read the raw answer: the head promises 1000 bytes, half of them come.
  std::string antwoord = RauwVerzoek(winkel->Poort(), "GET /api/v1/kavelo/opdrachten/" + std::to_string(*id) +
                                                          "/inhoud HTTP/1.1\r\nHost: x\r\nX-Kavelo-Versie: 1.6.0\r\n"
                                                          "X-Kavelo-Platform: linux/amd64\r\nUser-Agent: Morvan-Kavelo/"
                                                          "1.6.0 (linux; amd64)\r\nAuthorization: Bearer " +
                                                          klant->sleutel + "\r\n\r\n");
  EXPECT_EQ(antwoord.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(antwoord.find("Content-Length: 1000\r\n"), std::string::npos) << antwoord;
  // The head ends at the first blank line. Its four bytes are not part of the body: with kop at
  // 200 and 704 bytes in all, 704 - 200 - 4 leaves 500.
  auto kop = antwoord.find("\r\n\r\n");
  ASSERT_NE(kop, std::string::npos);
  EXPECT_EQ(antwoord.size() - kop - 4, 500u);
  // The raw request used up the fault, so this one gets the whole content. The last argument
  // leaves out the Accept header for JSON, as the content is zpl.
  r = klant->Stuur("GET", "/opdrachten/" + std::to_string(*id) + "/inhoud", std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.size(), 1000u);
}

TEST_F(WinkelTest, VertragingGeeftDaarnaHetGewoneAntwoord) {
  Koppel();
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Update, .soort = Storing::Soort::Vertraging, .vertraging = 50ms});
  auto r = klant->Stuur("GET", "/update");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(Lichaam(r).contains("downloads"));
}

TEST_F(WinkelTest, StoppenOnderbreektEenVertraging) {
  Koppel();
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Update, .soort = Storing::Soort::Vertraging, .vertraging = 1h});
  std::thread t([&] { klant->Stuur("GET", "/update"); });
  // Stop must come while the request is being delayed. Without this wait it could run before the
  // request arrives, and the test would show nothing.
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Bezig() == 1; }));
  winkel->Stop();  // must not wait for the hour
  // The thread uses klant by reference, so it has to end before the fixture is torn down.
  t.join();
}

TEST_F(WinkelTest, AantalEnKans) {
  Koppel();
  // Hits twice, then no more.
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Update, .status = 503, .aantal = 2});
  std::vector<int> statussen;
  for (int i = 0; i < 4; ++i) statussen.push_back(klant->Stuur("GET", "/update")->status);
  EXPECT_EQ(statussen, (std::vector<int>{503, 503, 200, 200}));

  // With a chance of a half and no end: some hit, some do not.
  winkel->WisStoringen();
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Alle, .status = 504, .aantal = -1, .kans = 0.5});
  int geraakt = 0;
  // The comparison binds tighter than +=, so each 504 adds one and any other status adds zero.
  for (int i = 0; i < 100; ++i) geraakt += klant->Stuur("GET", "/update")->status == 504;
  // The bounds are wide on purpose: 100 independent draws at a half average 50 with a standard
  // deviation of 5, so 10 and 90 lie eight deviations away.
  EXPECT_GT(geraakt, 10);
  EXPECT_LT(geraakt, 90);

  // The previous fault has no end and would go on hitting about half of the requests below.
  winkel->WisStoringen();
  winkel->VoegStoringToe({.eindpunt = Eindpunt::Alle, .status = 504, .aantal = -1, .kans = 0.0});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(klant->Stuur("GET", "/update")->status, 200);
}

TEST_F(WinkelTest, VerzoekenWordenBewaardMetKoppenEnLichaam) {
  Koppel();
  auto r = klant->Stuur("PUT", "/computer", R"({"naam":"Toonbank"})");
  ASSERT_TRUE(r);
  auto v = winkel->Verzoeken(Eindpunt::Computer);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].methode, "PUT");
  EXPECT_EQ(v[0].doel, "/api/v1/kavelo/computer");
  EXPECT_EQ(v[0].lichaam, R"({"naam":"Toonbank"})");
  // The client sent this header as "Content-Type", so the lookup ignores case.
  EXPECT_EQ(v[0].Kop("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(v[0].Kop("Authorization"), "Bearer " + klant->sleutel);
  EXPECT_EQ(v[0].Kop("User-Agent"), "Morvan-Kavelo/1.6.0 (linux; amd64)");
  EXPECT_EQ(v[0].status, 200);
  // The client never sent this header; httplib's server can add it to a request by itself, and it
  // must not appear in the record.
  EXPECT_FALSE(v[0].Kop("REMOTE_ADDR"));

  auto k = winkel->Verzoeken(Eindpunt::Koppelen);
  ASSERT_EQ(k.size(), 1u);
  // Klant::Koppel clears the key before it sends the pairing request, so no Authorization header
  // goes along.
  EXPECT_FALSE(k[0].Kop("Authorization"));
  EXPECT_EQ(k[0].status, 201);
}

TEST_F(WinkelTest, WachtTotWordtGewektDoorEenVerzoekVanEenAndereDraad) {
  Koppel();
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) klant->Stuur("GET", "/update");
  });
  // The thread sends exactly three requests, so the count cannot run past 3 between two checks of
  // the condition.
  EXPECT_TRUE(winkel->WachtTot(10s, [&] { return winkel->Verzoeken(Eindpunt::Update).size() == 3; }));
  t.join();
  // No request follows the third, so the condition stays false and the wait ends by its timeout,
  // which is kept short for that reason.
  EXPECT_FALSE(winkel->WachtTot(10ms, [&] { return winkel->Verzoeken(Eindpunt::Update).size() == 4; }));
}

}  // namespace
}  // namespace kavelo::proefwinkel
