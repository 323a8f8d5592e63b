// The HTTP of IPP against a real HTTP server on 127.0.0.1: what is posted,
// HTTP and IPP errors, answers that are cut short, malformed or too large,
// unreachable servers, the context, and the idle connections.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "ipp/ipp.h"
#include "kern/taken.h"

namespace kavelo::ipp {
namespace {

using namespace std::chrono_literals;

// An HTTP server that answers every POST with what the test sets, and
// remembers the requests and the client ports (one per connection).
class Server {
 public:
  using Script = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Binding picks the free port before the thread starts, so poort_ is set once and can be read
  // afterwards without the lock. The constructor returns only once the server runs, so the stop in
  // the destructor always meets a running server.
  Server() {
    // With 1000 requests per connection and 60 seconds of rest allowed, the server does not close
    // a connection within a test. A closed or new connection is then the doing of the client.
    server_.set_keep_alive_max_count(1000);
    server_.set_keep_alive_timeout(60);
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Script s;
      {
        // The script is copied under the lock but run outside it. A script may wait, and one that
        // held mu_ would keep other requests from entering and block Verzoeken and Verbindingen.
        std::lock_guard l(mu_);
        verzoeken_.push_back(req);
        poorten_.insert(req.remote_port);
        s = script_;
      }
      s(req, res);
    });
    poort_ = server_.bind_to_any_port("127.0.0.1");
    draad_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // The thread must be joined before draad_ is destroyed, because destroying a joinable
  // std::thread ends the program; stop makes listen_after_bind return.
  ~Server() {
    server_.stop();
    draad_.join();
  }
  std::string Adres(std::string_view pad = "/ipp/print") const {
    return "ipp://127.0.0.1:" + std::to_string(poort_) + std::string(pad);
  }
  // Takes effect from the next request on; a request already being answered keeps the copy it
  // took.
  void Antwoord(Script s) {
    std::lock_guard l(mu_);
    script_ = std::move(s);
  }
  void Antwoord(int status, std::string lichaam) {
    // Status and body are captured by value, since the script runs later on a server thread, when
    // the arguments are gone.
    Antwoord([status, lichaam](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(lichaam, "application/ipp");
    });
  }
  std::vector<httplib::Request> Verzoeken() const {
    std::lock_guard l(mu_);
    return verzoeken_;
  }
  // Requests over one connection share a client port and count once. Closed connections stay in
  // the set, so the number only grows.
  std::size_t Verbindingen() const {
    std::lock_guard l(mu_);
    return poorten_.size();
  }

 private:
  httplib::Server server_;
  int poort_ = 0;
  std::thread draad_;
  mutable std::mutex mu_;
  // The start value matters: calling an empty std::function would throw in the handler.
  Script script_ = [](const httplib::Request&, httplib::Response& res) { res.status = 200; };
  std::vector<httplib::Request> verzoeken_;
  std::set<int> poorten_;
};

std::string AntwoordBytes(std::uint16_t status, std::string melding = "") {
  // Code holds the operation in a request and the status in an answer, so a request with its code
  // overwritten serves as an answer.
  Bericht b = Verzoek(0);
  b.Code = status;
  if (!melding.empty())
    b.Voeg(Tag::Operatie, Attribuut{"status-message", {Waarde{.Soort = Tag::Tekst, .Tekst = melding}}});
  b.Voeg(Tag::Job, Geheel("job-id", 12));
  b.Voeg(Tag::Job, Trefwoord("job-state-reasons", "job-completed-successfully"));
  return *Codeer(b);
}

Bericht PrintJob(const std::string& adres) {
  Bericht v = Verzoek(kPrintJob);
  v.Voeg(Tag::Operatie, Uri("printer-uri", adres));
  v.Voeg(Tag::Operatie, Naam("requesting-user-name", "kavelo"));
  v.Voeg(Tag::Operatie, Mime("document-format", "application/pdf"));
  return v;
}

class KlantTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so klant goes before the server it has connections to.
  Server server;
  Klant klant{Klant::Opties{.Sockets = {"/bestaat/niet.sock"}}};
  kern::Context ctx = kern::Context::Achtergrond();
};

TEST_F(KlantTest, PostBerichtEnDocument) {
  server.Antwoord(200, AntwoordBytes(0));
  const std::string document = "%PDF-1.4\n" + std::string(100000, 'x');
  auto a = klant.Vraag(ctx, server.Adres(), PrintJob(server.Adres()), document);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(Getal(a->Eerste(Tag::Job), "job-id"), 12);

  const auto verzoeken = server.Verzoeken();
  ASSERT_EQ(verzoeken.size(), 1u);
  EXPECT_EQ(verzoeken[0].path, "/ipp/print");
  EXPECT_EQ(verzoeken[0].get_header_value("Content-Type"), "application/ipp");
  // The body still has the document behind the message, so Decodeer has to stop at the end of the
  // attributes and leave the rest alone.
  auto bericht = Decodeer(verzoeken[0].body);
  ASSERT_TRUE(bericht) << bericht.error();
  EXPECT_EQ(bericht->Code, kPrintJob);
  EXPECT_EQ(Tekst(bericht->Eerste(Tag::Operatie), "printer-uri"), server.Adres());
  // Comparing bytes works only because building the same request twice gives the same message; a
  // request number that counted up would break this.
  auto bytes = Codeer(PrintJob(server.Adres()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(verzoeken[0].body, *bytes + document) << "het bericht, dan het document";
}

TEST_F(KlantTest, BerichtZonderOfMetLeegDocument) {
  // No document, and an empty one: the body is the message alone.
  auto bytes = Codeer(Verzoek(kGetPrinterAttributes));
  ASSERT_TRUE(bytes);
  for (std::optional<std::string_view> document :
       {std::optional<std::string_view>(), std::optional(std::string_view())}) {
    server.Antwoord(200, AntwoordBytes(0));
    auto a = klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes), document);
    ASSERT_TRUE(a) << a.error();
  }
  // Both requests are compared with the one message encoded above, so neither form of "no
  // document" may add a byte.
  const auto verzoeken = server.Verzoeken();
  ASSERT_EQ(verzoeken.size(), 2u);
  for (const auto& v : verzoeken) EXPECT_EQ(v.body, *bytes);
}

TEST_F(KlantTest, HTTPEnIPPFouten) {
  server.Antwoord(404, "weg");
  auto a = klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes));
  ASSERT_FALSE(a);
  // Als looks for an error of the given type and gives null when there is none, hence the check
  // before h is used.
  const HTTPFout* h = a.error().Als<HTTPFout>();
  ASSERT_NE(h, nullptr) << a.error();
  EXPECT_EQ(h->Adres, server.Adres()) << "het adres zoals gegeven";
  EXPECT_EQ(a.error().Tekst(), server.Adres() + " antwoordt 404 Not Found");

  // The HTTP status is 200 here, so the error must come from the status inside the IPP message.
  // 0x0406 becomes "client-error-not-found", and the spaces around the status-message are trimmed.
  server.Antwoord(200, AntwoordBytes(0x0406, " The printer or class does not exist. "));
  a = klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes));
  ASSERT_FALSE(a);
  const Fout* f = a.error().Als<Fout>();
  ASSERT_NE(f, nullptr) << a.error();
  EXPECT_EQ(f->Status, 0x0406);
  EXPECT_EQ(a.error().Tekst(), "client-error-not-found: The printer or class does not exist.");

  // Every status below 0x0100 is a success.
  server.Antwoord(200, AntwoordBytes(0x0002));
  EXPECT_TRUE(klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes)));
}

TEST_F(KlantTest, AntwoordenDieNietKloppen) {
  // The cases capture this string by reference; they run only while the test body does. Cutting
  // off its last three bytes gives a message that starts well and stops too early.
  const std::string goed = AntwoordBytes(0);
  struct Geval {
    const char* naam;
    std::function<void(httplib::Response&)> zet;
    // The tail of the expected error text, after the part that names the address.
    const char* oorzaak;
  } gevallen[] = {
      {"leeg", [](httplib::Response& r) { r.set_content("", "application/ipp"); }, "het bericht houdt te vroeg op"},
      {"afgebroken", [&](httplib::Response& r) { r.set_content(goed.substr(0, goed.size() - 3), "application/ipp"); },
       "het bericht houdt te vroeg op"},
      {"html", [](httplib::Response& r) { r.set_content("<html><body>hallo daar</body></html>", "text/html"); },
       "het bericht is geen ipp"},
      {"te groot",
       [](httplib::Response& r) {
         // One byte over the bound: 8388609 bytes. The provider sends 128 pieces of 65536 bytes,
         // and then min leaves a last piece of 1 byte.
         constexpr std::size_t n = (8u << 20) + 1;
         r.set_content_provider(n, "application/ipp", [](std::size_t van, std::size_t, httplib::DataSink& sink) {
           static const std::string stuk(64 << 10, '\x01');
           return sink.write(stuk.data(), std::min(n - van, stuk.size()));
         });
       },
       "het antwoord is groter dan 8 MiB"},
  };
  for (const Geval& g : gevallen) {
    server.Antwoord([&](const httplib::Request&, httplib::Response& r) {
      r.status = 200;
      g.zet(r);
    });
    auto a = klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes));
    ASSERT_FALSE(a) << g.naam;
    EXPECT_EQ(a.error().Tekst(), "het antwoord van " + server.Adres() + " klopt niet: " + g.oorzaak) << g.naam;
    // Callers tell an answer they cannot read from one that never came.
    EXPECT_NE(a.error().Als<Onleesbaar>(), nullptr) << g.naam;
    EXPECT_EQ(a.error().Als<Onbeantwoord>(), nullptr) << g.naam;
  }
  // Just under the bound is read (and then judged on its content).
  server.Antwoord([&](const httplib::Request&, httplib::Response& r) {
    r.status = 200;
    // The padding makes the body exactly 8388608 bytes, which must still pass, while one byte more
    // fails above. The z's follow a complete message, so they do not spoil the decoding.
    r.set_content(goed + std::string((8u << 20) - goed.size(), 'z'), "application/ipp");
  });
  EXPECT_TRUE(klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes)));
}

TEST_F(KlantTest, OnbereikbaarIsNietVerbonden) {
  // A port that was just free: nothing listens there.
  std::string adres;
  {
    // At the end of the block the server stops and its port is closed; only the copied address is
    // left.
    Server weg;
    adres = weg.Adres();
  }
  auto a = klant.Vraag(ctx, adres, Verzoek(kGetPrinterAttributes));
  ASSERT_FALSE(a);
  ASSERT_NE(a.error().Als<NietVerbonden>(), nullptr) << a.error();
  EXPECT_NE(a.error().Tekst().find("connect: connection refused"), std::string::npos) << a.error();

  // The top-level domain .invalid is reserved and never resolves, so this covers a failed name
  // lookup, which must count as not connected too.
  auto b = klant.Vraag(ctx, "ipp://kavelo-bestaat-niet.invalid/", Verzoek(kGetPrinterAttributes));
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().Als<NietVerbonden>(), nullptr) << b.error();

  // A refused HTTP answer is no connect failure.
  server.Antwoord(500, "");
  auto c = klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Als<NietVerbonden>(), nullptr);

  auto d = klant.Vraag(ctx, "socket://127.0.0.1:9100", Verzoek(kGetPrinterAttributes));
  ASSERT_FALSE(d);
  // The scheme is refused before anything else is asked of the address, and the text quotes the
  // address as given.
  EXPECT_EQ(d.error().Tekst(), "\"socket://127.0.0.1:9100\" is geen ipp-adres");
}

TEST_F(KlantTest, ContextBreektAf) {
  std::atomic<bool> klaar{false};
  server.Antwoord([&](const httplib::Request&, httplib::Response& r) {
    // Holds the answer for at most 500 times 10 ms, 5 seconds, far past both the limit and the
    // cancelling below. Setting klaar ends the wait early, so that stopping the server does not
    // take that long.
    for (int i = 0; i < 500 && !klaar; ++i) std::this_thread::sleep_for(10ms);
    r.status = 200;
  });
  {
    auto [c, stop] = kern::MetLimiet(ctx, 200ms);
    const auto begin = kern::Klok::now();
    auto a = klant.Vraag(c, server.Adres(), Verzoek(kGetPrinterAttributes));
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().Is(kern::FoutVerlopen())) << a.error();
    EXPECT_EQ(a.error().Als<NietVerbonden>(), nullptr) << "verbonden was hij wel";
    // Two seconds lies between the 200 ms limit and the 5 second answer, so passing shows that the
    // context ended the call and not the server.
    EXPECT_LT(kern::Klok::now() - begin, 2s);
  }
  {
    auto [c, stop] = kern::MetAnnuleren(ctx);
    kern::Taken t;
    // The task gets its own copy of stop. Its 100 ms sleep lets Vraag get under way first, so the
    // cancelling meets a request that is waiting for its answer.
    t.Start([&, stop = stop] {
      std::this_thread::sleep_for(100ms);
      stop();
    });
    auto a = klant.Vraag(c, server.Adres(), Verzoek(kGetPrinterAttributes));
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().Is(kern::FoutGeannuleerd())) << a.error();
  }
  klaar = true;
}

TEST(KlantVerbindingen, TweeVrijPerHostEnSluitenNaRust) {
  Server server;
  Server ander;
  // The short idle time lets the test see connections expire, but the steps up to the count of
  // three idle ones must fit within these 400 ms.
  Klant klant{Klant::Opties{.Sockets = {"/bestaat/niet.sock"}, .MaxVrij = 400ms}};
  const kern::Context ctx = kern::Context::Achtergrond();
  std::atomic<int> bezig{0};
  server.Antwoord([&](const httplib::Request&, httplib::Response& r) {
    // The counter is never reset: once three requests have been in, later ones pass the wait at
    // once. Without the wait a quick request could hand its connection to the next, and fewer than
    // three would be opened.
    ++bezig;
    // Hold each answer until three requests are in: three connections.
    for (int i = 0; i < 200 && bezig < 3; ++i) std::this_thread::sleep_for(5ms);
    r.status = 200;
    r.set_content(AntwoordBytes(0), "application/ipp");
  });
  {
    // The counts after this block rely on t waiting for its tasks when it goes out of scope.
    kern::Taken t;
    for (int i = 0; i < 3; ++i) {
      t.Start([&] { EXPECT_TRUE(klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes))); });
    }
  }
  EXPECT_EQ(server.Verbindingen(), 3u);
  // Three connections come free, two are kept and the third is closed.
  EXPECT_EQ(klant.Vrij(), 2u) << "hoogstens twee vrije verbindingen per host";

  // The next requests reuse the idle connections.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes)));
  EXPECT_EQ(server.Verbindingen(), 3u);

  // Another host has idle connections of its own.
  ander.Antwoord(200, AntwoordBytes(0));
  ASSERT_TRUE(klant.Vraag(ctx, ander.Adres(), Verzoek(kGetPrinterAttributes)));
  EXPECT_EQ(klant.Vrij(), 3u);

  // After the idle time they are closed, and a new request connects anew.
  const auto tot = kern::Klok::now() + 5s;
  while (klant.Vrij() > 0 && kern::Klok::now() < tot) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(klant.Vrij(), 0u);
  ASSERT_TRUE(klant.Vraag(ctx, server.Adres(), Verzoek(kGetPrinterAttributes)));
  // The three earlier connections are still counted, and the new one makes four.
  EXPECT_EQ(server.Verbindingen(), 4u);
}

}  // namespace
}  // namespace kavelo::ipp
