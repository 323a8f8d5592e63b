#include "kern/tcpverbinding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a port of the system's choice.
struct Luisteraar {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int poort = 0;
  Luisteraar() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    poort = ntohs(a.sin_port);
  }
  ~Luisteraar() { ::close(fd); }
  std::string adres() const { return "127.0.0.1:" + std::to_string(poort); }
};

TEST(TcpVerbinding, SchrijftLeestEnZietHetEinde) {
  Luisteraar l;
  std::jthread kant([&l] {
    const int c = ::accept(l.fd, nullptr, nullptr);
    char buf[16];
    const ssize_t n = ::read(c, buf, sizeof buf);
    ASSERT_EQ(::write(c, buf, static_cast<std::size_t>(n)), n);
    ::close(c);
  });
  auto [ctx, stop] = MetLimiet(Context::Achtergrond(), 5s);
  auto v = TcpVerbinding::Open(ctx, l.adres());
  ASSERT_TRUE(v) << v.error();
  ASSERT_FALSE(v->Schrijf("~HS"));
  char buf[16];
  auto n = v->Lees(buf, sizeof buf);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(std::string(buf, *n), "~HS");
  auto eind = v->Lees(buf, sizeof buf);
  ASSERT_FALSE(eind);
  EXPECT_EQ(eind.error().Tekst(), "EOF");
}

TEST(TcpVerbinding, FoutenEnAfbreken) {
  Luisteraar l;
  const std::string dicht = "127.0.0.1:" + std::to_string(l.poort);
  {
    auto [ctx, stop] = MetLimiet(Context::Achtergrond(), 5s);
    EXPECT_EQ(TcpVerbinding::Open(ctx, "127.0.0.1").error().Tekst(),
              "dial tcp: address 127.0.0.1: missing port in address");
  }
  // A peer that never answers: the read waits until the context ends.
  auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
  auto v = TcpVerbinding::Open(ctx, l.adres());
  ASSERT_TRUE(v) << v.error();
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(30ms);
    stop();
  });
  char buf[4];
  auto n = v->Lees(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Is(FoutGeannuleerd())) << n.error();
  EXPECT_NE(n.error().Tekst().find("operation was canceled"), std::string::npos) << n.error();
}

}  // namespace
}  // namespace kavelo::kern
