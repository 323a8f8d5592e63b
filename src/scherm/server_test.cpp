// The road of a request: host, token, headers, redirect, state, files and
// methods, over real HTTP on 127.0.0.1.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/wacht.h"
#include "scherm/bestanden.h"
#include "scherm/binnen.h"
#include "scherm/opstelling_test.h"

namespace kavelo::scherm {
namespace {

constexpr const char* kCSP =
    "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; font-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

void VerwachtVeiligheid(const httplib::Response& r, bool aanwezig, const std::string& waar) {
  const std::pair<const char*, const char*> koppen[] = {
      {"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}, {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},   {"Content-Security-Policy", kCSP},
  };
  for (const auto& [naam, waarde] : koppen) {
    if (aanwezig) {
      EXPECT_EQ(r.get_header_value(naam), waarde) << waar << ": " << naam;
    } else {
      EXPECT_FALSE(r.has_header(naam)) << waar << ": " << naam;
    }
  }
}

using ServerTest = Opstelling;

TEST_F(ServerTest, VerkeerdeHostKrijgt403VoordatHetTekenTelt) {
  const std::string anderePoort = std::to_string(poort == 65535 ? poort - 1 : poort + 1);
  const std::string p = std::to_string(poort);
  const std::vector<std::string> hosts{
      "127.0.0.1:" + anderePoort, "192.168.1.20:" + p, "kwaad.example:" + p, "127.0.0.1", "localhost", "[::1]:" + p,
      "127.0.0.1:" + p + ".evil"};
  for (const std::string& host : hosts) {
    for (const std::string& pad : {Basis(), std::string("/t/fout/"), std::string("/")}) {
      auto r = Get(pad, {{"Host", host}});
      ASSERT_TRUE(r) << host;
      EXPECT_EQ(r->status, 403) << host << pad;
      EXPECT_EQ(r->body, "niet voor dit adres\n") << host << pad;
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
      VerwachtVeiligheid(*r, false, host);
    }
  }
  // The two names of this computer with our port pass.
  for (const std::string& host : {Host(), "localhost:" + std::to_string(poort)}) {
    auto r = Get(Basis(), {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host;
  }
}

TEST_F(ServerTest, HetTekenMoetPreciesKloppen) {
  std::string eenAnders = kTeken;
  eenAnders[20] = eenAnders[20] == 'a' ? 'b' : 'a';
  const std::string gevallen[] = {
      "/t/" + eenAnders + "/",
      "/t/" + kTeken.substr(0, kTeken.size() - 1) + "/",
      "/t/" + kTeken + "x/",
      "/t/x" + kTeken + "/",
      "/t//" + kTeken + "/",
      "/" + kTeken + "/",
      "/t/" + kTeken.substr(1),
      "/t/",
      "/",
      "/index.html",
      "/T/" + kTeken + "/",
  };
  for (const std::string& pad : gevallen) {
    auto r = Get(pad);
    ASSERT_TRUE(r) << pad;
    EXPECT_EQ(r->status, 404) << pad;
    EXPECT_EQ(r->body, "404 page not found\n") << pad;
    EXPECT_EQ(r->body.find(kTeken), std::string::npos) << pad;
    VerwachtVeiligheid(*r, false, pad);
  }
  // POST and other methods with a wrong token: the same answer.
  auto k = Klant();
  auto r = k->Post("/t/" + eenAnders + "/api/zoek", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  r = k->Delete("/t/" + eenAnders + "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_TRUE(bron.Oproepen().empty());
}

TEST_F(ServerTest, ZonderSlotstreepEenOmleiding) {
  auto r = Get("/t/" + kTeken);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), Basis());
  VerwachtVeiligheid(*r, true, "omleiding");
}

TEST_F(ServerTest, DeBestandenMetHunSoort) {
  const std::pair<std::string, std::string> gevallen[] = {
      {"", "text/html; charset=utf-8"},       {"index.html", "text/html; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"}, {"app.js", "text/javascript; charset=utf-8"},
      {"inter.woff2", "font/woff2"},          {"teken.png", "image/png"},
      {"favicon.ico", "image/x-icon"},
  };
  for (const auto& [naam, soort] : gevallen) {
    auto r = Get(Basis() + naam);
    ASSERT_TRUE(r) << naam;
    EXPECT_EQ(r->status, 200) << naam;
    EXPECT_EQ(r->get_header_value("Content-Type"), soort) << naam;
    EXPECT_EQ(r->body, *WebBestand(naam.empty() ? "index.html" : naam)) << naam;
    VerwachtVeiligheid(*r, true, naam);
  }
  // The build really put the typeface and the mark in.
  EXPECT_EQ(WebBestand("inter.woff2")->substr(0, 4), "wOF2");
  EXPECT_EQ(WebBestand("teken.png")->substr(1, 3), "PNG");
  // An icon file of one image, the mark as it is: 96 by 96, its size, at 22.
  const std::string_view merk = *WebBestand("teken.png");
  const std::string_view ico = *WebBestand("favicon.ico");
  ASSERT_EQ(ico.size(), 22 + merk.size());
  EXPECT_EQ(ico.substr(0, 8), std::string_view("\0\0\1\0\1\0\x60\x60", 8));
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(ico[i])); };
  EXPECT_EQ(byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24, merk.size());
  EXPECT_EQ(byte(18), 22u);
  EXPECT_EQ(ico.substr(22), merk);
  EXPECT_EQ(WebBestand("app.js")->find("const ICONEN = {};"), std::string::npos);
  EXPECT_NE(WebBestand("app.js")->find("\"printer\":[["), std::string::npos);
}

TEST_F(ServerTest, PuntPuntBlijftInDeMap) {
  const std::pair<std::string, int> gevallen[] = {
      {"x/../app.css", 200},
      {"%2e%2e/%2e%2e/app.css", 200},
      {"./app.css", 200},
      {"a/b/../../app.css", 200},
      {"../../../../etc/passwd", 404},
      {"%2e%2e/%2e%2e/%2e%2e/etc/passwd", 404},
      {"..%2f..%2f..%2fetc%2fpasswd", 404},
      {"web/app.css", 404},
      {"bestaat-niet.js", 404},
      {"api/", 404},
      {"api/iets", 404},
      {"..", 404},
  };
  for (const auto& [pad, status] : gevallen) {
    auto r = Get(Basis() + pad);
    ASSERT_TRUE(r) << pad;
    EXPECT_EQ(r->status, status) << pad;
    if (status == 404) {
      EXPECT_EQ(r->body, "niet gevonden\n") << pad;
    } else {
      EXPECT_EQ(r->body, *WebBestand("app.css")) << pad;
    }
  }
  EXPECT_EQ(Schoon("a/../../b"), "b");
  EXPECT_EQ(Schoon("/a//b/./c/"), "a/b/c");
  EXPECT_EQ(Schoon(".."), "");
}

TEST_F(ServerTest, StandIsDeToestandAlsJson) {
  dienst::Toestand t;
  t.Versie = "1.6.0";
  t.Printers = {dienst::PrinterRegel{.Sleutel = "cups:Zebra", .Naam = "<img src=x onerror=alert(1)> & co"}};
  bron.ZetToestand(t);
  auto r = Get(Basis() + "api/stand");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r->body, kern::SchrijfJson(dienst::NaarJson(t)) + "\n");
  // Written as is, not as \u003c: the page escapes, not the encoder.
  EXPECT_NE(r->body.find("<img src=x onerror=alert(1)> & co"), std::string::npos);
  VerwachtVeiligheid(*r, true, "stand");
}

// A job's preview, by its key, with the headers of every answer; a key
// without one, a damaged one (the Bron refuses it), a path in the key or
// in the address, and no key or two: the answer of a missing file.
TEST_F(ServerTest, VoorbeeldOpDeSleutelVanDeOpdracht) {
  const std::string sleutel = "http://127.0.0.1:8787#3#2026-12-01T09:00:00Z#17";
  const std::string png("\x89PNG\r\n\x1a\n-het-label-", 19);
  bron.ZetVoorbeeld(sleutel, png);
  auto r = Get(Basis() + "api/voorbeeld?sleutel=" + httplib::detail::encode_query_param(sleutel));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(r->body, png);
  VerwachtVeiligheid(*r, true, "voorbeeld");

  const std::string geen[] = {
      "api/voorbeeld?sleutel=" + httplib::detail::encode_query_param(sleutel + "0"),
      "api/voorbeeld?sleutel=..%2F..%2F..%2Fetc%2Fpasswd",
      "api/voorbeeld?sleutel=%2Fetc%2Fpasswd",
      "api/voorbeeld",
      "api/voorbeeld?sleutel=",
      "api/voorbeeld?sleutel=" + httplib::detail::encode_query_param(sleutel) + "&sleutel=x",
      "api/voorbeeld/../../../../etc/passwd",
      "api/voorbeeld/" + httplib::detail::encode_query_param(sleutel),
  };
  for (const std::string& pad : geen) {
    auto a = Get(Basis() + pad);
    ASSERT_TRUE(a) << pad;
    EXPECT_EQ(a->status, 404) << pad;
    EXPECT_EQ(a->body, "niet gevonden\n") << pad;
    EXPECT_EQ(a->body.find("root:"), std::string::npos) << pad;
  }
  // The Bron was asked for keys only, as they came.
  std::vector<std::string> gevraagd;
  for (const std::string& o : bron.Oproepen())
    if (o.starts_with("Voorbeeld(")) gevraagd.push_back(o);
  EXPECT_EQ(gevraagd,
            (std::vector<std::string>{"Voorbeeld(" + sleutel + ")", "Voorbeeld(" + sleutel + "0)",
                                      "Voorbeeld(../../../etc/passwd)", "Voorbeeld(/etc/passwd)", "Voorbeeld()"}));
  // Without the token: nothing.
  auto zonder = Get("/t/fout/api/voorbeeld?sleutel=" + httplib::detail::encode_query_param(sleutel));
  ASSERT_TRUE(zonder);
  EXPECT_EQ(zonder->status, 404);
  EXPECT_NE(zonder->body, png);
}

TEST_F(ServerTest, AndereMethodenKunnenNiet) {
  auto k = Klant();
  auto r = k->Put(Basis() + "api/zoek", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->body, "kan niet\n");
  VerwachtVeiligheid(*r, true, "PUT");
  r = k->Delete(Basis());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  r = k->Options(Basis());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  // A POST outside "api/" is no command.
  r = k->Post(Basis() + "index.html", {{"Origin", Herkomst()}}, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->body, "kan niet\n");
  EXPECT_TRUE(bron.Oproepen().empty());
}

// Sends bytes on one connection and reads until the server closes it (or
// the wait ends); everything it answered.
std::string RauwGesprek(int poort, const std::string& bytes) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(poort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return "geen verbinding";
  }
  timeval wacht{.tv_sec = 3, .tv_usec = 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wacht, sizeof wacht);
  ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string uit;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) uit.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  return uit;
}

// A request whose body the server did not read must not leave that body to
// be read as the next request on the connection: a page of another site
// could put a whole command in it, with the headers of this page.
TEST_F(ServerTest, EenOngelezenLichaamWordtGeenTweedeVerzoek) {
  const std::string binnen = "POST " + Basis() + "api/pauze HTTP/1.1\r\nHost: " + Host() +
                             "\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"aan\":true}";
  auto buiten = [&](const std::string& regel, const std::string& host, const std::string& koppen) {
    return regel + " HTTP/1.1\r\nHost: " + host + "\r\n" + koppen + "Content-Length: " + std::to_string(binnen.size()) +
           "\r\n\r\n" + binnen;
  };
  const std::string vreemd = "Origin: http://127.0.0.1:1\r\nContent-Type: text/plain\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::pair<std::string, std::string> gevallen[] = {
      {buiten("POST " + Basis() + "api/zoek", Host(), vreemd), "HTTP/1.1 403"},
      {buiten("POST " + Basis() + "api/zoek", Host(), "Sec-Fetch-Site: same-site\r\n" + json), "HTTP/1.1 403"},
      {buiten("POST /t/fout/api/zoek", Host(), json), "HTTP/1.1 404"},
      {buiten("POST " + Basis() + "api/zoek", "kwaad.example:" + std::to_string(poort), json), "HTTP/1.1 403"},
      {buiten("POST " + Basis() + "app.css", Host(), json), "HTTP/1.1 405"},
      {buiten("POST /t/" + kTeken, Host(), json), "HTTP/1.1 302"},
      {buiten("GET " + Basis() + "api/stand", Host(), ""), "HTTP/1.1 200"},
      {buiten("PUT " + Basis() + "api/pauze", Host(), json), "HTTP/1.1 405"},
      {buiten("POST " + Basis() + "api/zoek", Host(), "Transfer-Encoding: chunked\r\n" + json), "HTTP/1.1"},
  };
  for (const auto& [verzoek, antwoord] : gevallen) {
    const std::string uit = RauwGesprek(poort, verzoek);
    const std::string regel = verzoek.substr(0, verzoek.find('\r'));
    EXPECT_EQ(uit.rfind(antwoord, 0), 0u) << regel << "\n" << uit;
    EXPECT_EQ(uit.find("HTTP/1.1", 8), std::string::npos) << regel << ": a second answer\n" << uit;
  }
  for (const std::string& o : bron.Oproepen()) EXPECT_EQ(o.find("Pauzeer"), std::string::npos) << o;

  // A command whose body was read keeps its connection for the next request.
  const std::string twee = "POST " + Basis() + "api/zoek HTTP/1.1\r\nHost: " + Host() + "\r\n" + json +
                           "Content-Length: 2\r\n\r\n{}GET " + Basis() + "api/stand HTTP/1.1\r\nHost: " + Host() +
                           "\r\nConnection: close\r\n\r\n";
  const std::string uit = RauwGesprek(poort, twee);
  EXPECT_EQ(uit.rfind("HTTP/1.1 200", 0), 0u) << uit;
  EXPECT_NE(uit.find("HTTP/1.1 200", 8), std::string::npos) << uit;
}

TEST_F(ServerTest, StilleVerbindingenHoudenDePaginaNietBuiten) {
  // Anyone on this computer can open connections and send nothing, no
  // token needed; more of them than threads must not shut out the page.
  std::vector<int> stil;
  for (std::size_t i = 0; i < kDraden + 4; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(poort));
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    stil.push_back(s);
    // The library listens with a short backlog: a burst would wait for
    // the kernel's retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Accepted and queued in the order they came: the request below waits
  // behind all of them.
  auto r = Get(Basis() + "api/stand");
  for (int s : stil) ::close(s);
  ASSERT_TRUE(r) << "no answer beside " << stil.size() << " silent connections";
  EXPECT_EQ(r->status, 200);
}

// A connection to the server on 127.0.0.1; -1 when it cannot be made.
int verbind(int poort) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(poort));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Whether the server has closed this connection (or cut it).
bool dicht(int s) {
  pollfd p{s, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char c;
  return ::recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Local processes without the token that send a request's head one byte
// every 1.5 s, on many connections at once, each opened again as soon as
// the server cuts it: anyone on this computer can do this.
class TrageKoppen {
 public:
  TrageKoppen(int poort, std::size_t aantal) : poort_(poort), socks_(aantal, -1) {
    for (int& s : socks_) {
      s = verbind(poort_);
      if (s >= 0) stuur(s, 0);
      // The library listens with a short backlog: a burst would wait for
      // the kernel's retries.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    taken_.Start([this] {
      for (std::size_t tik = 1; !klaar_.load(); ++tik) {
        {
          std::lock_guard vast(mu_);
          for (int& s : socks_) {
            if (s >= 0 && !dicht(s)) {
              stuur(s, tik);
              continue;
            }
            if (s >= 0) ::close(s);
            s = verbind(poort_);
            if (s >= 0) stuur(s, 0);
          }
        }
        std::unique_lock wacht(wmu_);
        wek_.wait_for(wacht, std::chrono::milliseconds(1500), [&] { return klaar_.load(); });
      }
    });
  }
  ~TrageKoppen() {
    klaar_ = true;
    wek_.notify_all();
    taken_.Wacht();
    for (int s : socks_)
      if (s >= 0) ::close(s);
  }
  // The slow connections the server has not closed.
  std::size_t Open() {
    std::lock_guard vast(mu_);
    return static_cast<std::size_t>(
        std::count_if(socks_.begin(), socks_.end(), [](int s) { return s >= 0 && !dicht(s); }));
  }

 private:
  // One more byte of a head that never ends.
  static void stuur(int s, std::size_t i) {
    static const std::string kKop = "GET /t/zonder-teken/api/stand HTTP/1.1\r\nX-Traag: ";
    const char c = i < kKop.size() ? kKop[i] : 'a';
    [[maybe_unused]] ssize_t n = ::send(s, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  const int poort_;
  std::mutex mu_;
  std::vector<int> socks_;  // guarded by mu_
  std::mutex wmu_;
  std::condition_variable wek_;
  std::atomic<bool> klaar_{false};
  kern::Taken taken_;
};

TEST_F(ServerTest, TrageKoppenZonderTekenHoudenDePaginaNietBuiten) {
  TrageKoppen traag(poort, 200);
  ASSERT_GE(traag.Open(), 190u) << "the slow connections could not be made";
  // The page's own request, with the token, while they are all at it.
  auto r = Get(Basis() + "api/stand");
  const std::size_t open = traag.Open();
  ASSERT_TRUE(r) << "no answer beside 200 slow connections (" << httplib::to_string(r.error()) << ")";
  EXPECT_EQ(r->status, 200);
  EXPECT_GE(open, 190u) << "the answer came only once the slow connections were gone";
}

// A head must be whole within 2 s of its first byte: a sender at the pace
// of a byte every 1.5 s gets two bytes in, and then its connection ends.
// (The old limit of 10 s let it send seven.)
TEST_F(ServerTest, EenKopMoetBinnenTweeSecondenHeelZijn) {
  const int s = verbind(poort);
  ASSERT_GE(s, 0);
  const std::string kop = "GET " + Basis() + "api/stand HTTP/1.1\r\nHost: " + Host() + "\r\n";
  std::size_t gestuurd = 0;
  while (gestuurd < kop.size() && !dicht(s)) {
    ASSERT_EQ(::send(s, kop.data() + gestuurd, 1, MSG_NOSIGNAL), 1);
    ++gestuurd;
    // The sender's pace, not a wait for the server.
    pollfd p{s, POLLRDHUP, 0};
    ::poll(&p, 1, 1500);
  }
  ::close(s);
  EXPECT_LE(gestuurd, 3u) << "the head was read for " << gestuurd << " bytes at 1.5 s each";
  // The page's own requests go on.
  auto r = Get(Basis() + "api/stand");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// At most kMaxWachtend connections wait for a head; one more pushes out
// the one that has waited longest, and the page is still served.
TEST_F(ServerTest, HoogstensZoveelVerbindingenWachtenOpEenKop) {
  constexpr std::size_t kMeer = 8;
  std::vector<int> stil;
  for (std::size_t i = 0; i < kMaxWachtend + kMeer; ++i) {
    const int s = verbind(poort);
    ASSERT_GE(s, 0) << i;
    stil.push_back(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto gesloten = [&] { return std::count_if(stil.begin(), stil.end(), dicht); };
  EXPECT_TRUE(proefhulp::WachtTot(std::chrono::seconds(10), [&] { return gesloten() >= static_cast<long>(kMeer); }))
      << gesloten() << " of " << stil.size() << " closed";
  auto r = Get(Basis() + "api/stand");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The ones that went are the longest waiting (the handing over runs on
  // several threads, so the first few may come in another order); the
  // newest still wait.
  // (The page's own connection may have waited there too, and pushed out
  // one more, on its way in and on its way out.)
  EXPECT_LE(gesloten(), static_cast<long>(kMeer) + 2);
  for (std::size_t i = 4 * kMeer; i < stil.size(); ++i) EXPECT_FALSE(dicht(stil[i])) << i;
  for (int s : stil) ::close(s);
}

// The queue of connections the kernel holds for the server until it takes
// them (ss tells a listening socket's bound as its Send-Q); 0 when unknown.
int WachtrijVanDeKernel(int poort) {
  kern::Aanroep op{.argv = {"ss", "-ltnH", "sport = :" + std::to_string(poort)}};
  op.limiet = std::chrono::seconds(10);
  const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  std::istringstream regel(a.uit);
  std::string staat, ontvangen;
  int rij = 0;
  regel >> staat >> ontvangen >> rij;
  return staat == "LISTEN" ? rij : 0;
}

// Anyone on this computer can open connections faster than one thread
// takes them. The library listened with a queue of 5: the kernel then
// dropped the page's own connection, which its browser tried again only a
// second later (api/stand took 1-2 s during such a storm). The queue
// holds a storm instead.
TEST_F(ServerTest, EenStormVanVerbindingenWachtInDeRijVanDeKernel) {
  const int grens = std::stoi(kern::LeesBestand("/proc/sys/net/core/somaxconn", 64).value_or("4096"));
  EXPECT_GE(WachtrijVanDeKernel(poort), std::min<int>(static_cast<int>(kAcceptRij), grens));
}

TEST(Luister, BezettePoortGeeftEenVrije) {
  // Another listener holds a port; the server must not share it.
  int bezet = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(bezet, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bezet, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(::listen(bezet, 4), 0);
  socklen_t l = sizeof(a);
  ::getsockname(bezet, reinterpret_cast<sockaddr*>(&a), &l);
  const int poort = ntohs(a.sin_port);

  NepBron bron;
  Server s(bron, kTeken, logboek::Logger(), nullptr);
  auto p = s.Luister(poort);
  ASSERT_TRUE(p) << p.error();
  EXPECT_NE(*p, poort);
  EXPECT_GT(*p, 0);
  EXPECT_EQ(s.Poort(), *p);

  // A free stored port is taken as it is.
  Server t(bron, kTeken, logboek::Logger(), nullptr);
  ::close(bezet);
  auto q = t.Luister(poort);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(*q, poort);
}

// A stored port that no socket can have (a settings file edited by hand)
// is not handed to the resolver, which reads 65536 as port 0 and 70000 as
// 4464: the server takes a free port and says which.
TEST(Luister, OnmogelijkePoortGeeftEenVrije) {
  NepBron bron;
  for (const int poort : {65536, 70000, -1}) {
    Server s(bron, kTeken, logboek::Logger(), nullptr);
    auto p = s.Luister(poort);
    ASSERT_TRUE(p) << p.error();
    EXPECT_GT(*p, 0) << poort;
    EXPECT_LE(*p, 65535) << poort;
    EXPECT_NE(*p, poort % 65536) << poort;
    EXPECT_EQ(s.Poort(), *p) << poort;
  }
}

TEST(Dien, StoptBinnenTweeSecondenOokMetOpenVerbindingen) {
  NepBron bron;
  Server s(bron, kTeken, logboek::Logger(), nullptr);
  const int poort = *s.Luister(0);
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  kern::Fout fout;
  kern::Taken taken;
  taken.Start([&, c = ctx] { fout = s.Dien(c); });

  // One idle keep-alive connection and one live stream.
  httplib::Client stil("127.0.0.1", poort);
  stil.set_keep_alive(true);
  auto r = stil.Get("/t/" + kTeken + "/app.css");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::atomic<bool> stroomKlaar{false};
  kern::Taken lezer;
  lezer.Start([&] {
    httplib::Client live("127.0.0.1", poort);
    live.set_read_timeout(std::chrono::seconds(30));
    live.Get("/t/" + kTeken + "/api/live", [](const char*, std::size_t) { return true; });
    stroomKlaar = true;
  });
  for (int i = 0; i < 200 && bron.Luisteraars() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(bron.Luisteraars(), 1);

  const auto begin = std::chrono::steady_clock::now();
  stop();
  taken.Wacht();
  const auto duur = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(fout) << fout;
  EXPECT_LT(duur, std::chrono::seconds(2));
  lezer.Wacht();
  EXPECT_TRUE(stroomKlaar);
  EXPECT_EQ(bron.Luisteraars(), 0);
}

}  // namespace
}  // namespace kavelo::scherm
