// The connection loop. A connection is served by a thread of the pool only
// while it has a whole request head to answer; between requests, and while
// a head is still coming in, it waits in the waiting room, whose one thread
// watches every such connection and the stop signal together. So a stopping
// server lets go of idle connections at once, and connections that send
// nothing or send slowly hold no thread the page needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

using Klok = std::chrono::steady_clock;

// A request (its head and its body, which is small) must be read within
// this time from its first byte, so a client with a whole head that sends
// its body a byte now and then cannot hold a thread for long.
constexpr std::chrono::seconds kLeesLimiet{10};
constexpr std::chrono::seconds kSchrijfLimiet{10};
// What one read from a socket takes at most.
constexpr std::size_t kBrok = 4096;

// httplib's pool, with the waiting room beside it: the room starts with the
// pool and ends before it, so nothing is handed to a pool that is gone.
class Rij final : public httplib::TaskQueue {
 public:
  Rij(Wachtkamer& kamer, std::function<void(std::unique_ptr<Verbinding>)> bedien) : kamer_(kamer), pool_(kDraden) {
    kamer_.Begin([this, bedien = std::move(bedien)](std::unique_ptr<Verbinding> v) {
      // std::function must be copyable; the connection travels in a box.
      auto doos = std::make_shared<std::unique_ptr<Verbinding>>(std::move(v));
      pool_.enqueue([bedien, doos] { bedien(std::move(*doos)); });
    });
  }
  ~Rij() override { kamer_.Einde(); }
  Rij(const Rij&) = delete;
  Rij& operator=(const Rij&) = delete;
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override {
    kamer_.Einde();
    pool_.shutdown();
  }

 private:
  Wachtkamer& kamer_;
  httplib::ThreadPool pool_;
};

int wachtOp(int sock, short wat, std::chrono::milliseconds limiet) {
  pollfd p{sock, wat, 0};
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(limiet.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void adresVan(const sockaddr_storage& a, std::string& ip, int& poort) {
  std::array<char, INET6_ADDRSTRLEN> buf{};
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, buf.data(), buf.size());
    poort = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, buf.data(), buf.size());
    poort = ntohs(v6->sin6_port);
  }
  ip = buf.data();
}

// One request of a connection as httplib's stream: the bytes the
// connection holds first, then the socket, each wait bounded by what is
// left of the request's reading time or by the write limit.
class Kanaal final : public httplib::Stream {
 public:
  explicit Kanaal(Verbinding& v) : v_(v), leesTot_(v.KopBegin() + kLeesLimiet) {}

  // Bytes handed to the library so far.
  std::size_t Gelezen() const { return gelezen_; }
  // The reading time of this request has passed. The library answers a
  // request cut short by it with 400 and would go on reading the rest as a
  // new request; such a connection is closed instead.
  bool Verlopen() const { return Klok::now() >= leesTot_; }

  bool is_readable() const override {
    if (!v_.Leeg()) return true;
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(leesTot_ - Klok::now());
    return rest.count() > 0 && wachtOp(v_.Sock(), POLLIN, rest) > 0;
  }
  bool is_writable() const override {
    return wachtOp(v_.Sock(), POLLOUT, std::chrono::duration_cast<std::chrono::milliseconds>(kSchrijfLimiet)) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (v_.Leeg()) {
      if (!is_readable()) return -1;
      if (!v_.LeesWatEr()) return v_.Leeg() ? 0 : -1;
      if (v_.Leeg()) return -1;
    }
    const std::size_t k = v_.Geef(ptr, size);
    gelezen_ += k;
    return static_cast<ssize_t>(k);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(v_.Sock(), ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& poort) const override {
    sockaddr_storage a{};
    socklen_t l = sizeof(a);
    if (::getpeername(v_.Sock(), reinterpret_cast<sockaddr*>(&a), &l) == 0) adresVan(a, ip, poort);
  }
  void get_local_ip_and_port(std::string& ip, int& poort) const override {
    sockaddr_storage a{};
    socklen_t l = sizeof(a);
    if (::getsockname(v_.Sock(), reinterpret_cast<sockaddr*>(&a), &l) == 0) adresVan(a, ip, poort);
  }
  socket_t socket() const override { return v_.Sock(); }

 private:
  Verbinding& v_;
  const Klok::time_point leesTot_;
  std::size_t gelezen_ = 0;
};

// The length of a request's body: 0 without one; none when it is not known
// beforehand (chunked) or the header is not a plain number.
std::optional<std::size_t> LichaamLengte(const httplib::Request& q) {
  if (q.has_header("Transfer-Encoding")) return std::nullopt;
  if (!q.has_header("Content-Length")) return 0;
  if (q.get_header_value_count("Content-Length") != 1) return std::nullopt;
  const std::string w = q.get_header_value("Content-Length");
  std::size_t n = 0;
  auto [eind, fout] = std::from_chars(w.data(), w.data() + w.size(), n);
  if (fout != std::errc() || eind != w.data() + w.size() || w.empty()) return std::nullopt;
  return n;
}

void wekOp(int fd) {
  const std::uint64_t een = 1;
  if (fd >= 0) [[maybe_unused]]
    auto n = ::write(fd, &een, sizeof(een));
}

}  // namespace

// ---- Verbinding ----

Verbinding::Verbinding(Verbindingen& v, int sock) : v_(v), sock_(sock), kopBegin_(Klok::now()), stil_(kopBegin_) {}

Verbinding::~Verbinding() {
  v_.Laat(sock_);
  ::shutdown(sock_, SHUT_RDWR);
  ::close(sock_);
}

bool Verbinding::LeesWatEr() {
  // What the library has had is dropped first, so the buffer holds one
  // head at most kMaxKop long.
  if (begin_ > 0) {
    buf_.erase(0, begin_);
    gezocht_ -= std::min(gezocht_, begin_);
    begin_ = 0;
  }
  for (;;) {
    if (buf_.size() >= kMaxKop) return true;
    const bool wasLeeg = buf_.empty();
    const std::size_t oud = buf_.size();
    buf_.resize(oud + std::min(kBrok, kMaxKop - oud));
    ssize_t n;
    do {
      n = ::recv(sock_, buf_.data() + oud, buf_.size() - oud, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    buf_.resize(oud + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (wasLeeg) kopBegin_ = Klok::now();
    if (static_cast<std::size_t>(n) < kBrok) return true;
  }
}

bool Verbinding::KopHeel() {
  std::string_view rest(buf_);
  rest.remove_prefix(std::max(begin_, gezocht_));
  // The blank line after the header lines, with or without CR.
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] != '\n') continue;
    if (rest[i + 1] == '\n' || (rest[i + 1] == '\r' && i + 2 < rest.size() && rest[i + 2] == '\n')) return true;
  }
  gezocht_ = buf_.size() >= 2 ? buf_.size() - 2 : 0;
  return false;
}

bool Verbinding::TeLang() {
  return buf_.size() - begin_ >= kMaxKop && !KopHeel();
}

void Verbinding::NaVerzoek() {
  ++verzoeken;
  gezocht_ = begin_;
  // Bytes of the next request already here: its head began now.
  kopBegin_ = stil_ = Klok::now();
}

std::size_t Verbinding::Geef(char* ptr, std::size_t size) {
  const std::size_t k = std::min(size, buf_.size() - begin_);
  std::memcpy(ptr, buf_.data() + begin_, k);
  begin_ += k;
  return k;
}

// ---- Verbindingen ----

Verbindingen::Verbindingen() : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Verbindingen::~Verbindingen() {
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool Verbindingen::Neem(int sock) {
  sockaddr_storage a{};
  socklen_t l = sizeof(a);
  std::string ip;
  int poort = -1;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresVan(a, ip, poort);
  kern::OpSlot vast(mu_);
  if (stoppen_) return false;
  open_[sock] = poort;
  return true;
}

bool Verbindingen::Weg(int poort) const {
  kern::OpSlot vast(mu_);
  for (const auto& [sock, p] : open_) {
    if (p != poort) continue;
    // Still registered, so not closed yet: the descriptor is this
    // connection's. The client sends nothing more on a live stream, so
    // anything readable is its end.
    pollfd pf{sock, POLLIN | POLLRDHUP, 0};
    if (::poll(&pf, 1, 0) <= 0) return false;
    if (pf.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char c;
    return ::recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  return true;
}

void Verbindingen::Laat(int sock) {
  kern::OpSlot vast(mu_);
  open_.erase(sock);
  if (open_.empty()) leeg_.SeinAlle();
}

void Verbindingen::Stop() {
  kern::OpSlot vast(mu_);
  if (stoppen_.exchange(true)) return;
  wekOp(stopFd_);
}

void Verbindingen::SluitNa(std::chrono::milliseconds genade) {
  kern::OpSlot vast(mu_);
  leeg_.WachtTot(vast, Klok::now() + genade, [&]() KERN_GEEN_ANALYSE { return open_.empty(); });
  // Still open after the grace time: cut them. Their threads see the
  // failed read or write, unregister and close.
  for (const auto& [sock, poort] : open_) ::shutdown(sock, SHUT_RDWR);
}

// ---- Wachtkamer ----

Wachtkamer::Wachtkamer(Verbindingen& v, std::chrono::seconds idle)
    : v_(v), idle_(idle), wekFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wachtkamer::~Wachtkamer() {
  Einde();
  if (wekFd_ >= 0) ::close(wekFd_);
}

void Wachtkamer::Begin(Klaar klaar) {
  {
    kern::OpSlot vast(mu_);
    klaar_ = std::move(klaar);
    einde_ = false;
  }
  taak_.Start([this] { draai(); });
}

void Wachtkamer::Einde() {
  {
    kern::OpSlot vast(mu_);
    einde_ = true;
  }
  wek();
  taak_.Wacht();
  std::list<std::unique_ptr<Verbinding>> weg;
  {
    kern::OpSlot vast(mu_);
    weg.swap(wachtend_);
    klaar_ = nullptr;
  }
}

void Wachtkamer::Zet(std::unique_ptr<Verbinding> v) {
  std::unique_ptr<Verbinding> eruit;  // closed after the lock is let go
  {
    kern::OpSlot vast(mu_);
    if (einde_ || !klaar_ || v_.Stoppen()) return;
    wachtend_.push_back(std::move(v));
    if (wachtend_.size() > kMaxWachtend) {
      eruit = std::move(wachtend_.front());
      wachtend_.pop_front();
    }
  }
  wek();
}

void Wachtkamer::wek() {
  wekOp(wekFd_);
}

void Wachtkamer::draai() {
  std::vector<pollfd> p;
  for (;;) {
    // 1. What to watch, and the next moment a wait runs out.
    p.clear();
    p.push_back({wekFd_, POLLIN, 0});
    p.push_back({v_.StopFd(), POLLIN, 0});
    auto volgende = Klok::now() + idle_;
    {
      kern::OpSlot vast(mu_);
      if (einde_) return;
      for (const auto& w : wachtend_) {
        p.push_back({w->Sock(), POLLIN, 0});
        volgende = std::min(volgende, w->Leeg() ? w->Stil() + idle_ : w->KopBegin() + kKopLimiet);
      }
    }
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(volgende - Klok::now());
    // A millisecond more, so that the wait has surely run out on waking.
    const int n = ::poll(p.data(), p.size(), static_cast<int>(std::max<std::int64_t>(rest.count() + 1, 0)));
    if (n < 0 && errno != EINTR) return;
    std::uint64_t teller = 0;
    if (p[0].revents) [[maybe_unused]]
      auto r = ::read(wekFd_, &teller, sizeof(teller));

    // 2. Read what came, hand on whole heads, end what ran out.
    std::map<int, short> gebeurd;
    for (std::size_t i = 2; i < p.size(); ++i)
      if (p[i].revents) gebeurd[p[i].fd] = p[i].revents;
    std::vector<std::unique_ptr<Verbinding>> heel, weg;
    Klaar klaar;
    {
      kern::OpSlot vast(mu_);
      if (einde_) return;
      const bool stoppen = v_.Stoppen();
      const auto nu = Klok::now();
      for (auto it = wachtend_.begin(); it != wachtend_.end();) {
        Verbinding& w = **it;
        bool blijft = !stoppen;
        if (blijft && gebeurd.contains(w.Sock())) blijft = w.LeesWatEr() && !w.TeLang();
        if (blijft && !w.Leeg() && w.KopHeel()) {
          heel.push_back(std::move(*it));
          it = wachtend_.erase(it);
          continue;
        }
        if (blijft) blijft = w.Leeg() ? nu < w.Stil() + idle_ : nu < w.KopBegin() + kKopLimiet;
        if (blijft) {
          ++it;
          continue;
        }
        weg.push_back(std::move(*it));
        it = wachtend_.erase(it);
      }
      klaar = klaar_;
    }
    weg.clear();
    for (auto& h : heel) klaar(std::move(h));
  }
}

// ---- HttpServer ----

void HttpServer::RuimeRij() {
  // Listening again on a listening socket only changes its queue.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, kAcceptRij);
}

httplib::TaskQueue* HttpServer::Rij() {
  return new scherm::Rij(kamer_, [this](std::unique_ptr<Verbinding> v) { bedien(std::move(v)); });
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  if (!verbindingen_.Neem(sock)) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  bedien(std::make_unique<Verbinding>(verbindingen_, sock));
  return true;
}

void HttpServer::bedien(std::unique_ptr<Verbinding> v) {
  for (;;) {
    if (verbindingen_.Stoppen()) return;
    if (!v->KopHeel()) {
      if (!v->LeesWatEr() || v->TeLang()) return;
      if (!v->KopHeel()) {
        kamer_.Zet(std::move(v));
        return;
      }
    }
    if (v->verzoeken >= keep_alive_max_count_) return;
    Kanaal kanaal(*v);
    bool dicht = false;
    // Where the request's body begins (the library reads the head a byte
    // at a time) and how long it says it is.
    std::size_t kop = 0;
    std::optional<std::size_t> lengte;
    const bool laatste = v->verzoeken + 1 >= keep_alive_max_count_ || verbindingen_.Stoppen();
    const bool goed = process_request(kanaal, laatste, dicht, [&](httplib::Request& q) {
      kop = kanaal.Gelezen();
      lengte = LichaamLengte(q);
    });
    if (!goed || dicht || kanaal.Verlopen()) return;
    // A body the handler left unread (a refused request) would be read as
    // the next request, with headers its sender chose: close instead.
    if (!lengte || kanaal.Gelezen() - kop < *lengte) return;
    v->NaVerzoek();
  }
}

}  // namespace kavelo::scherm
