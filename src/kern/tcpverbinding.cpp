#include "kern/tcpverbinding.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kern/sein.h"
#include "kern/slot.h"
#include "kern/taken.h"

namespace kavelo::kern {
namespace {

// Splits "host:port" or "[v6]:port".
bool splits(std::string_view adres, std::string& host, std::string& poort) {
  const std::size_t dubbelepunt = adres.rfind(':');
  if (dubbelepunt == std::string_view::npos) return false;
  std::string_view h = adres.substr(0, dubbelepunt);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host = h;
  poort = adres.substr(dubbelepunt + 1);
  return !poort.empty();
}

std::string adresTekst(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned poort = 0;
  if (sa->sa_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    poort = ntohs(v4->sin_port);
    return fmt::format("{}:{}", host, poort);
  }
  auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
  inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
  poort = ntohs(v6->sin6_port);
  return fmt::format("[{}]:{}", host, poort);
}

// Milliseconds poll may wait: until the deadline, or without end.
int wachttijd(const kern::Context& ctx) {
  const auto rest = ctx.Resterend();
  if (!rest) return -1;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*rest).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// The error of a wait that the context cut short, with the context's own
// cause kept in the chain.
kern::Fout eindFout(const kern::Context& ctx, std::string_view voorvoegsel) {
  const kern::Fout oorzaak = ctx.Oorzaak() ? ctx.Oorzaak() : kern::FoutVerlopen();
  const char* woord = oorzaak.Is(kern::FoutGeannuleerd()) ? "operation was canceled" : "i/o timeout";
  return kern::Fout::Omhul(fmt::format("{}: {}", voorvoegsel, woord), oorzaak);
}

class Bestandsnummer {
 public:
  explicit Bestandsnummer(int fd) : fd_(fd) {}
  ~Bestandsnummer() {
    if (fd_ >= 0) close(fd_);
  }
  Bestandsnummer(const Bestandsnummer&) = delete;
  Bestandsnummer& operator=(const Bestandsnummer&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Waits for events on fd or a signal on wekker, at most until the deadline.
// Returns 1 when fd is ready, 0 when the time ran out or wekker fired,
// -1 on a poll error (errno set).
int wachtOp(const kern::Context& ctx, int fd, int wekker, short events) {
  for (;;) {
    if (ctx.Klaar()) return 0;
    pollfd p[2] = {{fd, events, 0}, {wekker, POLLIN, 0}};
    const int n = poll(p, 2, wachttijd(ctx));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0 || (p[1].revents & POLLIN)) {
      if (ctx.Klaar()) return 0;
      continue;  // the deadline rounding woke us a moment early
    }
    return 1;
  }
}

// Name look-ups that a context can abandon. getaddrinfo itself cannot be
// interrupted, and getaddrinfo_a runs its work and its notification on
// threads of the C library that the thread sanitizer cannot follow. So
// each look-up runs on a task of its own; the caller waits for its signal
// or the end of its context, whichever comes first. An abandoned look-up
// ends in the resolver's own time (its timeout and attempts) and frees what
// it found; the tasks are joined when the program ends. At most kMaxOpen
// look-ups are under way at once, so a resolver that hangs cannot pile up
// threads.
struct Opzoeking {
  kern::Slot mu;
  int code KERN_BEWAAKT_DOOR(mu) = 0;
  addrinfo* lijst KERN_BEWAAKT_DOOR(mu) = nullptr;
  kern::Sein klaar;
  ~Opzoeking() {
    kern::OpSlot vast(mu);
    if (lijst) freeaddrinfo(lijst);
  }
};

constexpr int kMaxOpzoekingen = 16;

kern::Taken& Opzoekers() {
  static kern::Taken taken;
  return taken;
}

}  // namespace

kern::Uitkomst<TcpAdressen> ZoekTcpAdressen(const kern::Context& ctx, const std::string& host,
                                            const std::string& poort) {
  const std::string voor = fmt::format("dial tcp: lookup {}", host);
  if (Opzoekers().Lopend() >= kMaxOpzoekingen) {
    return kern::Mis(kern::Fout::Nieuw(voor + ": too many look-ups in progress"));
  }
  auto o = std::make_shared<Opzoeking>();
  const bool gestart = Opzoekers().Start([o, host, poort] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* lijst = nullptr;
    const int r = getaddrinfo(host.c_str(), poort.c_str(), &hints, &lijst);
    {
      kern::OpSlot vast(o->mu);
      o->code = r;
      o->lijst = r == 0 ? lijst : nullptr;
    }
    o->klaar.Stuur();
  });
  if (!gestart) return kern::Mis(kern::Fout::Nieuw(voor + ": the resolver has stopped"));
  if (!o->klaar.Wacht(ctx)) return kern::Mis(eindFout(ctx, voor));
  kern::OpSlot vast(o->mu);
  if (o->code != 0) return kern::Mis(kern::Fout::Nieuw(voor + ": " + kern::OpzoekReden(o->code)));
  return TcpAdressen(std::exchange(o->lijst, nullptr), freeaddrinfo);
}

kern::Uitkomst<TcpVerbinding> TcpVerbinding::Open(const kern::Context& ctx, std::string_view adres) {
  const std::string kop = fmt::format("dial tcp {}", adres);
  std::string host, poort;
  if (!splits(adres, host, poort)) {
    return kern::Mis(kern::Foutf("dial tcp: address {}: missing port in address", adres));
  }
  if (ctx.Klaar()) return kern::Mis(eindFout(ctx, kop));

  auto adressen = ZoekTcpAdressen(ctx, host, poort);
  if (!adressen) return kern::Mis(adressen.error());
  addrinfo* lijst = adressen->get();

  Bestandsnummer wekker(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wekker.get() < 0) return kern::Mis(kern::Foutf("{}: eventfd: {}", kop, kern::SysteemReden(errno)));
  const int w = wekker.get();
  kern::Haak haak = ctx.BijEinde([w] {
    const std::uint64_t een = 1;
    [[maybe_unused]] ssize_t n = write(w, &een, sizeof een);
  });

  kern::Fout laatste;
  for (addrinfo* a = lijst; a; a = a->ai_next) {
    const std::string doel = adresTekst(a->ai_addr);
    const std::string voor = fmt::format("dial tcp {}", doel);
    Bestandsnummer fd(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      laatste = kern::Foutf("{}: socket: {}", voor, kern::SysteemReden(errno));
      continue;
    }
    if (connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        laatste = kern::Foutf("{}: connect: {}", voor, kern::SysteemReden(errno));
        continue;
      }
      const int klaar = wachtOp(ctx, fd.get(), w, POLLOUT);
      if (klaar == 0) return kern::Mis(eindFout(ctx, voor));
      int fout = errno;
      socklen_t len = sizeof fout;
      if (klaar > 0 && getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &fout, &len) != 0) fout = errno;
      if (fout != 0) {
        laatste = kern::Foutf("{}: connect: {}", voor, kern::SysteemReden(fout));
        continue;
      }
    }
    sockaddr_storage hier{};
    socklen_t hierLen = sizeof hier;
    std::string naam = doel;
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&hier), &hierLen) == 0) {
      naam = adresTekst(reinterpret_cast<sockaddr*>(&hier)) + "->" + doel;
    }
    TcpVerbinding v(ctx, fd.release(), wekker.release(), std::move(naam));
    v.haak_ = std::move(haak);
    return v;
  }
  if (!laatste) laatste = kern::Foutf("{}: no suitable address", kop);
  return kern::Mis(laatste);
}

TcpVerbinding::TcpVerbinding(const kern::Context& ctx, int fd, int wekker, std::string naam)
    : ctx_(ctx), fd_(fd), wekker_(wekker), naam_(std::move(naam)) {}

TcpVerbinding::TcpVerbinding(TcpVerbinding&& ander) noexcept
    : ctx_(ander.ctx_),
      fd_(std::exchange(ander.fd_, -1)),
      wekker_(std::exchange(ander.wekker_, -1)),
      haak_(std::move(ander.haak_)),
      naam_(std::move(ander.naam_)) {}

TcpVerbinding::~TcpVerbinding() {
  haak_ = kern::Haak();  // no hook may write to the eventfd once it is closed
  if (fd_ >= 0) close(fd_);
  if (wekker_ >= 0) close(wekker_);
}

kern::Fout TcpVerbinding::wacht(short events, std::string_view op) {
  const std::string voor = fmt::format("{} tcp {}", op, naam_);
  const int r = wachtOp(ctx_, fd_, wekker_, events);
  if (r == 0) return eindFout(ctx_, voor);
  if (r < 0) return kern::Foutf("{}: {}", voor, kern::SysteemReden(errno));
  return {};
}

kern::Fout TcpVerbinding::Schrijf(std::string_view data) {
  while (!data.empty()) {
    if (kern::Fout f = wacht(POLLOUT, "write")) return f;
    const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return kern::Foutf("write tcp {}: {}", naam_, kern::SysteemReden(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

kern::Uitkomst<std::size_t> TcpVerbinding::Lees(char* buf, std::size_t max) {
  for (;;) {
    if (kern::Fout f = wacht(POLLIN, "read")) return kern::Mis(f);
    const ssize_t n = recv(fd_, buf, max, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return kern::Mis(kern::Foutf("read tcp {}: {}", naam_, kern::SysteemReden(errno)));
    }
    if (n == 0) return kern::Mis(kern::Fout::Nieuw("EOF"));
    return static_cast<std::size_t>(n);
  }
}

}  // namespace kavelo::kern
