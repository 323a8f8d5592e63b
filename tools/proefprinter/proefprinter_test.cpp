/*
 * Drives the printer over real loopback sockets, as a print client would, and then compares what
 * came over the wire with what the printer object reports. Most tests start a printer on a free
 * port, optionally set its state, send bytes through a small blocking client, and wait with a time
 * limit for a job or a label count. Closing the client, or its sending side, is what completes a
 * job, so the order in which clients open and close is part of what is tested. The last test runs
 * the built program as a child process instead.
 */
#include "proefprinter/proefprinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brother/brother.h"
#include "kern/bestand.h"
#include "printtaal/schrijf.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefprinter/antwoord.h"
#include "raster/beeld.h"
#include "zebra/zebra.h"

namespace kavelo::proefprinter {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A plain blocking client; reads give up after 300 ms of silence.
class Klant {
 public:
  explicit Klant(std::uint16_t poort) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(poort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    verbonden_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Saved at once, because the setsockopt below may overwrite errno. The value means something
    // only when connect failed.
    fout_ = errno;
    timeval t{0, 300000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~Klant() { Sluit(); }
  bool Verbonden() const { return verbonden_; }
  int Fout() const { return fout_; }
  void Stuur(std::string_view s) {
    // A fatal assertion only leaves this method; the calling test runs on. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE that would end the whole
    // test program.
    ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Reads until n bytes are in, the peer closes, or it stays silent.
  std::string Lees(std::size_t n) {
    std::string uit;
    char buf[512];
    while (uit.size() < n) {
      // Asks for no more than is still missing, so bytes beyond n stay in the socket for the next
      // call. A test can thus read a 32-byte Brother answer and then the Zebra answer that follows
      // it. Silence, a close and an error all end the loop the same way, with what came in so far.
      const ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - uit.size()), 0);
      if (r <= 0) break;
      uit.append(buf, static_cast<std::size_t>(r));
    }
    return uit;
  }
  void Sluit() {
    if (fd_ >= 0) close(fd_);
    // Makes a second call harmless: the destructor also closes, and by then the number could
    // belong to another descriptor.
    fd_ = -1;
  }
  // The end of the data; the printer may still answer.
  void SluitSchrijven() { shutdown(fd_, SHUT_WR); }

 private:
  int fd_ = -1;
  bool verbonden_ = false;
  int fout_ = 0;
};

// A fresh context per call, so the time starts to run at the wait it is passed to.
kern::Context binnen(kern::Duur d) {
  return kern::MetLimiet(kern::Context::Achtergrond(), d).first;
}

std::unique_ptr<Proefprinter> start(Opties o = {}) {
  auto p = Proefprinter::Start(std::move(o));
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. A failed start gives nullptr, which is why each caller checks the result before using
  // it.
  EXPECT_TRUE(p) << (p ? "" : p.error().Tekst());
  return p ? std::move(*p) : nullptr;
}

using proefhulp::TijdelijkeMap;

TEST(Proefprinter, BewaartElkeVerbindingAlsOpdracht) {
  TijdelijkeMap map("proefprinter");
  auto p = start({.Map = map / "banen"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Adres(), "127.0.0.1:" + std::to_string(p->Poort()));
  {
    Klant k(p->Poort());
    ASSERT_TRUE(k.Verbonden());
    k.Stuur("^XA");
    k.Stuur("^FDeen^FS^XZ");
  }
  { Klant leeg(p->Poort()); }  // a reachability check: no job
  {
    Klant k(p->Poort());
    k.Stuur("\x1B@\x1D\x76\x30");  // ESC @ starts like ESC i S but is a job
  }
  auto tweede = p->WachtOpOpdracht(binnen(5s), 2);
  ASSERT_TRUE(tweede) << tweede.error().Tekst();
  EXPECT_EQ(*tweede, "\x1B@\x1D\x76\x30");
  EXPECT_THAT(p->Opdrachten(), ElementsAre("^XA^FDeen^FS^XZ", "\x1B@\x1D\x76\x30"));
  EXPECT_EQ(p->Verbindingen(), 3u);
  EXPECT_TRUE(p->Vragen().empty());

  // Read without a further wait, so a job's file must already be in place when the job counts as
  // received.
  auto eerste = kern::LeesBestand(map / "banen/opdracht-0001.bin", 1 << 20);
  ASSERT_TRUE(eerste);
  EXPECT_EQ(*eerste, "^XA^FDeen^FS^XZ");
  struct stat st {};
  ASSERT_EQ(stat((map / "banen/opdracht-0002.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Proefprinter, NummertOpdrachtenOpVolgordeVanAannemen) {
  auto p = start();
  ASSERT_TRUE(p);
  auto eerste = std::make_unique<Klant>(p->Poort());
  eerste->Stuur("eerste");
  {
    Klant tweede(p->Poort());
    tweede.Stuur("tweede");
  }
  Klant vraag(p->Poort());  // an open query connection holds back later jobs only
  vraag.Stuur("~HS");
  // The answer shows that this connection was accepted, and so the two before it as well. The wait
  // below therefore fails because the first is still open, not because the printer had yet to see
  // them.
  EXPECT_FALSE(vraag.Lees(1).empty());
  EXPECT_FALSE(p->WachtOpOpdracht(binnen(100ms), 1)) << "the first connection is still open";
  eerste.reset();
  auto een = p->WachtOpOpdracht(binnen(5s), 1);
  auto twee = p->WachtOpOpdracht(binnen(5s), 2);
  ASSERT_TRUE(een && twee);
  EXPECT_EQ(*een, "eerste");
  EXPECT_EQ(*twee, "tweede");

  // Many short jobs in a row keep their order.
  for (int i = 0; i < 20; ++i) {
    Klant k(p->Poort());
    k.Stuur("job " + std::to_string(i));
  }
  vraag.Sluit();
  // The 20 jobs were accepted after the query connection, so they are listed only once it has
  // closed. It carried no job itself, which gives 2 + 20 = 22, with "job 0" at index 2.
  ASSERT_TRUE(p->WachtOpOpdracht(binnen(5s), 22));
  const auto alle = p->Opdrachten();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(alle[static_cast<std::size_t>(i) + 2], "job " + std::to_string(i));
}

TEST(Proefprinter, BeantwoordtVragenVoorDeOpdracht) {
  auto p = start();
  ASSERT_TRUE(p);
  Klant k(p->Poort());
  k.Stuur("~H");
  k.Stuur("I");  // a query may come in pieces
  const std::string id = k.Lees(100);
  EXPECT_EQ(id, "\x02ZD421-203dpi,V84.20.18Z,8,8176KB\x03\r\n");
  // Two queries and a job in one send: the queries are answered in order and taken out, and only
  // the rest is stored as the job.
  k.Stuur("\x1BiS~HS^XA^XZ");
  const std::string brother = k.Lees(32);
  ASSERT_EQ(brother.size(), 32u);
  EXPECT_EQ(brother.substr(0, 5), "\x80\x20\x42\x34\x41");
  EXPECT_EQ(brother[10], 62);
  EXPECT_EQ(brother[11], 0x4A);
  // The connection stays open, so this read ends after 300 ms of silence. A ~HS answer is three
  // strings, each closed by ETX (0x03), hence the count of 3 below.
  const std::string zebra = k.Lees(1000);
  EXPECT_EQ(std::count(zebra.begin(), zebra.end(), '\x03'), 3) << zebra;
  k.Sluit();
  auto job = p->WachtOpOpdracht(binnen(5s), 1);
  ASSERT_TRUE(job) << job.error().Tekst();
  EXPECT_EQ(*job, "^XA^XZ");
  EXPECT_THAT(p->Vragen(), ElementsAre("~HI", "ESC i S", "~HS"));
}

// What the printer says of its printing, asked as a printer would be.
zebra::ZebraStand zebraStand(const Proefprinter& p) {
  Klant k(p.Poort());
  k.Stuur("~HS");
  // The length is not known beforehand, so each call waits out the 300 ms of silence. At 50 labels
  // a second that is time for 15 labels, so counters read around it are only certain while
  // something holds the printing.
  auto z = zebra::Lees(k.Lees(1000));
  EXPECT_TRUE(z) << z.error().Tekst();
  return z.value_or(zebra::ZebraStand{});
}
brother::Stand brotherStand(const Proefprinter& p) {
  Klant k(p.Poort());
  k.Stuur("\x1BiS");
  auto b = brother::Lees(k.Lees(32));
  EXPECT_TRUE(b) << b.error().Tekst();
  return b.value_or(brother::Stand{});
}
void stuurOpdracht(const Proefprinter& p, std::string_view opdracht) {
  // Leaving the function closes the connection, which ends the job. The printer may store it
  // later, so callers wait for it themselves.
  Klant k(p.Poort());
  k.Stuur(opdracht);
}

TEST(Proefprinter, LabelsPerOpdracht) {
  // One number per format: its ^PQ count, or 1 when that is absent or 0. Commands count in either
  // case, and data without a complete format, even empty data, is one label.
  const struct {
    std::string opdracht;
    std::vector<std::int64_t> labels;
  } gevallen[] = {
      {"^XA^FDeen^FS^XZ", {1}},   {"^xa^pq3^xz", {3}},  {"^XA^PQ2,0,1,Y^XZ^XA^XZ\r\n^XA^PQ0^XZ", {2, 1, 1}},
      {"^XA^FDzonder eind", {1}}, {"\x1B@rommel", {1}}, {"", {1}},
  };
  for (const auto& g : gevallen) EXPECT_EQ(Labels(g.opdracht), g.labels) << g.opdracht;
}

TEST(Proefprinter, DruktMetZijnSnelheidEnTeltMee) {
  auto p = start({.LabelsPerSeconde = 50});
  ASSERT_TRUE(p);
  // Paused, the job waits whole in the buffer: its counters are certain.
  ASSERT_FALSE(p->ZetStaat({.Pauze = true}));
  stuurOpdracht(*p, "^XA^PQ3^XZ^XA^XZ");
  ASSERT_TRUE(p->WachtOpOpdracht(binnen(5s), 1));
  const zebra::ZebraStand z = zebraStand(*p);
  EXPECT_TRUE(z.Pauze);
  // The first format is the one being printed, with its 3 labels left; only the second waits
  // behind it.
  EXPECT_EQ(z.FormatenInBuffer, 1);
  EXPECT_EQ(z.LabelsOver, 3);
  EXPECT_EQ(brotherStand(*p).Fase, brother::kFasePrint);
  EXPECT_EQ(p->Voortgang().Gedrukt, 0);

  // A new state replaces the old one whole, so the defaults lift the pause. Then 3 + 1 = 4 labels
  // come out, one every 20 ms.
  ASSERT_FALSE(p->ZetStaat({}));
  auto gedrukt = p->WachtOpGedrukt(binnen(10s), 4);
  ASSERT_TRUE(gedrukt) << gedrukt.error().Tekst();
  EXPECT_EQ(*gedrukt, 4);
  const zebra::ZebraStand leeg = zebraStand(*p);
  EXPECT_EQ(leeg.FormatenInBuffer, 0);
  EXPECT_EQ(leeg.LabelsOver, 0);
  const brother::Stand b = brotherStand(*p);
  EXPECT_EQ(b.Fase, brother::kFaseWacht);
  EXPECT_EQ(b.StatusSoort, 0x00);
}

TEST(Proefprinter, PapierOpNaEnWeerVerder) {
  auto p = start({.LabelsPerSeconde = 100});
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->ZetStaat({.PapierOpNa = 2}));
  stuurOpdracht(*p, "^XA^XZ^XA^XZ^XA^XZ^XA^XZ^XA^XZ");
  ASSERT_TRUE(p->WachtOpGedrukt(binnen(10s), 2));
  ASSERT_TRUE(p->HuidigeStaat().PapierOp) << "na 2 labels is het papier op";
  const Voortgang v = p->Voortgang();
  // Of five formats with one label each, two are out. The third is at the front with 1 label left,
  // and the fourth and fifth wait behind it.
  EXPECT_EQ(v.Gedrukt, 2);
  EXPECT_EQ(v.Formaten, 2);
  EXPECT_EQ(v.Labels, 1);
  const zebra::ZebraStand z = zebraStand(*p);
  EXPECT_TRUE(z.PapierOp);
  EXPECT_EQ(z.FormatenInBuffer, 2);
  EXPECT_EQ(z.LabelsOver, 1);
  EXPECT_EQ(brotherStand(*p).Probleem(), "Geen labels in de printer");

  // An open head holds it just as well; closed again, it prints the rest.
  ASSERT_FALSE(p->ZetStaat({.KopOpen = true}));
  EXPECT_EQ(p->Voortgang().Gedrukt, 2);
  EXPECT_TRUE(zebraStand(*p).KopOpen);
  ASSERT_FALSE(p->ZetStaat({}));
  // The count goes on from 2 to 5; a change of state neither resets it nor drops the waiting
  // formats.
  ASSERT_TRUE(p->WachtOpGedrukt(binnen(10s), 5));
  EXPECT_EQ(p->Voortgang().Formaten, 0);
  EXPECT_EQ(p->Voortgang().Labels, 0);
  EXPECT_FALSE(p->HuidigeStaat().PapierOp);
}

TEST(Proefprinter, ZonderSnelheidMeteenKlaar) {
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->ZetStaat({.MeldKlaar = true}));
  {
    Klant k(p->Poort());
    k.Stuur("\x1B@^XA^PQ2^XZ");
    // Closes only the sending side: the printer sees the end of the job, while the client can
    // still receive the completion status.
    k.SluitSchrijven();
    // The Brother's own word that the job came out, on the job's connection.
    auto b = brother::Lees(k.Lees(32));
    ASSERT_TRUE(b) << b.error().Tekst();
    EXPECT_EQ(b->StatusSoort, brother::kPrintenKlaar);
  }
  ASSERT_TRUE(p->WachtOpOpdracht(binnen(5s), 1));
  EXPECT_EQ(p->Voortgang().Gedrukt, 2);
  const zebra::ZebraStand z = zebraStand(*p);
  EXPECT_EQ(z.FormatenInBuffer, 0);
  EXPECT_EQ(z.LabelsOver, 0);
  EXPECT_FALSE(Proefprinter::Start({.LabelsPerSeconde = -1}));
}

TEST(Proefprinter, ZwijgenEnEigenAntwoord) {
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->ZetStaat({.Zwijgen = true}));
  {
    Klant k(p->Poort());
    k.Stuur("~HS");
    EXPECT_EQ(k.Lees(1), "");
  }
  ASSERT_FALSE(p->ZetStaat({.Antwoord = std::string("\x02kapot\x03")}));
  Klant k(p->Poort());
  k.Stuur("~HS");
  EXPECT_EQ(k.Lees(1000), "\x02kapot\x03") << "then the printer closes";
  EXPECT_EQ(p->Vragen().size(), 2u);
}

TEST(Proefprinter, WeigertVerbindingenEnOpentWeer) {
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->ZetStaat({.Weigeren = true}));
  {
    Klant k(p->Poort());
    EXPECT_FALSE(k.Verbonden());
    EXPECT_EQ(k.Fout(), ECONNREFUSED);
  }
  // Meanwhile the port stays its own: another program cannot take it, so
  // the printer comes back at the same address.
  {
    const int ander = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(ander, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(p->Poort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int r = bind(ander, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Kept before close can change errno.
    const int waarom = errno;
    close(ander);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(waarom, EADDRINUSE);
  }
  ASSERT_FALSE(p->ZetStaat({}));
  Klant k(p->Poort());
  ASSERT_TRUE(k.Verbonden());
  k.Stuur("x");
  k.Sluit();
  EXPECT_TRUE(p->WachtOpOpdracht(binnen(5s), 1));
}

TEST(Proefprinter, WachtenEindigtMetDeContext) {
  auto p = start();
  ASSERT_TRUE(p);
  auto r = p->WachtOpOpdracht(binnen(50ms), 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kern::FoutVerlopen()));
  EXPECT_EQ(r.error().Tekst(), "opdracht 1 kwam niet binnen (0 ontvangen): context deadline exceeded");

  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  // Cancelling is the only thing that ends this wait, as the context has no limit. The thread is
  // declared after stop and so is joined before stop goes away.
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(20ms);
    stop();
  });
  auto s = p->WachtOpOpdracht(ctx, 3);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(kern::FoutGeannuleerd()));
}

TEST(Proefprinter, StoptMetOpenVerbindingen) {
  auto p = start();
  ASSERT_TRUE(p);
  Klant k(p->Poort());
  k.Stuur("half");
  p.reset();  // must not wait for the client
  EXPECT_EQ(k.Lees(1), "");
}

// A small page with a recognisable pattern.
raster::Beeld proefbeeld() {
  raster::Beeld b(40, 16);
  // A diagonal on the left and a bar in row 3 on the right: mirrored or turned upside down, the
  // image would no longer equal itself.
  for (int i = 0; i < 16; ++i) b.Zet(i, i);
  for (int x = 20; x < 40; ++x) b.Zet(x, 3);
  return b;
}

TEST(Proefprinter, ToontWatHijOntving) {
  TijdelijkeMap map("proefprinter");
  auto p = start({.Map = map.Pad(), .Taal = "zpl"});
  ASSERT_TRUE(p);
  const raster::Beeld beeld = proefbeeld();
  const std::string zpl = printtaal::ZPL({.Beelden = std::span(&beeld, 1), .Aantal = 2, .DPI = 203});
  {
    Klant k(p->Poort());
    k.Stuur(zpl);
  }
  {
    Klant k(p->Poort());
    k.Stuur("^XA^XZ");  // not something the reader can show
  }
  ASSERT_TRUE(p->WachtOpOpdracht(binnen(5s), 2));

  auto gelezen = p->Beelden("zpl", 1);
  ASSERT_TRUE(gelezen) << gelezen.error().Tekst();
  // Two copies are one image with a count of 2, not two images.
  ASSERT_EQ(gelezen->Beelden.size(), 1u);
  EXPECT_EQ(gelezen->Beelden[0], beeld);
  EXPECT_THAT(gelezen->Aantallen, ElementsAre(2));
  auto pngs = p->PNGs("zpl", 1);
  ASSERT_TRUE(pngs) << pngs.error().Tekst();
  ASSERT_EQ(pngs->size(), 1u);
  EXPECT_EQ((*pngs)[0], *beeld.PNG());

  // The same, as files beside the job; a job the reader refuses leaves its reason.
  auto bestand = kern::LeesBestand(map / "opdracht-0001-1.png", 1 << 20);
  ASSERT_TRUE(bestand);
  EXPECT_EQ(*bestand, (*pngs)[0]);
  auto fout = kern::LeesBestand(map / "opdracht-0002.fout.txt", 1 << 20);
  ASSERT_TRUE(fout);
  EXPECT_EQ(*fout, "geen ^GFA gevonden\n");

  EXPECT_FALSE(p->Beelden("zpl", 3));
  EXPECT_EQ(p->Beelden("zpl", 0).error().Tekst(), "opdracht 0 is er niet (2 ontvangen)");
  EXPECT_EQ(p->Beelden("pcl", 1).error().Tekst(), "de taal \"pcl\" kan de kavelo niet lezen");
}

TEST(Proefprinter, AlsProgramma) {
  TijdelijkeMap map("proefprinter");
  const std::string uitvoer = map / "uit.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string prog = KAVELO_BOUW "/tools/proefprinter/proefprinter";
    const std::string banen = map / "banen";
    freopen(uitvoer.c_str(), "w", stdout);
    execl(prog.c_str(), prog.c_str(), "-poort", "0", "-map", banen.c_str(), "-kop-open", nullptr);
    // Reached only when execl fails. _exit skips the parent's cleanup, which the forked copy must
    // not run.
    _exit(127);
  }
  std::string regel;
  // Polls for at most 500 x 10 ms = 5 s. With port 0 the program picks the port, so its first line
  // is the only place to learn it.
  for (int i = 0; i < 500 && regel.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream in(uitvoer);
    std::getline(in, regel);
  }
  ASSERT_THAT(regel, HasSubstr("proefprinter luistert op 127.0.0.1:"));
  const auto poort = static_cast<std::uint16_t>(std::stoi(regel.substr(regel.rfind(':') + 1)));
  {
    Klant k(poort);
    ASSERT_TRUE(k.Verbonden());
    k.Stuur("~HS");
    const std::string a = k.Lees(1000);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // zeros would become part of \x02.
    EXPECT_THAT(a, HasSubstr("\x02"
                             "000,0,1,0,"))
        << "head open";
    k.Stuur("^XA^XZ");
  }
  const std::string bestand = map / "banen/opdracht-0001.bin";
  for (int i = 0; i < 500 && !std::filesystem::exists(bestand); ++i) std::this_thread::sleep_for(10ms);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // SIGTERM must lead to an ordinary exit with code 0; a process killed by the signal fails
  // WIFEXITED. The job is read only after this, when the program can no longer be writing it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto job = kern::LeesBestand(bestand, 1 << 20);
  ASSERT_TRUE(job);
  EXPECT_EQ(*job, "^XA^XZ");
}

}  // namespace
}  // namespace kavelo::proefprinter
