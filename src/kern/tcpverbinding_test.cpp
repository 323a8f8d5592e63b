#include "kern/tcpverbinding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::kern {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a port of the system's choice.
struct Luisteraar {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int poort = 0;
  Luisteraar() {
    // The port stays zero here, which makes bind pick a free one; getsockname then overwrites the
    // struct with the real port, in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // From here on the kernel completes connections by itself, so Open can succeed even when the
    // test never calls accept.
    EXPECT_EQ(::listen(fd, 4), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    poort = ntohs(a.sin_port);
  }
  ~Luisteraar() { ::close(fd); }
  std::string adres() const { return "127.0.0.1:" + std::to_string(poort); }
};

TEST(TcpVerbinding, SchrijftLeestEnZietHetEinde) {
  Luisteraar l;
  // The peer echoes what it got in one read and closes. The close is what the second Lees below
  // sees as the end of the stream.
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
  // Cancels from another thread while the main one is blocked in Lees; the peer sends nothing, so
  // only the context can end that read.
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

// A name server that never answers: the look-up of a printer's host name
// must still end with the context, not when the resolver gives up. The
// test runs itself again in a private user, mount and network namespace,
// where 127.0.0.1:53 is a silent socket of its own and /etc/resolv.conf
// points there (nothing leaves the namespace).
TEST(TcpVerbinding, NaamOpzoekenVolgtDeContext) {
  // The variable is set only for the inner run and tells the two processes apart.
  if (std::getenv("KV_STILLE_DNS") == nullptr) {
    Aanroep op{
        .argv = {"unshare", "-rmn", "--", "/proc/self/exe", "--gtest_filter=TcpVerbinding.NaamOpzoekenVolgtDeContext"},
        .omgeving = {"KV_STILLE_DNS=1"},
        .samen = true,
        .limiet = 60s};
    // The link must be resolved here: once unshare is running, /proc/self/exe would name unshare
    // itself.
    op.argv[3] = std::filesystem::read_symlink("/proc/self/exe").string();
    const Afloop a = Voer(Context::Achtergrond(), op);
    // Skips only when unshare itself complains, for example where the system forbids user
    // namespaces; a failure of the inner test still counts.
    if (a.status != 0 && a.uit.find("unshare: ") != std::string::npos) GTEST_SKIP() << a.uit;
    EXPECT_EQ(a.status, 0) << a.uit;
    // Status 0 alone proves little, as a filter that matches no test, or a skipped test, can end
    // with 0 too.
    EXPECT_NE(a.uit.find("[  PASSED  ] 1 test"), std::string::npos) << a.uit;
    return;
  }
  // A new network namespace starts with its loopback interface down.
  ASSERT_FALSE(Voer(Context::Achtergrond(), Aanroep{.argv = {"ip", "link", "set", "lo", "up"}}).fout);
  // Bound but never read, so queries vanish without a reply. With no socket on the port the kernel
  // would refuse them and the look-up would fail at once.
  const int stil = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(53);
  ASSERT_EQ(::bind(stil, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  proefhulp::TijdelijkeMap map("dns");
  // One attempt of 3 s is longer than the 2 s limit checked below, so a look-up that waited for
  // the resolver would be noticed.
  std::ofstream(map / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:3 attempts:1\n";
  const Afloop m = Voer(Context::Achtergrond(),
                        Aanroep{.argv = {"mount", "--bind", map / "resolv.conf", "/etc/resolv.conf"}, .samen = true});
  ASSERT_FALSE(m.fout) << m.uit;

  const std::string adres = "printer.kavelo-proef.invalid:9100";
  {
    auto [ctx, stop] = MetLimiet(Context::Achtergrond(), 300ms);
    const auto begin = Klok::now();
    auto v = TcpVerbinding::Open(ctx, adres);
    const auto duur = Klok::now() - begin;
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Tekst(), "dial tcp: lookup printer.kavelo-proef.invalid: i/o timeout");
    EXPECT_TRUE(v.error().Is(FoutVerlopen()));
    EXPECT_LT(duur, 2s) << "the look-up ignored the deadline";
  }
  {
    auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
    // Same silent server, but now the context is cancelled after 100 ms instead of expiring, which
    // must give the other error text.
    std::jthread stopper([stop = stop] {
      std::this_thread::sleep_for(100ms);
      stop();
    });
    const auto begin = Klok::now();
    auto v = TcpVerbinding::Open(ctx, adres);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Tekst(), "dial tcp: lookup printer.kavelo-proef.invalid: operation was canceled");
    EXPECT_LT(Klok::now() - begin, 2s);
  }
  ::close(stil);
}

}  // namespace
}  // namespace kavelo::kern
