// The connection loop: one thread of the pool serves one connection, request
// after request, and waits between requests on both the socket and the stop
// signal, so that a stopping server lets go of idle connections at once.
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

#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

// A request (its header and its body, which is small) must be read within
// this time from its first byte, so a client that sends a byte now and then
// cannot hold a thread.
constexpr std::chrono::seconds kLeesLimiet{10};
constexpr std::chrono::seconds kSchrijfLimiet{10};
// How often an idle connection looks whether another waits for its thread.
constexpr std::chrono::milliseconds kKijkDrukte{100};

// httplib's pool, with the count of connections waiting for a thread and
// of threads at work.
class TelRij final : public httplib::TaskQueue {
 public:
  explicit TelRij(Verbindingen& v) : v_(v), pool_(kDraden) {}
  void enqueue(std::function<void()> fn) override {
    ++v_.wachtend;
    pool_.enqueue([this, fn = std::move(fn)] {
      ++v_.bezig;
      --v_.wachtend;
      fn();
      --v_.bezig;
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  Verbindingen& v_;
  httplib::ThreadPool pool_;
};

int wachtOp(int sock, short wat, std::chrono::milliseconds limiet) {
  pollfd p{sock, wat, 0};
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(limiet.count()));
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

// One connection as httplib's stream: reads buffered (the request parser
// reads a byte at a time), each wait bounded by the read or write limit.
class Kanaal final : public httplib::Stream {
 public:
  explicit Kanaal(int sock) : sock_(sock) {}

  bool HeeftData() const { return begin_ < eind_; }
  // Bytes handed to the library so far.
  std::size_t Gelezen() const { return gelezen_; }
  // A new request begins: its reading time starts now.
  void NieuwVerzoek() { leesTot_ = std::chrono::steady_clock::now() + kLeesLimiet; }
  // The reading time of this request has passed. The library answers a
  // request cut short by it with 400 and would go on reading the rest as a
  // new request; such a connection is closed instead.
  bool Verlopen() const { return std::chrono::steady_clock::now() >= leesTot_; }

  bool is_readable() const override {
    if (HeeftData()) return true;

    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(leesTot_ - std::chrono::steady_clock::now());
    return rest.count() > 0 && wachtOp(sock_, POLLIN, rest) > 0;
  }
  bool is_writable() const override {
    return wachtOp(sock_, POLLOUT, std::chrono::duration_cast<std::chrono::milliseconds>(kSchrijfLimiet)) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!HeeftData()) {
      if (!is_readable()) return -1;
      ssize_t n;
      do {
        n = ::recv(sock_, buf_.data(), buf_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      begin_ = 0;
      eind_ = static_cast<std::size_t>(n);
    }
    std::size_t k = std::min(size, eind_ - begin_);
    std::memcpy(ptr, buf_.data() + begin_, k);
    begin_ += k;
    gelezen_ += k;
    return static_cast<ssize_t>(k);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& poort) const override {
    sockaddr_storage a{};
    socklen_t l = sizeof(a);
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresVan(a, ip, poort);
  }
  void get_local_ip_and_port(std::string& ip, int& poort) const override {
    sockaddr_storage a{};
    socklen_t l = sizeof(a);
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresVan(a, ip, poort);
  }
  socket_t socket() const override { return sock_; }

 private:
  int sock_;
  std::array<char, 4096> buf_{};
  std::size_t begin_ = 0, eind_ = 0;
  std::size_t gelezen_ = 0;
  std::chrono::steady_clock::time_point leesTot_ = std::chrono::steady_clock::now() + kLeesLimiet;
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

}  // namespace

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

bool Verbindingen::WachtOpVerzoek(int sock, std::chrono::seconds idle) const {
  std::array<pollfd, 2> p{{{sock, POLLIN, 0}, {stopFd_, POLLIN, 0}}};
  const auto tot = std::chrono::steady_clock::now() + idle;
  for (;;) {
    if (stoppen_) return false;
    // Keeping an idle connection is only worth it while a thread is free.
    if (Vol()) return false;
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(tot - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return false;
    int n = ::poll(p.data(), p.size(), static_cast<int>(std::min(rest, kKijkDrukte).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) continue;
    if (p[1].revents) return false;
    return (p[0].revents & POLLIN) != 0;
  }
}

void Verbindingen::Stop() {
  kern::OpSlot vast(mu_);
  if (stoppen_.exchange(true)) return;
  const std::uint64_t een = 1;
  if (stopFd_ >= 0) [[maybe_unused]]
    auto n = ::write(stopFd_, &een, sizeof(een));
}

void Verbindingen::SluitNa(std::chrono::milliseconds genade) {
  kern::OpSlot vast(mu_);
  leeg_.WachtTot(vast, std::chrono::steady_clock::now() + genade, [&]() KERN_GEEN_ANALYSE { return open_.empty(); });
  // Still open after the grace time: cut them. Their threads see the
  // failed read or write, unregister and close.
  for (const auto& [sock, poort] : open_) ::shutdown(sock, SHUT_RDWR);
}

httplib::TaskQueue* HttpServer::Rij() {
  return new TelRij(verbindingen_);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  bool goed = false;
  if (verbindingen_.Neem(sock)) {
    Kanaal kanaal(sock);
    for (std::size_t over = keep_alive_max_count_; over > 0; --over) {
      if (!kanaal.HeeftData() && !verbindingen_.WachtOpVerzoek(sock, idle_)) break;
      kanaal.NieuwVerzoek();
      bool dicht = false;
      // Where the request's body begins (the library reads the head a byte
      // at a time) and how long it says it is.
      std::size_t kop = 0;
      std::optional<std::size_t> lengte;
      goed = process_request(kanaal, over == 1 || verbindingen_.Stoppen(), dicht, [&](httplib::Request& q) {
        kop = kanaal.Gelezen();
        lengte = LichaamLengte(q);
      });
      if (!goed || dicht || kanaal.Verlopen()) break;
      // A body the handler left unread (a refused request) would be read as
      // the next request, with headers its sender chose: close instead.
      if (!lengte || kanaal.Gelezen() - kop < *lengte) break;
    }
    verbindingen_.Laat(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return goed;
}

}  // namespace kavelo::scherm
