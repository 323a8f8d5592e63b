// Following a job on a Zebra or Brother label printer after a raw TCP
// hand-over: what one status answer says, and the whole round against the
// test label printer printing at a set speed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "kern/taken.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"
#include "proefhulp/wacht.h"
#include "proefprinter/antwoord.h"
#include "proefprinter/proefprinter.h"

namespace kavelo::printen {
namespace {

using namespace std::chrono_literals;
using printers::Printer;

// A look's result as "state|message", readable in a failure.
std::string tekst(const Gevolgd& g) {
  return g.Stand + "|" + g.Melding;
}

Printer OpSocket(std::string taal, std::string socket) {
  Printer p;
  p.Sleutel = "net:" + socket;
  p.Naam = "Proef";
  p.Taal = std::move(taal);
  p.Soort = "label";
  p.Socket = std::move(socket);
  return p;
}

TEST(ZebraGevolgd, TellersEnVlaggen) {
  struct Geval {
    zebra::ZebraStand z;
    Gevolgd verwacht;
  } gevallen[] = {
      {{.LabelsOver = 0}, {"geprint", ""}},
      // A printer that does not tell its labels: the formats alone decide.
      {{}, {"geprint", ""}},
      {{.FormatenInBuffer = 1}, {"bezig", ""}},
      {{.LabelsOver = 2}, {"bezig", ""}},
      {{.FormatenInBuffer = 2, .LabelsOver = 1}, {"bezig", ""}},
      {{.PapierOp = true, .FormatenInBuffer = 2, .LabelsOver = 1}, {"wacht", "Labels op"}},
      {{.Pauze = true, .LabelsOver = 1}, {"wacht", "Gepauzeerd op de printer"}},
      {{.KopOpen = true, .LintOp = true, .LabelsOver = 1}, {"wacht", "Klep open"}},
      {{.LintOp = true, .FormatenInBuffer = 1}, {"wacht", "Lint op"}},
      // Out of labels exactly as the last one came out: it printed.
      {{.PapierOp = true, .LabelsOver = 0}, {"geprint", ""}},
      // What is no reason to wait on the job keeps it printing.
      {{.BufferVol = true, .TeWarm = true, .LabelsOver = 3}, {"bezig", ""}},
      // A format still coming in is not counted among the formats yet: the
      // job handed over may be that one, so it has not come out.
      {{.HalfFormaat = true, .LabelsOver = 0}, {"bezig", ""}},
      {{.HalfFormaat = true}, {"bezig", ""}},
      {{.KopOpen = true, .HalfFormaat = true, .LabelsOver = 0}, {"wacht", "Klep open"}},
  };
  for (const Geval& g : gevallen) {
    EXPECT_EQ(zebraGevolgd(g.z), g.verwacht)
        << g.z.FormatenInBuffer << "/" << g.z.LabelsOver.value_or(-1) << (g.z.HalfFormaat ? " half" : "");
  }
}

TEST(BrotherGevolgd, SoortFaseEnFouten) {
  struct Geval {
    brother::Stand b;
    Gevolgd verwacht;
  } gevallen[] = {
      {{.Soort = 0x4A, .StatusSoort = brother::kPrintenKlaar}, {"geprint", ""}},
      {{.Soort = 0x4A, .Fase = brother::kFaseWacht}, {"geprint", ""}},
      {{.Soort = 0x4A, .Fase = brother::kFasePrint}, {"bezig", ""}},
      {{.Soort = 0x4A, .StatusSoort = brother::kFaseWissel, .Fase = brother::kFasePrint}, {"bezig", ""}},
      // Busy is no fault, and not done either.
      {{.Fout1 = 0x10, .Soort = 0x4A}, {"bezig", ""}},
      {{.Fout2 = 0x10, .Soort = 0x4A, .StatusSoort = brother::kFoutGemeld, .Fase = brother::kFasePrint},
       {"wacht", "Klep open"}},
      {{.Fout1 = 0x01, .StatusSoort = brother::kFoutGemeld}, {"wacht", "Geen labels in de printer"}},
      {{.Fout1 = 0x02, .Soort = 0x4A}, {"wacht", "Labels op"}},
      // An error without a text of its own (the cancel key pressed, a fan
      // fault) is no job done either, waiting phase or not.
      {{.Fout2 = 0x20, .Soort = 0x4A, .Fase = brother::kFaseWacht}, {"bezig", ""}},
      {{.Fout1 = 0x80, .Soort = 0x4A, .Fase = brother::kFaseWacht}, {"bezig", ""}},
      {{.Soort = 0x4A, .StatusSoort = brother::kFoutGemeld, .Fase = brother::kFaseWacht}, {"bezig", ""}},
  };
  for (const Geval& g : gevallen) {
    EXPECT_EQ(brotherGevolgd(g.b), g.verwacht)
        << int(g.b.Fout1) << "/" << int(g.b.Fout2) << " soort " << int(g.b.StatusSoort) << " fase " << int(g.b.Fase);
  }
}

TEST(BrotherStanden, UitWatDePrinterTerugstuurde) {
  proefprinter::Staat s;
  const std::string klaar = proefprinter::BrotherStatus(s, {}, brother::kPrintenKlaar);
  const std::string bezig = proefprinter::BrotherStatus(s, {.Labels = 1}, brother::kFaseWissel);
  const auto standen = brotherStanden("xy" + bezig + klaar + "rest");
  ASSERT_EQ(standen.size(), 2u);
  EXPECT_EQ(standen[0].StatusSoort, brother::kFaseWissel);
  EXPECT_EQ(standen[0].Fase, brother::kFasePrint);
  EXPECT_EQ(standen[1].StatusSoort, brother::kPrintenKlaar);
  EXPECT_TRUE(brotherStanden("").empty());
  EXPECT_TRUE(brotherStanden(klaar.substr(1)).empty());
}

class VolgPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = proefprinter::Proefprinter::Start({.LabelsPerSeconde = 200});
    ASSERT_TRUE(p) << p.error().Tekst();
    printer_ = std::move(*p);
    s.Limieten.ZebraStatus = 300ms;
    s.Limieten.BrotherStatus = 300ms;
    // Every look asks, unless a test shares answers itself.
    s.Limieten.Gedeeld = 0ms;
  }
  void zet(proefprinter::Staat st) { ASSERT_FALSE(printer_->ZetStaat(std::move(st))); }
  // KanNu and Stuur, as the queue calls them (whatever KanNu's reason: the
  // test sends anyway).
  Verzonden stuur(const Printer& p, const std::string& inhoud, int aantal = 1) {
    static_cast<void>(s.KanNu(ctx_, p, "tcp"));
    auto v = s.Stuur(ctx_, p, "tcp", {"Label", p.Taal, inhoud, aantal});
    EXPECT_TRUE(v) << v.error();
    return v.value_or(Verzonden{});
  }
  Gevolgd volg(const Verzonden& v) {
    auto g = s.Volg(ctx_, v);
    EXPECT_TRUE(g) << g.error();
    return g.value_or(Gevolgd{"?", "?"});
  }
  std::size_t vragen() const { return printer_->Vragen().size(); }

  const kern::Context ctx_ = kern::Context::Achtergrond();
  std::unique_ptr<proefprinter::Proefprinter> printer_;
  Stuurder s;
};

TEST_F(VolgPrinter, ZebraBezigTotZijnTellersOpNulStaan) {
  const Printer p = OpSocket("zpl", printer_->Adres());
  // Held at the start, the job is certain to be in the buffer when asked.
  zet({.Pauze = true});
  // A pause holds KanNu too; the hand-over itself goes on.
  ASSERT_EQ(s.KanNu(ctx_, p, "tcp"), "Gepauzeerd op de printer");
  auto v = s.Stuur(ctx_, p, "tcp", {"Label", "zpl", "^XA^FDeen^FS^XZ", 3});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->Job, 0);
  EXPECT_EQ(v->Socket, printer_->Adres());
  EXPECT_EQ(v->Taal, "zpl");
  EXPECT_TRUE(v->TeVolgen());
  EXPECT_EQ(volg(*v), (Gevolgd{"wacht", "Gepauzeerd op de printer"}));
  zet({.Bezig = true});  // a format in the buffer whatever it prints
  ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, 3));
  EXPECT_EQ(volg(*v), (Gevolgd{"bezig", ""}));
  zet({});
  EXPECT_EQ(volg(*v), (Gevolgd{"geprint", ""}));
}

TEST_F(VolgPrinter, EenAntwoordZonderWerkGeldtVoorWatErVoorKwam) {
  const Printer p = OpSocket("zpl", printer_->Adres());
  const Verzonden a = stuur(p, "^XA^FDa^FS^XZ");
  const Verzonden b = stuur(p, "^XA^FDb^FS^XZ");
  ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, 2));
  const std::size_t voor = vragen();
  EXPECT_EQ(volg(a), (Gevolgd{"geprint", ""}));
  EXPECT_EQ(volg(b), (Gevolgd{"geprint", ""}));
  EXPECT_EQ(vragen() - voor, 1u) << "de tellers zijn van de printer: één vraag zegt het voor beide";

  // An answer from before a hand-over says nothing about that job.
  zet({.Pauze = true});
  const Verzonden c = stuur(p, "^XA^FDc^FS^XZ");
  EXPECT_EQ(volg(c), (Gevolgd{"wacht", "Gepauzeerd op de printer"}));
  zet({});
  ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, 3));
  EXPECT_EQ(volg(c), (Gevolgd{"geprint", ""}));
}

// The question before the next hand-over is a status answer too: when it
// finds nothing left to print, the jobs handed over before it came out,
// even if their followers had not looked yet. Else such a job takes the
// state of the next one, and shows that one's labels running out.
TEST_F(VolgPrinter, LeegVoorDeVolgendeOverdrachtGeldtVoorWatErVoorKwam) {
  const struct {
    const char* taal;
    const char* op;  // what the printer says when its labels are out
  } gevallen[] = {{"zpl", "Labels op"}, {"brother", "Geen labels in de printer"}};
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.taal);
    const Printer p = OpSocket(g.taal, printer_->Adres());
    const std::int64_t voor = printer_->Voortgang().Gedrukt;
    const Verzonden a = stuur(p, "^XA^FDa^FS^XZ");
    ASSERT_TRUE(a.TeVolgen());
    ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, voor + 1));
    // Job a is out before its follower looked; the next job's question
    // finds the printer empty, then its labels run out.
    ASSERT_EQ(s.KanNu(ctx_, p, "tcp"), "");
    zet({.PapierOp = true});
    auto b = s.Stuur(ctx_, p, "tcp", {"Label", g.taal, "^XA^FDb^FS^XZ", 1});
    ASSERT_TRUE(b && b->TeVolgen()) << (b ? "" : b.error().Tekst());
    EXPECT_EQ(tekst(volg(a)), "geprint|");
    EXPECT_EQ(tekst(volg(*b)), std::string("wacht|") + g.op);
    // Read back after a restart, a job has no number: only an answer after
    // every hand-over there tells it.
    Verzonden terug = a;
    terug.Overdracht = 0;
    EXPECT_EQ(tekst(volg(terug)), std::string("wacht|") + g.op);
    zet({});
    ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, voor + 2));
    EXPECT_EQ(tekst(volg(*b)), "geprint|");
  }
}

TEST_F(VolgPrinter, EenAntwoordDientEenOgenblikIedereOpdracht) {
  Stuurder gedeeld;
  gedeeld.Limieten.Gedeeld = 1h;
  const Printer p = OpSocket("zpl", printer_->Adres());
  zet({.Pauze = true});
  Verzonden v[2];
  for (Verzonden& x : v) {
    ASSERT_EQ(gedeeld.KanNu(ctx_, p, "tcp"), "Gepauzeerd op de printer");
    auto u = gedeeld.Stuur(ctx_, p, "tcp", {"Label", "zpl", "^XA^XZ", 1});
    ASSERT_TRUE(u) << u.error();
    x = *u;
  }
  const std::size_t voor = vragen();
  for (const Verzonden& x : v) {
    auto g = gedeeld.Volg(ctx_, x);
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(*g, (Gevolgd{"wacht", "Gepauzeerd op de printer"}));
  }
  EXPECT_EQ(vragen() - voor, 1u) << "de volgers van een achterstand vragen de printer één keer";
}

// Each look holds the port, so a printer that is slow to answer, or has
// fallen silent, must be asked once for the jobs whose followers wait for
// it meanwhile, not once each: else the next hand-over waits behind every
// one of them (with eight jobs on a silent Zebra, half a minute).
TEST_F(VolgPrinter, TraagOfZwijgendEenVraagVoorWieErOpWachtten) {
  const Printer p = OpSocket("zpl", printer_->Adres());
  const struct {
    const char* naam;
    proefprinter::Staat staat;
    bool antwoord;
  } gevallen[] = {
      {"traag", {.Pauze = true, .Bedenktijd = 1200ms}, true},  // longer than an answer is shared
      {"zwijgt", {.Pauze = true, .Zwijgen = true}, false},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    Stuurder gedeeld;
    gedeeld.Limieten.Gedeeld = 1s;
    gedeeld.Limieten.ZebraStatus = 2s;
    zet({.Pauze = true});
    Verzonden v[3];
    for (Verzonden& x : v) {
      ASSERT_EQ(gedeeld.KanNu(ctx_, p, "tcp"), "Gepauzeerd op de printer");
      auto u = gedeeld.Stuur(ctx_, p, "tcp", {"Label", "zpl", "^XA^XZ", 1});
      ASSERT_TRUE(u) << u.error();
      x = *u;
    }
    zet(g.staat);
    const std::size_t voor = vragen();
    std::optional<kern::Uitkomst<Gevolgd>> uit[3];
    {
      // Three followers look at once: two wait for the port meanwhile.
      std::vector<std::jthread> volgers;
      for (int i = 0; i < 3; ++i) volgers.emplace_back([&, i] { uit[i] = gedeeld.Volg(ctx_, v[i]); });
    }
    for (const auto& a : uit) {
      ASSERT_EQ(a->has_value(), g.antwoord);
      if (*a) {
        EXPECT_EQ(**a, (Gevolgd{"wacht", "Gepauzeerd op de printer"}));
      }
    }
    EXPECT_EQ(vragen() - voor, 1u);
    // A look after it: an answer serves it for a moment from when it came;
    // the silence is asked again, so that five failed looks are five.
    ASSERT_EQ(gedeeld.Volg(ctx_, v[0]).has_value(), g.antwoord);
    EXPECT_EQ(vragen() - voor, g.antwoord ? 1u : 2u);
    if (!g.antwoord) {
      // A look ended by its own caller (a queue that stops) is no answer of
      // the printer's for the looks waiting behind it.
      Stuurder ander;
      ander.Limieten.Gedeeld = 1h;
      ander.Limieten.ZebraStatus = 2s;
      const std::size_t daarna = vragen();
      std::optional<kern::Uitkomst<Gevolgd>> later;
      {
        auto [kort, stop] = kern::MetLimiet(ctx_, 500ms);
        std::jthread eerst([&, c = kort] { EXPECT_FALSE(ander.Volg(c, v[0])); });
        // The first is at the printer: the second waits for the port.
        ASSERT_TRUE(proefhulp::WachtTot(5s, [&] { return vragen() > daarna; }));
        std::jthread erachter([&] { later = ander.Volg(ctx_, v[1]); });
      }
      ASSERT_TRUE(later && !later->has_value());
      EXPECT_EQ(vragen() - daarna, 2u);
    }
    zet({});
    ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, 3));
  }
}

TEST_F(VolgPrinter, ZwijgendeOfOnbekendeZebraWordtNietGevolgd) {
  zet({.Zwijgen = true});
  const Verzonden stil = stuur(OpSocket("zpl", printer_->Adres()), "^XA^XZ");
  EXPECT_FALSE(stil.TeVolgen()) << "wie voor het versturen niets zei, wordt niet gevraagd";
  EXPECT_EQ(stil.Socket, "");
  zet({});
  const Verzonden bon = stuur(OpSocket("escpos", printer_->Adres()), "\x1b@bon");
  EXPECT_FALSE(bon.TeVolgen());
  // Stuur without a question before it: nothing is known, nothing followed.
  Stuurder ander;
  auto v = ander.Stuur(ctx_, OpSocket("zpl", printer_->Adres()), "tcp", {"Label", "zpl", "^XA^XZ", 1});
  ASSERT_TRUE(v) << v.error();
  EXPECT_FALSE(v->TeVolgen());
}

TEST_F(VolgPrinter, ZebraDieNietMeerAntwoordtIsEenMisluktePoging) {
  const Printer p = OpSocket("zpl", printer_->Adres());
  zet({.Pauze = true});
  ASSERT_EQ(s.KanNu(ctx_, p, "tcp"), "Gepauzeerd op de printer");
  auto v = s.Stuur(ctx_, p, "tcp", {"Label", "zpl", "^XA^XZ", 1});
  ASSERT_TRUE(v && v->TeVolgen());
  zet({.Pauze = true, .Zwijgen = true});
  auto g = s.Volg(ctx_, *v);
  ASSERT_FALSE(g);
  EXPECT_TRUE(g.error().Is(zebra::FoutGeenStatus())) << g.error();
  zet({.Weigeren = true});
  EXPECT_FALSE(s.Volg(ctx_, *v));
}

TEST_F(VolgPrinter, BrotherFaseEnFout) {
  const Printer p = OpSocket("brother", printer_->Adres());
  zet({.KopOpen = true});
  ASSERT_EQ(s.KanNu(ctx_, p, "tcp"), "Klep open");
  auto v = s.Stuur(ctx_, p, "tcp", {"Label", "brother", "^XA^PQ2^XZ", 1});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->Socket, printer_->Adres());
  EXPECT_EQ(v->Taal, "brother");
  EXPECT_EQ(volg(*v), (Gevolgd{"wacht", "Klep open"}));
  zet({.Pauze = true});  // no Brother state: it only holds the test printer
  EXPECT_EQ(volg(*v), (Gevolgd{"bezig", ""})) << "printing phase";
  zet({});
  ASSERT_TRUE(printer_->WachtOpGedrukt(ctx_, 2));
  EXPECT_EQ(volg(*v), (Gevolgd{"geprint", ""}));
}

// A Brother that answers the status request as the test printer does, and
// after a job's data sends back on that connection what it is given.
class ZeggendeBrother {
 public:
  explicit ZeggendeBrother(std::string naDeOpdracht) : na_(std::move(naDeOpdracht)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    adres_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    taken_.Start([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string in;
        char buf[4096];
        for (;;) {
          if (in == "\x1BiS") {
            const std::string stand = proefprinter::BrotherStatus({});
            static_cast<void>(::send(c, stand.data(), stand.size(), MSG_NOSIGNAL));
            break;
          }
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) {
            static_cast<void>(::send(c, na_.data(), na_.size(), MSG_NOSIGNAL));
            break;
          }
          in.append(buf, static_cast<std::size_t>(n));
        }
        ::close(c);
      }
    });
  }
  ~ZeggendeBrother() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  const std::string& Adres() const { return adres_; }

 private:
  const std::string na_;
  int fd_ = -1;
  std::string adres_;
  kern::Taken taken_;  // last: joined before the rest goes
};

// What a Brother says on the job's own connection: its last word counts.
// Printing completed and then an error (the labels ran out on the next
// label) is no job done; it is followed, and so is a connection that said
// nothing of the kind.
TEST(BrotherOpDeVerbinding, HetLaatsteWoordTelt) {
  const proefprinter::Staat goed;
  const proefprinter::Staat op{.PapierOp = true};
  const std::string klaar = proefprinter::BrotherStatus(goed, {}, brother::kPrintenKlaar);
  const std::string fout = proefprinter::BrotherStatus(op, {}, brother::kFoutGemeld);
  const std::string wissel = proefprinter::BrotherStatus(goed, {}, brother::kFaseWissel);
  const struct {
    const char* naam;
    std::string terug;
    bool volgen;
  } gevallen[] = {
      {"klaar", klaar, false},
      {"klaar, dan de fase", klaar + wissel, false},
      {"klaar, dan een fout", klaar + fout, true},
      {"een fout, dan klaar", fout + klaar, false},
      {"alleen de fase", wissel, true},
      {"niets", "", true},
  };
  for (const auto& g : gevallen) {
    ZeggendeBrother b(g.terug);
    Stuurder s;
    const Printer p = OpSocket("brother", b.Adres());
    ASSERT_EQ(s.KanNu(kern::Context::Achtergrond(), p, "tcp"), "") << g.naam;
    auto v = s.Stuur(kern::Context::Achtergrond(), p, "tcp", {"Label", "brother", "\x1B@label", 1});
    ASSERT_TRUE(v) << g.naam << ": " << v.error();
    EXPECT_EQ(v->TeVolgen(), g.volgen) << g.naam;
  }
}

TEST_F(VolgPrinter, BrotherDieZelfZegtDatHetKlaarIs) {
  auto direct = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(direct) << direct.error().Tekst();
  ASSERT_FALSE((*direct)->ZetStaat({.MeldKlaar = true}));
  const Verzonden v = stuur(OpSocket("brother", (*direct)->Adres()), "^XA^XZ");
  EXPECT_FALSE(v.TeVolgen()) << "printing completed came on the job's own connection";
  ASSERT_FALSE((*direct)->ZetStaat({}));
  EXPECT_TRUE(stuur(OpSocket("brother", (*direct)->Adres()), "^XA^XZ").TeVolgen());
}

}  // namespace
}  // namespace kavelo::printen
