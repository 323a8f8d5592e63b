// The server's life (Luister, Dien) and the road of every request: host,
// token, headers, then the state, the live stream, a command or a file.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "kern/taken.h"
#include "scherm/bestanden.h"
#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

constexpr std::chrono::seconds kIdle{60};
constexpr std::chrono::milliseconds kGenade{2000};

constexpr std::string_view kCSP =
    "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; font-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Equal in time that depends only on the length, which is not secret.
bool gelijkVast(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char verschil = 0;
  for (std::size_t i = 0; i < a.size(); ++i) verschil |= static_cast<unsigned char>(a[i] ^ b[i]);
  return verschil == 0;
}

// Our own listening socket options: SO_REUSEADDR only. The library's default
// adds SO_REUSEPORT, which would let a second process bind the same port
// beside us instead of failing over to a free one.
void socketOpties(socket_t sock) {
  int ja = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof(ja));
}

std::string kleineLetters(std::string_view s) {
  std::string uit(s);
  for (char& c : uit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return uit;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void Tekst(httplib::Response& r, int status, std::string_view tekst) {
  r.status = status;
  r.set_content(std::string(tekst) + "\n", "text/plain; charset=utf-8");
}

void schrijf(httplib::Response& r, int status, const kern::Json& waarde) {
  r.status = status;
  r.set_content(kern::SchrijfJson(waarde) + "\n", "application/json; charset=utf-8");
}

std::string Schoon(std::string_view pad) {
  std::vector<std::string_view> delen;
  while (!pad.empty()) {
    auto streep = pad.find('/');
    std::string_view deel = pad.substr(0, streep);
    pad = streep == std::string_view::npos ? std::string_view() : pad.substr(streep + 1);
    if (deel.empty() || deel == ".") continue;
    if (deel == "..") {
      if (!delen.empty()) delen.pop_back();
      continue;
    }
    delen.push_back(deel);
  }
  std::string uit;
  for (std::string_view d : delen) {
    if (!uit.empty()) uit += '/';
    uit += d;
  }
  return uit;
}

std::string_view SoortVan(std::string_view naam) {
  auto eindigt = [&](std::string_view e) {
    return naam.size() >= e.size() && naam.substr(naam.size() - e.size()) == e;
  };
  if (eindigt(".html")) return "text/html; charset=utf-8";
  if (eindigt(".css")) return "text/css; charset=utf-8";
  if (eindigt(".js")) return "text/javascript; charset=utf-8";
  if (eindigt(".png")) return "image/png";
  if (eindigt(".woff2")) return "font/woff2";
  if (eindigt(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

// ---- Binnen ----

Server::Binnen::Binnen(dienst::Bron& b, std::string t, logboek::Logger l, std::function<kern::Fout()> lb)
    : bron(b), teken(std::move(t)), log(std::move(l)), logboek(std::move(lb)), http(verbindingen, kIdle) {
  http.new_task_queue = [this] { return http.Rij(); };
  http.set_socket_options(socketOpties);
  http.set_read_timeout(std::chrono::seconds(10));
  http.set_write_timeout(std::chrono::seconds(10));
  http.set_keep_alive_max_count(1000);
  http.set_payload_max_length(std::size_t{1} << 20);
  http.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
    if (q.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    Behandel(q, r);
    return httplib::Server::HandlerResponse::Handled;
  });
  http.Post(".*", [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& lezer) {
    BehandelPost(q, r, lezer);
  });
}

kern::Context Server::Binnen::Ctx() const {
  kern::OpSlot vast(mu);
  return ctx_ ? *ctx_ : kern::Context::Achtergrond();
}

void Server::Binnen::ZetCtx(const kern::Context& c) {
  kern::OpSlot vast(mu);
  ctx_ = c;
}

std::optional<std::string> Server::Binnen::Toegang(const httplib::Request& q, httplib::Response& r) const {
  // 1. Only our own loopback names with our port: a page that rebinds a
  // name of its own to 127.0.0.1 sends that name here and is refused.
  const std::string p = std::to_string(poort.load());
  if (q.get_header_value_count("Host") != 1) {
    Tekst(r, 403, "niet voor dit adres");
    return std::nullopt;
  }
  const std::string host = q.get_header_value("Host");
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
    Tekst(r, 403, "niet voor dit adres");
    return std::nullopt;
  }

  // 2. The token. A wrong one gets the plain answer of any unknown path.
  std::string_view pad = q.path;
  constexpr std::string_view kVoor = "/t/";
  std::optional<std::string> binnen;
  if (pad.substr(0, kVoor.size()) == kVoor) {
    std::string_view rest = pad.substr(kVoor.size());
    auto streep = rest.find('/');
    std::string_view kandidaat = rest.substr(0, streep);
    if (gelijkVast(kandidaat, teken)) {
      binnen = streep == std::string_view::npos ? std::string("-") : std::string(rest.substr(streep + 1));
    }
  }
  if (!binnen) {
    Tekst(r, 404, "404 page not found");
    return std::nullopt;
  }

  // 3. From here on every answer carries these.
  r.set_header("Cache-Control", "no-store");
  r.set_header("Referrer-Policy", "no-referrer");
  r.set_header("X-Content-Type-Options", "nosniff");
  r.set_header("X-Frame-Options", "DENY");
  r.set_header("Content-Security-Policy", std::string(kCSP));
  return binnen;
}

void Server::Binnen::Behandel(const httplib::Request& q, httplib::Response& r) {
  std::optional<std::string> binnen = Toegang(q, r);
  if (!binnen) return;
  if (*binnen == "-") {
    r.status = 302;
    r.set_header("Location", "/t/" + teken + "/");
    return;
  }
  if (q.method != "GET") {
    Tekst(r, 405, "kan niet");
    return;
  }
  if (*binnen == "api/stand") {
    std::string tekst = dienst::JsonTekst(bron.Toestand());
    tekst += '\n';
    r.status = 200;
    r.set_content(tekst, "application/json; charset=utf-8");
    return;
  }
  if (*binnen == "api/live") {
    Live(q, r);
    return;
  }
  if (*binnen == "api/voorbeeld") {
    Voorbeeld(q, r);
    return;
  }
  Bestand(*binnen, r);
}

void Server::Binnen::Voorbeeld(const httplib::Request& q, httplib::Response& r) const {
  // The job's key, one, chooses the preview inside the service: nothing of
  // the request ever becomes a path. Whatever has none (or a damaged one)
  // gets the answer of a missing file, and the page shows no image.
  if (q.get_param_value_count("sleutel") != 1) {
    Tekst(r, 404, "niet gevonden");
    return;
  }
  auto png = bron.Voorbeeld(q.get_param_value("sleutel"));
  if (!png) {
    Tekst(r, 404, "niet gevonden");
    return;
  }
  r.status = 200;
  r.set_content(std::move(*png), "image/png");
}

void Server::Binnen::BehandelPost(const httplib::Request& q, httplib::Response& r,
                                  const httplib::ContentReader& lezer) {
  std::optional<std::string> binnen = Toegang(q, r);
  if (!binnen) return;
  if (*binnen == "-") {
    r.status = 302;
    r.set_header("Location", "/t/" + teken + "/");
    return;
  }
  constexpr std::string_view kApi = "api/";
  if (std::string_view(*binnen).substr(0, kApi.size()) != kApi) {
    Tekst(r, 405, "kan niet");
    return;
  }
  if (!VanHier(q)) {
    Tekst(r, 403, "niet van deze pagina");
    return;
  }
  Opdracht(std::string_view(*binnen).substr(kApi.size()), q, r, lezer);
}

bool Server::Binnen::VanHier(const httplib::Request& q) const {
  const std::string p = std::to_string(poort.load());
  if (q.has_header("Origin")) {
    if (q.get_header_value_count("Origin") != 1) return false;
    const std::string herkomst = q.get_header_value("Origin");
    if (herkomst != "http://127.0.0.1:" + p && herkomst != "http://localhost:" + p) return false;
  }
  if (q.has_header("Sec-Fetch-Site")) {
    const std::string site = q.get_header_value("Sec-Fetch-Site");
    if (site != "same-origin" && site != "none") return false;
  }
  if (q.get_header_value_count("Content-Type") != 1) return false;
  std::string soortKop = q.get_header_value("Content-Type");
  std::string_view soort = soortKop;
  soort = trim(soort.substr(0, soort.find(';')));
  return kleineLetters(soort) == "application/json";
}

void Server::Binnen::Bestand(std::string_view binnen, httplib::Response& r) const {
  std::string naam = binnen.empty() ? std::string("index.html") : Schoon(binnen);
  std::optional<std::string_view> inhoud = naam.empty() ? std::nullopt : WebBestand(naam);
  if (!inhoud) {
    Tekst(r, 404, "niet gevonden");
    return;
  }
  r.status = 200;
  r.set_content(std::string(*inhoud), std::string(SoortVan(naam)));
}

bool Server::Binnen::NeemStroom() {
  kern::OpSlot vast(mu);
  if (stromen_ >= kMaxStromen) return false;
  ++stromen_;
  return true;
}

void Server::Binnen::LaatStroom() {
  kern::OpSlot vast(mu);
  --stromen_;
}

// ---- Server ----

Server::Server(dienst::Bron& bron, std::string teken, logboek::Logger log, std::function<kern::Fout()> logboek)
    : b_(std::make_unique<Binnen>(bron, std::move(teken), std::move(log), std::move(logboek))) {}

Server::~Server() = default;

kern::Uitkomst<int> Server::Luister(int poort) {
  if (b_->poort.load() != 0) return kern::Mis(kern::Fout::Nieuw("de vensterserver luistert al"));
  // Only a port a socket can have is asked for: the resolver would read
  // 65536 as port 0 (any) and 70000 as 4464, and the port told would not
  // be the one listened on.
  if (poort > 0 && poort <= 65535 && b_->http.bind_to_port("127.0.0.1", poort)) {
    b_->poort = poort;
    b_->http.RuimeRij();
    return poort;
  }
  int gekregen = b_->http.bind_to_any_port("127.0.0.1");
  if (gekregen <= 0) return kern::Mis(kern::Fout::Nieuw("luisteren op 127.0.0.1 lukt niet"));
  b_->poort = gekregen;
  b_->http.RuimeRij();
  return gekregen;
}

int Server::Poort() const {
  return b_->poort.load();
}

void Server::ZetHartslag(std::chrono::milliseconds d) {
  b_->hartslag = d;
}

kern::Fout Server::Dien(const kern::Context& ctx) {
  if (b_->poort.load() == 0) return kern::Fout::Nieuw("de vensterserver luistert nog niet");
  auto [binnen, stop] = kern::MetAnnuleren(ctx);
  b_->ZetCtx(binnen);

  std::atomic<bool> klaar{false};
  kern::Taken taken;
  taken.Start([&, binnen = binnen] {
    binnen.WachtOpEinde();
    b_->verbindingen.Stop();
    // The library's stop only takes effect once its accept loop runs, so it
    // is repeated until serving has ended.
    while (!klaar.load()) {
      b_->http.stop();
      if (klaar.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  taken.Start([&, binnen = binnen] {
    binnen.WachtOpEinde();
    b_->verbindingen.SluitNa(kGenade);
  });
  const bool goed = b_->http.listen_after_bind();
  klaar = true;
  stop();
  taken.Wacht();
  if (!goed && !ctx.Klaar()) return kern::Fout::Nieuw("de vensterserver stopte onverwacht");
  return {};
}

}  // namespace kavelo::scherm
