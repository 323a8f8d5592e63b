// Sending by raw TCP and asking label printers whether they can take a job,
// against the test label printer on 127.0.0.1; the per-printer lock, a
// transfer cut off by the printer, and the routes that are not there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kern/proces.h"
#include "kern/taken.h"
#include "printen/intern/sturen.h"
#include "printen/intern/tcp.h"
#include "printen/printen.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefprinter/proeftest.h"

namespace kavelo::printen {
namespace {

using namespace std::chrono_literals;
using printers::Printer;

Printer OpSocket(std::string taal, std::string socket, std::string sleutel = "") {
  Printer p;
  p.Sleutel = sleutel.empty() ? "net:" + socket : sleutel;
  p.Naam = "Proef";
  p.Taal = std::move(taal);
  p.Soort = "label";
  p.Socket = std::move(socket);
  return p;
}

const NietAangekomen& MoetNietAangekomen(const kern::Fout& f) {
  static const NietAangekomen leeg("", {});
  const NietAangekomen* n = f.Als<NietAangekomen>();
  EXPECT_NE(n, nullptr) << "geen NietAangekomen: " << f;
  return n ? *n : leeg;
}

class Tcp : public proefprinter::MetProefprinter {
 protected:
  void SetUp() override {
    MetProefprinter::SetUp();
    // A printer that keeps its state to itself costs the whole wait.
    s.Limieten.ZebraStatus = 300ms;
    s.Limieten.BrotherStatus = 300ms;
  }
  Stuurder s;
};

TEST_F(Tcp, ZebraStandInDeVasteVolgorde) {
  const Printer p = OpSocket("zpl", printer_->Adres());
  struct Geval {
    proefprinter::Staat staat;
    const char* reden;
  } gevallen[] = {
      {{}, ""},
      {{.KopOpen = true, .PapierOp = true, .Pauze = true}, "Klep open"},
      {{.PapierOp = true, .Pauze = true}, "Labels op"},
      {{.Pauze = true}, "Gepauzeerd op de printer"},
      // A printer that takes the connection but keeps its state to itself
      // can still take the job.
      {{.Zwijgen = true}, ""},
      {{.Weigeren = true}, "Niet bereikbaar"},
  };
  for (const Geval& g : gevallen) {
    zet(g.staat);
    EXPECT_EQ(s.KanNu(ctx_, p, "tcp"), g.reden) << "verwacht " << g.reden;
  }
}

TEST_F(Tcp, ZwijgendeZebraKrijgtZijnOpdracht) {
  zet({.Zwijgen = true});
  const Printer p = OpSocket("zpl", printer_->Adres());
  ASSERT_EQ(s.KanNu(ctx_, p, "tcp"), "");
  auto v = s.Stuur(ctx_, p, "tcp", {"Label", "zpl", "^XA^FDhallo^FS^XZ", 1});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->Route, "tcp");
  EXPECT_EQ(v->Job, 0) << "over TCP is er niets te volgen";
  auto job = printer_->WachtOpOpdracht(ctx_, 1);
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(*job, "^XA^FDhallo^FS^XZ");
}

TEST_F(Tcp, TweeExemplarenTweeKeerOpEenVerbinding) {
  const Printer p = OpSocket("zpl", printer_->Adres());
  const std::size_t voor = printer_->Verbindingen();
  const std::string zpl = "^XA^FO10,10^GB100,100,100^FS^XZ";
  for (int keer = 1; keer <= 2; ++keer) {
    auto v = s.Stuur(ctx_, p, "tcp", {"Label", "zpl", zpl, 2});
    ASSERT_TRUE(v) << v.error();
    auto job = printer_->WachtOpOpdracht(ctx_, static_cast<std::size_t>(keer));
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ(*job, zpl + zpl) << "de hele inhoud twee keer, keer " << keer;
  }
  EXPECT_EQ(printer_->Verbindingen() - voor, 2u) << "één verbinding per overdracht";
  EXPECT_EQ(printer_->Opdrachten().size(), 2u);
}

TEST_F(Tcp, WeigerendePrinterIsNietAangekomen) {
  zet({.Weigeren = true});
  for (const char* taal : {"zpl", "escpos", "epl"}) {
    const Printer p = OpSocket(taal, printer_->Adres());
    EXPECT_EQ(s.KanNu(ctx_, p, "tcp"), "Niet bereikbaar") << taal;
    auto v = s.Stuur(ctx_, p, "tcp", {"Label", taal, "data", 1});
    ASSERT_FALSE(v) << taal;
    const NietAangekomen& n = MoetNietAangekomen(v.error());
    EXPECT_EQ(n.Reden, "Niet bereikbaar");
    EXPECT_EQ(v.error().Tekst(), "de printer op " + printer_->Adres() + " is niet bereikbaar: dial tcp " +
                                     printer_->Adres() + ": connect: connection refused");
  }
  zet({});
  EXPECT_EQ(s.KanNu(ctx_, OpSocket("escpos", printer_->Adres()), "tcp"), "") << "bereikbaar: geen reden";
}

TEST_F(Tcp, BrotherProblemenVers) {
  const Printer p = OpSocket("brother", printer_->Adres());
  zet({});
  EXPECT_EQ(s.KanNu(ctx_, p, "tcp"), "");
  zet({.KopOpen = true});
  const std::string open = s.KanNu(ctx_, p, "tcp");
  EXPECT_FALSE(open.empty());
  zet({.PapierOp = true});
  const std::string op = s.KanNu(ctx_, p, "tcp");
  EXPECT_FALSE(op.empty());
  EXPECT_NE(open, op) << "elke vraag is vers, geen onthouden antwoord";
  // The texts are those of the Brother status itself.
  auto vers = brother::VraagStand(ctx_, printer_->Adres(), 3s);
  ASSERT_TRUE(vers) << vers.error();
  EXPECT_EQ(op, vers->Probleem());
  // No status: reachable is enough.
  zet({.Zwijgen = true});
  EXPECT_EQ(s.KanNu(ctx_, p, "tcp"), "");
  zet({.Weigeren = true});
  EXPECT_EQ(s.KanNu(ctx_, p, "tcp"), "Niet bereikbaar");
}

TEST_F(Tcp, GrensEnOnbekendeRoute) {
  Stuurder proef;
  proef.Grens.AlleenProef = true;
  const Printer ver = OpSocket("zpl", "10.0.0.5:9100");
  EXPECT_EQ(proef.KanNu(ctx_, ver, "tcp"), "") << "de overdracht meldt de grens";
  auto v = proef.Stuur(ctx_, ver, "tcp", {"Label", "zpl", "^XA^XZ", 1});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Als<NietAangekomen>(), nullptr) << "de grens is definitief";
  EXPECT_EQ(v.error().Tekst(),
            "dit is een proef: de kavelo maakt alleen contact met deze computer zelf, niet met 10.0.0.5:9100");

  auto w = s.Stuur(ctx_, OpSocket("zpl", printer_->Adres()), "fax", {"Label", "zpl", "^XA^XZ", 1});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Tekst(), "onbekende route \"fax\"");

  auto [gestopt, stop] = kern::MetAnnuleren(ctx_);
  stop();
  auto x = s.Stuur(gestopt, OpSocket("zpl", printer_->Adres()), "tcp", {"Label", "zpl", "^XA^XZ", 1});
  ASSERT_FALSE(x);
  EXPECT_EQ(MoetNietAangekomen(x.error()).Reden, "Gestopt voor het versturen");
  EXPECT_TRUE(x.error().Is(kern::FoutGeannuleerd()));
  EXPECT_EQ(printer_->Verbindingen(), 0u) << "niets verstuurd";
}

TEST_F(Tcp, VerbrokenNaDeHeleOpdracht) {
  // The printer reads N bytes of the job and then resets the connection
  // (SO_LINGER 0). All of it read: a Zebra or Brother is asked its status
  // and decides; any other printer cannot tell, so the job fails with a
  // sentence that says to look. Part of it read, with the rest still being
  // written: the transfer broke, a plain failure, nothing is asked.
  const std::string label = "^XA^FO10,10^FDhallo^FS" + std::string(20000, 'x') + "^XZ";
  const std::string groot(32u << 20, 'x');  // more than the connection buffers hold
  const std::string kNaDeOpdracht =
      "De printer brak de verbinding af nadat hij de opdracht had ontvangen. Kijk of het label eruit kwam.";
  const std::string kHalverwege =
      "De verbinding met de printer brak af tijdens het versturen. Kijk of het label eruit kwam; zo niet, print het "
      "opnieuw.";
  struct Geval {
    const char* naam;
    std::string taal;
    std::string soort;
    proefprinter::Staat staat;
    const std::string* inhoud;
    std::size_t gelezen;  // bytes the printer reads before the reset
    bool vraagt;          // the status is asked after the reset
    std::string melding;  // empty: it printed
  } gevallen[] = {
      {"zebra, alles, klaar", "zpl", "label", {}, &label, label.size(), true, ""},
      {"zebra, alles, iets wacht", "zpl", "label", {.Bezig = true}, &label, label.size(), true, kNaDeOpdracht},
      {"zebra, alles, half formaat", "zpl", "label", {.HalfFormaat = true}, &label, label.size(), true, kNaDeOpdracht},
      {"zebra, alles, klep open", "zpl", "label", {.KopOpen = true}, &label, label.size(), true, kNaDeOpdracht},
      {"zebra, alles, geen status", "zpl", "label", {.Zwijgen = true}, &label, label.size(), true, kNaDeOpdracht},
      {"brother, alles, klaar", "brother", "etiket", {}, &label, label.size(), true, ""},
      {"brother, alles, labels op", "brother", "etiket", {.PapierOp = true}, &label, label.size(), true, kNaDeOpdracht},
      {"brother, alles, bezig", "brother", "etiket", {.Bezig = true}, &label, label.size(), true, kNaDeOpdracht},
      {"epl, alles", "epl", "label", {}, &label, label.size(), false, kNaDeOpdracht},
      {"bon, alles",
       "escpos",
       "bon",
       {},
       &label,
       label.size(),
       false,
       "De printer brak de verbinding af nadat hij de opdracht had ontvangen. Kijk of de bon eruit kwam."},
      {"zebra, deel", "zpl", "label", {}, &groot, 3000, false, kHalverwege},
  };
  for (const Geval& g : gevallen) {
    proefprinter::Staat staat = g.staat;
    staat.ResetNa = g.gelezen;
    zet(staat);
    const std::size_t vragen = printer_->Vragen().size();
    const std::size_t opdrachten = printer_->Opdrachten().size();
    Printer p = OpSocket(g.taal, printer_->Adres());
    p.Soort = g.soort;
    auto v = s.Stuur(ctx_, p, "tcp", {"Label", g.taal, *g.inhoud, 1});
    if (g.melding.empty()) {
      EXPECT_TRUE(v) << g.naam << ": " << v.error();
    } else if (!v) {
      EXPECT_EQ(v.error().Als<NietAangekomen>(), nullptr) << g.naam << ": nooit opnieuw";
      EXPECT_EQ(MeldingVan(v.error()), g.melding) << g.naam << ": " << v.error();
      // The socket's words stay in the error's text, for the log.
      const bool deel = g.gelezen < g.inhoud->size();
      EXPECT_TRUE(v.error().Tekst().starts_with("versturen naar " + printer_->Adres() +
                                                " brak af: " + (deel ? "write tcp " : "")))
          << g.naam << ": " << v.error();
    } else {
      ADD_FAILURE() << g.naam << ": geprint, verwacht: " << g.melding;
    }
    EXPECT_EQ(printer_->Vragen().size() - vragen, g.vraagt ? 1u : 0u) << g.naam;
    auto job = printer_->WachtOpOpdracht(ctx_, opdrachten + 1);
    ASSERT_TRUE(job) << g.naam << ": " << job.error();
    EXPECT_EQ(job->size(), g.gelezen) << g.naam;
  }
}

// A listener that records how many connections are open at once, keeping
// each open a moment after the client has sent everything.
class Teller {
 public:
  Teller() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    poort_ = ntohs(a.sin_port);
    taken_.Start([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        taken_.Start([this, c] {
          const int nu = ++open_;
          int m = max_.load();
          while (nu > m && !max_.compare_exchange_weak(m, nu)) {
          }
          char buf[256];
          while (::recv(c, buf, sizeof buf, 0) > 0) {
          }
          std::this_thread::sleep_for(50ms);
          --open_;
          ::close(c);
        });
      }
    });
  }
  ~Teller() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  std::string Adres() const { return "127.0.0.1:" + std::to_string(poort_); }
  int Max() const { return max_; }

 private:
  int fd_ = -1;
  int poort_ = 0;
  std::atomic<int> open_{0}, max_{0};
  kern::Taken taken_;
};

TEST(TcpSlot, EenPrinterTegelijkAndereNaastElkaar) {
  const kern::Context ctx = kern::Context::Achtergrond();
  Stuurder s;
  {
    Teller t;
    kern::Taken taken;
    // Four hand-overs to one printer, as from four job queues at once.
    for (int i = 0; i < 4; ++i) {
      taken.Start([&] {
        EXPECT_TRUE(s.Stuur(ctx, OpSocket("escpos", t.Adres(), "net:een"), "tcp", {"B", "escpos", "x", 1}));
      });
    }
    taken.Wacht();
    EXPECT_EQ(t.Max(), 1) << "nooit twee overdrachten tegelijk naar één printer";
  }
  {
    Teller t;
    kern::Taken taken;
    for (int i = 0; i < 4; ++i) {
      taken.Start([&, i] {
        EXPECT_TRUE(
            s.Stuur(ctx, OpSocket("escpos", t.Adres(), "net:p" + std::to_string(i)), "tcp", {"B", "escpos", "x", 1}));
      });
    }
    taken.Wacht();
    EXPECT_GT(t.Max(), 1) << "verschillende printers naast elkaar";
  }
}

TEST(TcpAfgebroken, PrinterSluitMiddenInDeOverdracht) {
  // A printer that takes the connection and the first bytes, then resets it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string adres = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  kern::Taken t;
  t.Start([fd] {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    for (std::size_t n = 0; n < (64u << 10);) {
      const ssize_t k = ::recv(c, buf, sizeof buf, 0);
      if (k <= 0) break;
      n += static_cast<std::size_t>(k);
    }
    linger l{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c);
  });
  Stuurder s;
  auto v = s.Stuur(kern::Context::Achtergrond(), OpSocket("zpl", adres), "tcp",
                   {"Groot", "zpl", std::string(32u << 20, 'x'), 1});
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Als<NietAangekomen>(), nullptr) << "afgebroken is definitief: " << v.error().Tekst();
  EXPECT_TRUE(v.error().Tekst().starts_with("versturen naar " + adres + " brak af: write tcp ")) << v.error();
}

TEST(TcpAfgebroken, PrinterGooitOngelezenDataWeg) {
  // A printer that reads the start of the label and closes with the rest
  // unread: its system answers our end of the data with a reset. Every
  // write went into our own buffers, yet the label did not arrive whole.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string adres = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  kern::Taken t;
  t.Start([fd] {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[100];
    for (std::size_t n = 0; n < sizeof buf;) {
      const ssize_t k = ::recv(c, buf, sizeof buf - n, 0);
      if (k <= 0) break;
      n += static_cast<std::size_t>(k);
    }
    std::this_thread::sleep_for(100ms);  // the rest of the label is here, unread
    ::close(c);
  });
  Stuurder s;
  auto v = s.Stuur(kern::Context::Achtergrond(), OpSocket("zpl", adres), "tcp",
                   {"Label", "zpl", "^XA" + std::string(20000, 'x') + "^XZ", 1});
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  ASSERT_FALSE(v) << "de printer nam maar 100 bytes aan";
  EXPECT_EQ(v.error().Als<NietAangekomen>(), nullptr) << "half aangekomen is definitief: " << v.error().Tekst();
  EXPECT_TRUE(v.error().Tekst().starts_with("versturen naar " + adres + " brak af: read tcp ")) << v.error();
}

TEST(LpNummer, Tabel) {
  struct Geval {
    const char* uit;
    const char* wachtrij;
    std::int64_t job;
  } gevallen[] = {
      {"request id is Zebra-57 (1 file(s))\n", "Zebra", 57},
      {"request id is Morvan.Proef(2)-12 (0 file(s))\n", "Morvan.Proef(2)", 12},
      // Taken literally: the dot and the parentheses are no pattern.
      {"request id is MorvanXProef(2)-12 (0 file(s))\n", "Morvan.Proef(2)", 0},
      {"request id is Morvan.Proef2-12 (0 file(s))\n", "Morvan.Proef(2)", 0},
      {"request id is Zebra-57a\n", "Zebra", 0},
      {"", "Zebra", 0},
      {"lp: Error - no default destination available.\n", "Zebra", 0},
      {"request id is Zebra_2-9 (1 file(s))\n", "Zebra_2", 9},
      {"request id is Zebra-99999999999999999999 (1 file(s))\n", "Zebra", 0},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(lpNummer(g.uit, g.wachtrij), g.job) << g.uit;
}

}  // namespace
}  // namespace kavelo::printen

namespace kavelo::printen {
namespace {

// A name server that never answers: connecting to a printer given by a
// host name ends with the context, not when the resolver gives up. The test
// runs itself again in a private user, mount and network namespace, where
// 127.0.0.1:53 is a silent socket of its own and /etc/resolv.conf points
// there (nothing leaves the namespace).
TEST(TcpNaam, OpzoekenVolgtDeContext) {
  using namespace std::chrono_literals;
  if (std::getenv("KV_STILLE_DNS") == nullptr) {
    kern::Aanroep op{.argv = {"unshare", "-rmn", "--", "", "--gtest_filter=TcpNaam.OpzoekenVolgtDeContext"},
                     .omgeving = {"KV_STILLE_DNS=1"},
                     .samen = true,
                     .limiet = 60s};
    op.argv[3] = std::filesystem::read_symlink("/proc/self/exe").string();
    const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
    if (a.status != 0 && a.uit.find("unshare: ") != std::string::npos) GTEST_SKIP() << a.uit;
    EXPECT_EQ(a.status, 0) << a.uit;
    EXPECT_NE(a.uit.find("[  PASSED  ] 1 test"), std::string::npos) << a.uit;
    return;
  }
  ASSERT_FALSE(kern::Voer(kern::Context::Achtergrond(), kern::Aanroep{.argv = {"ip", "link", "set", "lo", "up"}}).fout);
  const int stil = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(53);
  ASSERT_EQ(::bind(stil, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  proefhulp::TijdelijkeMap map("dns");
  std::ofstream(map / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:3 attempts:1\n";
  const kern::Afloop m =
      kern::Voer(kern::Context::Achtergrond(),
                 kern::Aanroep{.argv = {"mount", "--bind", map / "resolv.conf", "/etc/resolv.conf"}, .samen = true});
  ASSERT_FALSE(m.fout) << m.uit;

  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 300ms);
  const auto begin = kern::Klok::now();
  auto v = detail::Aansluiting::Verbind(ctx, "printer.kavelo-proef.invalid:9100");
  const auto duur = kern::Klok::now() - begin;
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Tekst(), "dial tcp: lookup printer.kavelo-proef.invalid: i/o timeout");
  EXPECT_LT(duur, 2s) << "the look-up ignored the deadline";
  ::close(stil);
}

}  // namespace
}  // namespace kavelo::printen
