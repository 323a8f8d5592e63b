/*
 * Carries one hand-over over TCP: it connects within a context, writes the data, ends the sending
 * side, reads what the other end still says and closes. The calls go in that order, and writing
 * may be repeated for more copies. The connection owns its non-blocking descriptor, where -1 means
 * none, and keeps a name for its error texts. Connecting stops when the context ends; writing and
 * reading look only at the time point they are given.
 */
#include "printen/intern/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "kern/tcpverbinding.h"

namespace kavelo::printen::detail {

namespace {

// Lowers the first letter so the text reads on after a colon: "Connection refused" becomes
// "connection refused".
std::string reden(int errnum) {
  std::string s = std::strerror(errnum);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Any family other than AF_INET is read as IPv6. The brackets keep the port's colon apart from
// those in the address.
std::string adresTekst(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (sa->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
  inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
  return fmt::format("[{}]:{}", host, ntohs(v6->sin6_port));
}

// Closes the descriptor on every early return or continue in Verbind, unless release() has handed
// it on.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Rounds up, so 0.4 ms left gives 1 and not the 0 that wachtTot takes for time up. A time already
// past gives 0, and the cap keeps the value within poll's int.
int msTot(kern::Tijdstip tot) {
  const auto rest = std::chrono::ceil<std::chrono::milliseconds>(tot - kern::Klok::now()).count();
  return static_cast<int>(std::clamp<long long>(rest, 0, 1 << 30));
}

// Waits for events on fd until tot; 1 ready, 0 time up, -1 error.
int wachtTot(int fd, short events, kern::Tijdstip tot) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ms = msTot(tot);
    if (ms == 0) return 0;
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) continue;  // re-checked against tot above
    // An error or hang-up on the socket counts as ready too; the send or recv that follows then
    // reports it.
    return 1;
  }
}

}  // namespace

kern::Uitkomst<Aansluiting> Aansluiting::Verbind(const kern::Context& ctx, std::string_view adres) {
  const std::string kop = fmt::format("dial tcp {}", adres);
  // The last colon splits off the port: "[::1]:9100" gives "[::1]" and "9100", and the brackets
  // come off below.
  const std::size_t dp = adres.rfind(':');
  if (dp == std::string_view::npos || dp + 1 == adres.size()) {
    return kern::Mis(kern::Foutf("dial tcp: address {}: missing port in address", adres));
  }
  std::string host(adres.substr(0, dp));
  const std::string poort(adres.substr(dp + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  // The look-up obeys ctx: a name server that hangs must not hold the
  // hand-over past its end.
  auto adressen = kern::ZoekTcpAdressen(ctx, host, poort);
  if (!adressen) return kern::Mis(adressen.error());
  addrinfo* lijst = adressen->get();

  // The context's end wakes the wait for the connect.
  Fd wekker(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wekker.get() < 0) return kern::Mis(kern::Foutf("{}: eventfd: {}", kop, reden(errno)));
  const int w = wekker.get();
  // Declared after wekker, so it is destroyed first, while w is still open.
  const kern::Haak haak = ctx.BijEinde([w] {
    const std::uint64_t een = 1;
    [[maybe_unused]] const ssize_t n = ::write(w, &een, sizeof een);
  });

  kern::Fout laatste;
  // Addresses are tried in order within the one context. A failed one leaves its error in laatste
  // and the next gets its turn; the context's end stops the whole search.
  for (addrinfo* a = lijst; a; a = a->ai_next) {
    const std::string doel = adresTekst(a->ai_addr);
    const std::string voor = fmt::format("dial tcp {}", doel);
    Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      laatste = kern::Foutf("{}: socket: {}", voor, reden(errno));
      continue;
    }
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        laatste = kern::Foutf("{}: connect: {}", voor, reden(errno));
        continue;
      }
      for (;;) {
        if (ctx.Klaar()) {
          const bool gestopt = ctx.Oorzaak().Is(kern::FoutGeannuleerd());
          return kern::Mis(kern::Fout::Omhul(
              fmt::format("{}: {}", voor, gestopt ? "operation was canceled" : "i/o timeout"), ctx.Oorzaak()));
        }
        pollfd p[2] = {{fd.get(), POLLOUT, 0}, {w, POLLIN, 0}};
        // Without a deadline poll waits with -1, and only the socket or the eventfd ends the wait.
        const auto rest = ctx.Resterend();
        const int ms = rest ? static_cast<int>(std::clamp<long long>(
                                  std::chrono::ceil<std::chrono::milliseconds>(*rest).count(), 0, 1 << 30))
                            : -1;
        const int n = ::poll(p, 2, ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kern::Mis(kern::Foutf("{}: poll: {}", voor, reden(errno)));
        // A wake by the eventfd or a timeout goes round again, to the context check at the top.
        if (p[0].revents != 0) break;
      }
      // A refused connect also makes the socket ready, so SO_ERROR has to tell success from
      // failure.
      int fout = 0;
      socklen_t len = sizeof fout;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &fout, &len) != 0) fout = errno;
      if (fout != 0) {
        laatste = kern::Foutf("{}: connect: {}", voor, reden(fout));
        continue;
      }
    }
    sockaddr_storage hier{};
    socklen_t hierLen = sizeof hier;
    std::string naam = doel;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&hier), &hierLen) == 0) {
      naam = adresTekst(reinterpret_cast<sockaddr*>(&hier)) + "->" + doel;
    }
    return Aansluiting(fd.release(), std::move(naam));
  }
  if (!laatste) laatste = kern::Foutf("{}: no suitable address", kop);
  return kern::Mis(laatste);
}

Aansluiting::Aansluiting(Aansluiting&& ander) noexcept
    : fd_(std::exchange(ander.fd_, -1)), naam_(std::move(ander.naam_)) {}

Aansluiting::~Aansluiting() {
  if (fd_ >= 0) ::close(fd_);
}

// One send may take only part of the data, so the loop drops what went out and waits again; tot
// covers the whole of it. MSG_NOSIGNAL turns a write to a closed connection into an error instead
// of a SIGPIPE.
kern::Fout Aansluiting::Schrijf(std::string_view data, kern::Tijdstip tot) {
  while (!data.empty()) {
    const int r = wachtTot(fd_, POLLOUT, tot);
    if (r == 0) return kern::Foutf("write tcp {}: i/o timeout", naam_);
    if (r < 0) return kern::Foutf("write tcp {}: {}", naam_, reden(errno));
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return kern::Foutf("write tcp {}: {}", naam_, reden(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Ends only the sending direction, so Leeg can still receive.
kern::Fout Aansluiting::SluitSchrijven() {
  if (::shutdown(fd_, SHUT_WR) != 0) return kern::Foutf("shutdown tcp {}: {}", naam_, reden(errno));
  return {};
}

// Time up is a normal end here, not an error, and incoming data does not extend tot. A failed
// recv, such as a reset, is returned.
kern::Fout Aansluiting::Leeg(kern::Tijdstip tot, std::string* terug) {
  constexpr std::size_t kBewaard = 4096;
  char buf[4096];
  for (;;) {
    if (wachtTot(fd_, POLLIN, tot) != 1) return {};
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return kern::Foutf("read tcp {}: {}", naam_, reden(errno));
    if (n == 0) return {};  // the printer closed after taking everything
    if (terug) {
      terug->append(buf, static_cast<std::size_t>(n));
      // Keeps the last 4096 bytes: 4096 held plus 100 new drops the oldest 100.
      if (terug->size() > kBewaard) terug->erase(0, terug->size() - kBewaard);
    }
  }
}

kern::Fout Aansluiting::Sluit() {
  // Cleared before closing, so a second call or the destructor does not close the same number
  // again.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return kern::Foutf("close tcp {}: {}", naam_, reden(errno));
  return {};
}

}  // namespace kavelo::printen::detail
