// Error answers, body limits, transport failures, cancellation, deadlines,
// connection reuse and TLS, against real servers on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <thread>

#include "kern/proces.h"
#include "kern/taken.h"
#include "motor/motor.h"
#include "motor/testwinkel_test.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::motor {
namespace {

using namespace std::chrono_literals;
using test::Testwinkel;

// The result points into f, so f has to stay alive while it is used. When f holds no shop error
// the expectation fails, and the static empty Fout lets the test go on without a null dereference.
const Fout& MoetFout(const kern::Fout& f) {
  static const Fout leeg;
  const Fout* m = AlsFout(f);
  EXPECT_NE(m, nullptr) << "geen winkelfout: " << f.Tekst();
  return m ? *m : leeg;
}

// Serves n bytes of 'x' in pieces, so that a large body is never one string.
void LangLichaam(httplib::Response& res, int status, std::size_t n, const char* type = "application/pdf") {
  res.status = status;
  // With a total length the server announces n and calls back with the offset van until that much
  // is written. For n = 1048577 that makes sixteen blocks of 65536 bytes and a last one of 1.
  res.set_content_provider(n, type, [n](std::size_t van, std::size_t, httplib::DataSink& sink) {
    static const std::string stuk(64 << 10, 'x');
    std::size_t rest = n - van;
    return sink.write(stuk.data(), std::min(rest, stuk.size()));
  });
}

// A body that never ends.
void EindeloosLichaam(httplib::Response& res, int status) {
  res.status = status;
  // sink.done() is not called, so this goes on until a write fails because the client has hung up.
  // A piece is 65537 bytes: the first already passes the limit for error bodies, the 64th the
  // limit for JSON answers.
  res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
    static const std::string stuk = "[" + std::string(64 << 10, ' ');
    return sink.write(stuk.data(), stuk.size());
  });
}

// gtest builds a new fixture for each test, so a test starts with a fresh server, an empty request
// list and a client without open connections. The order of the members matters: client takes its
// address from winkel, and is destroyed before it.
class Verbinding : public ::testing::Test {
 protected:
  Testwinkel winkel;
  kern::Context ctx = kern::Context::Achtergrond();
  Client client{winkel.Adres(), [] { return std::string("kv_sleutel"); }};
};

// Each case checks how an error body ends up in Fout, with the text that Tekst() makes of it. The
// call is MeldStand, which has no reader, so this also shows that an error body is read when a
// normal answer would be dropped.
TEST_F(Verbinding, FoutAntwoorden) {
  const std::string groot = R"({"fout":{"code":"te_groot","bericht":")" + std::string(70 << 10, 'a') + R"("}})";
  struct Geval {
    int status;
    std::string lichaam;
    std::string type;
    std::string tekst;
    std::string code;
    bool opnieuw;
  } gevallen[] = {
      {401,
       R"({"fout":{"code":"kavelo_ontkoppeld","bericht":"Deze computer is losgekoppeld.","doe":"Koppel opnieuw.",)"
       R"("tijdelijk":false,"velden":{"naam":"te lang"}}})",
       "application/json", "Deze computer is losgekoppeld.", "kavelo_ontkoppeld", false},
      {404, R"({"fout":{"code":"module_uit"}})", "application/json", "de winkel antwoordt 404 module_uit", "module_uit",
       false},
      {409, R"({"fout":{"code":"al_klaar","bericht":""}})", "application/json", "de winkel antwoordt 409 al_klaar",
       "al_klaar", false},
      {422, R"({"fout":{"code":"ongeldig","tijdelijk":true}})", "application/json", "de winkel antwoordt 422 ongeldig",
       "ongeldig", true},
      {500, "<html><body>Oeps</body></html>", "text/html", "de winkel antwoordt 500 Internal Server Error", "", false},
      {503, "", "text/plain", "de winkel antwoordt 503 Service Unavailable", "", true},
      {404, "", "text/plain", "de winkel antwoordt 404 Not Found", "", false},
      // A body whose fields have the wrong types tells nothing.
      {400, R"({"fout":{"code":5,"bericht":"x"}})", "application/json", "de winkel antwoordt 400 Bad Request", "",
       false},
      {400, R"({"fout":{"code":"x","velden":{"naam":1}}})", "application/json", "de winkel antwoordt 400 Bad Request",
       "", false},
      {400, R"({"fout":null})", "application/json", "de winkel antwoordt 400 Bad Request", "", false},
      {418, R"({"anders":1})", "application/json", "de winkel antwoordt 418 I'm a teapot", "", false},
      {599, "", "text/plain", "de winkel antwoordt 599 ", "", false},
      // More than 64 KiB of error body is not read at all.
      {400, groot, "application/json", "de winkel antwoordt 400 Bad Request", "", false},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(std::to_string(g.status) + " " + g.lichaam.substr(0, 80));
    winkel.Antwoord(g.status, g.lichaam, g.type);
    kern::Fout f = client.MeldStand(ctx, 1, "bezig", "");
    ASSERT_TRUE(f);
    const Fout& m = MoetFout(f);
    EXPECT_EQ(m.Status, g.status);
    EXPECT_EQ(m.Code, g.code);
    // The text is the shop's message if there is one, else the status with the code, else the
    // status with its standard phrase. 599 has no such phrase, so its text ends in a space.
    EXPECT_EQ(f.Tekst(), g.tekst);
    // Without a readable body the status decides: 503 may be tried again, 500 and 404 may not. The
    // 422 may, because its body says tijdelijk.
    EXPECT_EQ(Opnieuw(f), g.opnieuw);
    EXPECT_FALSE(m.err);
  }

  // All fields of the error body arrive.
  winkel.Antwoord(401, gevallen[0].lichaam);
  auto d = client.Downloads(ctx);
  ASSERT_FALSE(d);
  const Fout& m = MoetFout(d.error());
  EXPECT_TRUE(m.KoppelingWeg());
  EXPECT_EQ(m.Doe, "Koppel opnieuw.");
  EXPECT_FALSE(m.Tijdelijk);
  EXPECT_EQ(m.Velden, (std::map<std::string, std::string>{{"naam", "te lang"}}));
}

TEST_F(Verbinding, RetryAfter) {
  // The cases cover the steps of wachtUit. The long number with spaces and a plus needs trimming,
  // the plus rule and the overflow rule together; 9223372036854775807 still fits in 64 bits and is
  // brought down by the cap instead; the long negative number shows that overflow alone does not
  // mean the longest wait.
  struct Geval {
    std::string waarde;
    std::chrono::seconds na;
  } gevallen[] = {
      {"7", 7s},
      {"  7  ", 7s},
      {"120", 120s},
      {"0", 0s},
      {"-3", 0s},
      {"7.5", 0s},
      {"zeven", 0s},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 0s},
      // A whole number too large to read asks for the longest wait there
      // is, not for none: the callers cap it.
      {"99999999999999999999999", std::chrono::seconds(std::numeric_limits<std::int32_t>::max())},
      {"  +99999999999999999999999 ", std::chrono::seconds(std::numeric_limits<std::int32_t>::max())},
      {"9223372036854775807", std::chrono::seconds(std::numeric_limits<std::int32_t>::max())},
      {"-99999999999999999999999", 0s},
      {"99999999999999999999999x", 0s},
      {"", 0s},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE("[" + g.waarde + "]");
    winkel.Antwoord([&](const httplib::Request&, httplib::Response& res) {
      res.status = 429;
      // The empty case sends no header at all, which has to give the same result as an unreadable
      // one.
      if (!g.waarde.empty()) res.set_header("Retry-After", g.waarde);
      res.set_content(R"({"fout":{"code":"te_vaak"}})", "application/json");
    });
    auto l = client.Opdrachten(ctx, 0);
    ASSERT_FALSE(l);
    const Fout& m = MoetFout(l.error());
    EXPECT_EQ(m.Status, 429);
    EXPECT_EQ(m.Na, g.na);
    EXPECT_TRUE(Opnieuw(l.error()));
  }
}

TEST_F(Verbinding, InhoudGrens) {
  // The limit itself is still allowed: 1048576 bytes pass, one more fails. The last case shows the
  // rounding in the text, as 100 bytes come out as 0 MB.
  struct Geval {
    std::int64_t max;
    std::size_t lengte;
    std::string fout;
  } gevallen[] = {
      {1 << 20, 1 << 20, ""},
      {1 << 20, (1 << 20) + 1, "het document is groter dan 1 MB"},
      {kMaxInhoud, static_cast<std::size_t>(kMaxInhoud) + 1, "het document is groter dan 50 MB"},
      {100, 101, "het document is groter dan 0 MB"},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(std::to_string(g.max) + " / " + std::to_string(g.lengte));
    winkel.Antwoord([&](const httplib::Request&, httplib::Response& res) { LangLichaam(res, 200, g.lengte); });
    auto i = client.Inhoud(ctx, 9, g.max);
    if (g.fout.empty()) {
      ASSERT_TRUE(i) << i.error().Tekst();
      EXPECT_EQ(i->size(), g.lengte);
      continue;
    }
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error().Tekst(), g.fout);
    EXPECT_EQ(MoetFout(i.error()).Status, 200);
  }
}

TEST_F(Verbinding, JsonGrens) {
  // Written out again, since kMaxJson is private to motor.cpp; the two must stay equal.
  const std::size_t grens = 4 << 20;
  const std::string kop = R"({"downloads":")";
  const std::string staart = R"("})";
  // Pads the value so that the whole body has the given length: for 4194304 bytes, minus 14 for
  // the start and 2 for the end, that is 4194288 letters.
  auto precies = [&](std::size_t lengte) {
    return kop + std::string(lengte - kop.size() - staart.size(), 'a') + staart;
  };

  winkel.Antwoord(200, precies(grens));
  auto d = client.Downloads(ctx);
  ASSERT_TRUE(d) << d.error().Tekst();
  EXPECT_EQ(d->size(), grens - kop.size() - staart.size());

  winkel.Antwoord(200, precies(grens + 1));
  d = client.Downloads(ctx);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Tekst(), "de winkel gaf een antwoord dat de kavelo niet kan lezen");
  EXPECT_TRUE(MoetFout(d.error()).Tijdelijk);

  // An answer that never ends is cut off at the limit, not read forever.
  winkel.Antwoord([](const httplib::Request&, httplib::Response& res) { EindeloosLichaam(res, 200); });
  d = client.Downloads(ctx);
  ASSERT_FALSE(d);
  EXPECT_EQ(MoetFout(d.error()).Status, 200);

  // Neither are an error body nor a rest that is only dropped.
  winkel.Antwoord([](const httplib::Request&, httplib::Response& res) { EindeloosLichaam(res, 500); });
  kern::Fout f = client.MeldStand(ctx, 1, "bezig", "");
  EXPECT_EQ(f.Tekst(), "de winkel antwoordt 500 Internal Server Error");
  winkel.Antwoord([](const httplib::Request&, httplib::Response& res) { EindeloosLichaam(res, 200); });
  f = client.MeldStand(ctx, 1, "bezig", "");
  EXPECT_FALSE(f) << f.Tekst();
}

// A port where nothing listens, and a server that hangs up at once.
class Ophanger {
 public:
  // Port 0 lets the system pick a free port, and getsockname reads back which one. listen comes
  // before the thread starts, so a client can connect as soon as the constructor returns.
  Ophanger() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    poort_ = ntohs(a.sin_port);
    listen(fd_, 8);
    draad_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        close(c);
      }
    });
  }
  // The order matters: shutdown wakes the blocked accept, join waits for the thread, and close
  // comes last so the descriptor number cannot be reused while the thread still holds it.
  ~Ophanger() {
    shutdown(fd_, SHUT_RDWR);
    draad_.join();
    close(fd_);
  }
  int Poort() const { return poort_; }

 private:
  int fd_ = -1;
  int poort_ = 0;
  std::thread draad_;
};

// Binds without listening and lets go of the port again, so a connection to it is refused. The
// number was copied into a before the close.
int VrijePoort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// Every call, with no answer from the shop, fails with status 0.
std::vector<std::pair<std::string, std::function<kern::Fout(const Client&, const kern::Context&)>>> AlleAanroepen() {
  // Brings the results to one type: an outcome with a value becomes an empty error. The lambdas
  // below capture it by copy, because the table outlives this function.
  auto fout = [](const auto& u) { return u ? kern::Fout() : u.error(); };
  return {
      {"Vernieuw", [=](const Client& c, const kern::Context& x) { return fout(c.Vernieuw(x)); }},
      {"MeldPrinters",
       [=](const Client& c, const kern::Context& x) { return fout(c.MeldPrinters(x, "s", false, {})); }},
      {"ZetNaam", [=](const Client& c, const kern::Context& x) { return fout(c.ZetNaam(x, "n")); }},
      {"Opdrachten", [=](const Client& c, const kern::Context& x) { return fout(c.Opdrachten(x, 25)); }},
      {"Inhoud", [=](const Client& c, const kern::Context& x) { return fout(c.Inhoud(x, 1, kMaxInhoud)); }},
      {"Opnieuw", [=](const Client& c, const kern::Context& x) { return fout(c.Opnieuw(x, 1)); }},
      {"MeldStand", [](const Client& c, const kern::Context& x) { return c.MeldStand(x, 1, "bezig", ""); }},
      {"Loskoppelen", [](const Client& c, const kern::Context& x) { return c.Loskoppelen(x); }},
      {"Downloads", [=](const Client& c, const kern::Context& x) { return fout(c.Downloads(x)); }},
      {"Koppel",
       [=](const Client& c, const kern::Context& x) { return fout(Koppel(x, c.Adres(), "code", Apparaat{})); }},
  };
}

// Two ways to get no answer: the first address refuses the connection, the second accepts and
// closes it. With ten calls each, among them Koppel with a client of its own, that makes twenty
// rounds.
TEST(Transport, GeenAntwoordGeeftStatusNul) {
  Ophanger ophanger;
  const std::string adressen[] = {
      "http://127.0.0.1:" + std::to_string(VrijePoort()),
      "http://127.0.0.1:" + std::to_string(ophanger.Poort()),
  };
  for (const std::string& adres : adressen) {
    Client c(adres, [] { return std::string("kv_x"); });
    for (const auto& [naam, aanroep] : AlleAanroepen()) {
      SCOPED_TRACE(adres + " " + naam);
      kern::Fout f = aanroep(c, kern::Context::Achtergrond());
      ASSERT_TRUE(f);
      EXPECT_EQ(MoetFout(f).Status, 0);
      EXPECT_TRUE(f.Tekst().starts_with("geen verbinding met de winkel: ")) << f.Tekst();
      EXPECT_TRUE(Opnieuw(f));
      if (naam == "Vernieuw") std::cout << "[ tekst    ] " << f.Tekst() << "\n";
    }
  }
}

TEST_F(Verbinding, AfgebrokenLichaam) {
  // Headers and half a body, then the connection goes.
  winkel.Antwoord([](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // Announces 1000 bytes, sends 14 and returns false, which makes the server drop the
    // connection.
    res.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write(R"({"downloads":")", 14);
      return false;
    });
  });
  auto d = client.Downloads(ctx);
  ASSERT_FALSE(d);
  // The 200 had arrived, but a body that breaks off counts as no answer. Inhoud is tested as well,
  // since it does not go through vraag.
  EXPECT_EQ(MoetFout(d.error()).Status, 0);
  auto i = client.Inhoud(ctx, 1, kMaxInhoud);
  ASSERT_FALSE(i);
  EXPECT_EQ(MoetFout(i.error()).Status, 0);
  EXPECT_TRUE(i.error().Tekst().starts_with("geen verbinding met de winkel: ")) << i.error().Tekst();
}

// The shop holds a long poll open; cancelling the caller's context ends
// the call at once, with the cancellation as its cause.
TEST_F(Verbinding, AnnulerenBreektEenLangePollAf) {
  winkel.Antwoord([this](const httplib::Request&, httplib::Response& res) {
    winkel.Slaap(30s);
    res.set_content(R"({"opdrachten":[]})", "application/json");
  });
  auto [poll, stop] = kern::MetAnnuleren(ctx);
  kern::Uitkomst<std::vector<Opdracht>> uit;
  kern::Klok::time_point einde;
  {
    kern::Taken taken;
    taken.Start([&, p = poll] {
      uit = client.Opdrachten(p, 25);
      einde = kern::Klok::now();
    });
    // Cancelling before the request is sent would test another case, the one in
    // AlGeannuleerdVerstuurtNiets.
    ASSERT_TRUE(winkel.WachtOpVerzoeken(1));
    std::this_thread::sleep_for(50ms);  // the request is now idle in the server
    auto begin = kern::Klok::now();
    stop();
    taken.Wacht();
    auto duur = std::chrono::duration_cast<std::chrono::milliseconds>(einde - begin);
    std::cout << "[ gemeten  ] lange poll geannuleerd na " << duur.count() << " ms\n";
    // Far below the 30 seconds of the server and the 45 seconds of the poll, so neither of those
    // can have ended the call in time.
    EXPECT_LT(duur, 2s);
  }
  ASSERT_FALSE(uit);
  EXPECT_EQ(MoetFout(uit.error()).Status, 0);
  // Opdrachten waits on a context of its own, made from this one; the cause has to be the
  // cancellation, not the limit that it adds.
  EXPECT_TRUE(uit.error().Is(kern::FoutGeannuleerd()));
  EXPECT_TRUE(uit.error().Tekst().starts_with("geen verbinding met de winkel: ")) << uit.error().Tekst();
  EXPECT_TRUE(uit.error().Tekst().ends_with(": context canceled")) << uit.error().Tekst();
}

TEST_F(Verbinding, AnnulerenTijdensEenTraagLichaam) {
  winkel.Antwoord([this](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // The status, the headers and 5 of 1000 bytes go out first, so the cancellation is meant to
    // hit a transfer that is reading its body.
    res.set_content_provider(1000, "application/pdf", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("%PDF-", 5);
      winkel.Slaap(30s);
      return false;
    });
  });
  auto [c, stop] = kern::MetAnnuleren(ctx);
  kern::Uitkomst<std::string> uit;
  {
    // uit is read after this block, so the test relies on the task having finished when taken goes
    // out of scope.
    kern::Taken taken;
    taken.Start([&, c = c] { uit = client.Inhoud(c, 3, kMaxInhoud); });
    ASSERT_TRUE(winkel.WachtOpVerzoeken(1));
    std::this_thread::sleep_for(100ms);
    stop();
  }
  ASSERT_FALSE(uit);
  EXPECT_EQ(MoetFout(uit.error()).Status, 0);
  EXPECT_TRUE(uit.error().Is(kern::FoutGeannuleerd()));
}

TEST_F(Verbinding, AlGeannuleerdVerstuurtNiets) {
  auto [c, stop] = kern::MetAnnuleren(ctx);
  stop();
  kern::Fout f = client.MeldStand(c, 1, "bezig", "");
  ASSERT_TRUE(f);
  EXPECT_EQ(MoetFout(f).Status, 0);
  EXPECT_TRUE(f.Is(kern::FoutGeannuleerd()));
  EXPECT_TRUE(winkel.Verzoeken().empty());
}

TEST_F(Verbinding, DeadlineBeeindigtEenStilstaandeOverdracht) {
  // First a server that does not answer, then one that stops halfway.
  winkel.Antwoord([this](const httplib::Request&, httplib::Response& res) {
    winkel.Slaap(30s);
    res.set_content("{}", "application/json");
  });
  auto begin = kern::Klok::now();
  auto [c, stop] = kern::MetLimiet(ctx, 300ms);
  kern::Fout f = client.MeldStand(c, 1, "bezig", "");
  EXPECT_LT(kern::Klok::now() - begin, 10s);
  ASSERT_TRUE(f);
  EXPECT_EQ(MoetFout(f).Status, 0);
  // An expired limit has its own cause, apart from a cancellation, so callers can tell the two
  // apart.
  EXPECT_TRUE(f.Is(kern::FoutVerlopen())) << f.Tekst();

  winkel.Antwoord([this](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(1000, "application/pdf", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("%PDF-", 5);
      winkel.Slaap(30s);
      return false;
    });
  });
  auto [c2, stop2] = kern::MetLimiet(ctx, 300ms);
  auto i = client.Inhoud(c2, 1, kMaxInhoud);
  ASSERT_FALSE(i);
  EXPECT_EQ(MoetFout(i.error()).Status, 0);
  EXPECT_TRUE(i.error().Is(kern::FoutVerlopen())) << i.error().Tekst();
}

TEST_F(Verbinding, EenVerbindingVoorOpeenvolgendeVerzoeken) {
  // A mix of answers: JSON, raw content, an error. One body serves Opdrachten, Downloads and
  // Loskoppelen, as the readers pass over fields they do not look for.
  winkel.Antwoord([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.ends_with("/inhoud")) {
      res.set_content("%PDF-1.4", "application/pdf");
    } else if (req.path.ends_with("/stand")) {
      res.status = 409;
      res.set_content(R"({"fout":{"code":"al_klaar"}})", "application/json");
    } else {
      res.set_content(R"({"opdrachten":[],"downloads":"x"})", "application/json");
    }
  });
  EXPECT_TRUE(client.Opdrachten(ctx, 0));
  EXPECT_TRUE(client.Inhoud(ctx, 1, kMaxInhoud));
  EXPECT_TRUE(MoetFout(client.MeldStand(ctx, 1, "geprint", "")).AlKlaar());
  EXPECT_TRUE(client.Downloads(ctx));
  EXPECT_FALSE(client.Loskoppelen(ctx));
  auto v = winkel.Verzoeken();
  ASSERT_EQ(v.size(), 5u);
  // Guards the comparison below, which would also hold if the port were 0 throughout.
  EXPECT_GT(v[0].poort, 0);
  // The port on the client's side changes with the connection, so equal ports mean that one
  // connection carried the five requests, the 409 included.
  for (const auto& o : v) EXPECT_EQ(o.poort, v[0].poort) << o.doel;
}

TEST_F(Verbinding, GelijktijdigGebruik) {
  winkel.Antwoord([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.ends_with("/inhoud")) {
      // Echoes the path, so an answer that ended up with the wrong task would show.
      res.set_content(req.path, "application/octet-stream");
    } else {
      res.set_content(R"({"id":5})", "application/json");
    }
  });
  std::atomic<int> goed{0};
  {
    kern::Taken taken;
    for (int t = 0; t < 6; ++t) {
      taken.Start([&, t] {
        for (int i = 0; i < 15; ++i) {
          // The numbers do not overlap: task 0 asks 0 to 14, task 5 asks 500 to 514.
          auto inhoud = client.Inhoud(ctx, t * 100 + i, 1000);
          auto n = client.Opnieuw(ctx, t);
          if (inhoud && *inhoud == "/api/v1/kavelo/opdrachten/" + std::to_string(t * 100 + i) + "/inhoud" && n &&
              *n == 5) {
            ++goed;
          }
        }
      });
    }
  }
  // One count per round with both answers right, 90 in total over 180 requests.
  EXPECT_EQ(goed.load(), 6 * 15);
}

// A test authority: a self-signed certificate for 127.0.0.1.
class TlsMap {
 public:
  // Needs the openssl program. The certificate is self-signed, so the same file serves as the
  // server's certificate and as the authority in caBestand. curl matches an IP address against the
  // subjectAltName, hence the extra entry.
  TlsMap() {
    kern::Afloop a = kern::Voer(
        kern::Context::Achtergrond(),
        kern::Aanroep{.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", Sleutel(), "-out", Certificaat(), "-days", "2", "-subj",
                               "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                      .samen = true});
    EXPECT_FALSE(a.fout) << a.uit;
  }
  std::string Certificaat() const { return pad_ + "/cert.pem"; }
  std::string Sleutel() const { return pad_ + "/key.pem"; }

 private:
  proefhulp::TijdelijkeMap map_{"motor-tls"};
  std::string pad_ = map_.Pad();
};

TEST(Tls, DeWinkelWordtGecontroleerd) {
  TlsMap tls;
  Testwinkel winkel(tls.Certificaat(), tls.Sleutel());
  winkel.Antwoord(200, R"({"downloads":"https://x/"})");
  kern::Context ctx = kern::Context::Achtergrond();

  Client vertrouwd(
      winkel.Adres(), [] { return std::string("kv_x"); }, Opties{.caBestand = tls.Certificaat()});
  auto d = vertrouwd.Downloads(ctx);
  ASSERT_TRUE(d) << d.error().Tekst();
  EXPECT_EQ(*d, "https://x/");

  // The system's authorities do not know the test authority.
  Client onbekend(winkel.Adres(), [] { return std::string("kv_x"); });
  d = onbekend.Downloads(ctx);
  ASSERT_FALSE(d);
  EXPECT_EQ(MoetFout(d.error()).Status, 0);

  // The certificate is for 127.0.0.1, not for this name.
  Client verkeerdeNaam(
      winkel.Adres("localhost"), [] { return std::string("kv_x"); }, Opties{.caBestand = tls.Certificaat()});
  d = verkeerdeNaam.Downloads(ctx);
  ASSERT_FALSE(d);
  EXPECT_EQ(MoetFout(d.error()).Status, 0);
  // The two refused clients broke off during the handshake, so their requests were not sent; the
  // one that did arrive is from vertrouwd.
  EXPECT_EQ(winkel.Verzoeken().size(), 1u);
}

}  // namespace
}  // namespace kavelo::motor
