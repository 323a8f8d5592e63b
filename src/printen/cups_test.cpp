// Handing jobs to a real print system (a private cupsd) with lp and
// following them over IPP: request ids, held, stopped, out of labels,
// aborted, forgotten and refused jobs, lp's own deadline, and label PDFs
// fitted on the way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kern/taken.h"
#include "pdf/pdf.h"
#include "peers/peers.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefprinter/proefprinter.h"

namespace kavelo::printen {
namespace {

using namespace std::chrono_literals;
using printers::Printer;

// Only describes a queue to the Stuurder; nothing is made in cupsd. A test that needs the queue to
// exist creates it under the same name first, with NaarProefprinter or cups_->Wachtrij.
Printer Wachtrij(const std::string& naam, std::string soort = "label", std::string taal = "zpl") {
  Printer p;
  p.Sleutel = "cups:" + naam;
  p.Naam = naam;
  p.Wachtrij = naam;
  p.Soort = std::move(soort);
  p.Taal = std::move(taal);
  return p;
}

// Looks at the job until it reaches the state, or 15 s pass; the last look.
Gevolgd VolgTot(Stuurder& s, const Verzonden& v, const std::string& stand) {
  // A look that fails does not end the wait: it is kept as "(fout)" with its text and overwritten
  // by the next one. When the time runs out the caller's comparison thus shows the last state or
  // error seen. A job that ends in another state is still watched for the full 15 s.
  Gevolgd g;
  const auto tot = kern::Klok::now() + 15s;
  while (kern::Klok::now() < tot) {
    auto a = s.Volg(kern::Context::Achtergrond(), v);
    if (a) {
      g = *a;
      if (g.Stand == stand) break;
    } else {
      g = {"(fout)", a.error().Tekst()};
    }
    std::this_thread::sleep_for(50ms);
  }
  return g;
}

// A TCP printer that takes connections and never reads or closes them: a
// job sent to it stays "processing".
class Stille {
 public:
  // The address starts zeroed, so bind gets port 0 and the system picks a free one, which
  // getsockname reads back. No accept is needed: the kernel completes connections from the listen
  // queue by itself, and what the sender writes stays in the socket buffers.
  Stille() {
    // Close-on-exec keeps programs started by the test from inheriting the listening socket and
    // holding it open.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    poort_ = ntohs(a.sin_port);
  }
  ~Stille() { ::close(fd_); }
  std::string Adres() const { return "127.0.0.1:" + std::to_string(poort_); }

 private:
  int fd_ = -1;
  int poort_ = 0;
};

// One cupsd and one test printer serve the whole suite, so queues and jobs outlive the test that
// made them. The tests therefore use their own queue names, and those that look at received data
// count from the number of jobs already there. The Stuurder is new for each test.
class Cups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto c = peers::PriveCups::Start();
    ASSERT_TRUE(c) << c.error();
    // Ownership passes to a plain static pointer, which TearDownTestSuite deletes; if starting
    // failed it is still null and the delete does nothing.
    cups_ = std::move(*c).release();
    auto p = proefprinter::Proefprinter::Start({});
    ASSERT_TRUE(p) << p.error();
    printer_ = std::move(*p).release();
  }
  static void TearDownTestSuite() {
    delete cups_;
    delete printer_;
  }
  void SetUp() override {
    // A failed ASSERT in SetUpTestSuite leaves only that function. This check stops the test
    // before it follows a null pointer.
    ASSERT_NE(cups_, nullptr);
    s.CUPS = cups_->Adres();
  }
  // A raw queue that really goes through cupsd and ends at the test printer.
  static void NaarProefprinter(const std::string& naam) {
    ASSERT_FALSE(cups_->Wachtrij(naam, "beh:/0/0/5/socket://" + printer_->Adres()));
  }

  static peers::PriveCups* cups_;
  static proefprinter::Proefprinter* printer_;
  const kern::Context ctx = kern::Context::Achtergrond();
  Stuurder s;
};
peers::PriveCups* Cups::cups_ = nullptr;
proefprinter::Proefprinter* Cups::printer_ = nullptr;

TEST_F(Cups, RuwMetPuntenEnHakenGevolgdTotGeprint) {
  // Dots and parentheses in the name also end up in lp's request id, which itself ends in "(1
  // file(s))"; the job number must still be found.
  const std::string naam = "Morvan.Proef(2)";
  NaarProefprinter(naam);
  // Earlier tests may have printed already, so the wait below is for one job more than this count.
  const std::size_t voor = printer_->Opdrachten().size();
  const std::string zpl = "^XA^FO20,20^GB200,200,200^FS^XZ";
  auto v = s.Stuur(ctx, Wachtrij(naam), "lp-ruw", {"Pakbon", "zpl", zpl, 2});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->Route, "lp-ruw");
  EXPECT_GT(v->Job, 0) << "het nummer uit lp's request id";
  EXPECT_EQ(v->Wachtrij, naam);
  EXPECT_EQ(v->Soort, "label");
  EXPECT_EQ(VolgTot(s, *v, "geprint"), (Gevolgd{"geprint", ""})) << cups_->Logboek().substr(0, 2000);
  auto job = printer_->WachtOpOpdracht(ctx, voor + 1);
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(*job, zpl + zpl) << "twee exemplaren, ongewijzigd";

  // Test mode allows only the test queue.
  Stuurder proef;
  // The name resembles the test queue's but is not the same, and that is enough to be refused. The
  // error is not a NietAangekomen.
  proef.Grens.AlleenProef = true;
  proef.CUPS = cups_->Adres();
  auto w = proef.Stuur(ctx, Wachtrij(naam), "lp-ruw", {"Pakbon", "zpl", zpl, 1});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Als<NietAangekomen>(), nullptr);
  EXPECT_EQ(w.error().Tekst(),
            "dit is een proef: de kavelo print alleen naar de wachtrij Morvan-Proef, niet naar Morvan.Proef(2)");
}

TEST_F(Cups, ViaCupsServerInDeOmgeving) {
  NaarProefprinter("Omgeving");
  // No CUPS option: lp and the following questions both find the print
  // system through CUPS_SERVER, here the socket of the private cupsd.
  const char* oud = std::getenv("CUPS_SERVER");
  // A copy, because setenv may invalidate the pointer that getenv returned.
  const std::string bewaard = oud ? oud : "";
  setenv("CUPS_SERVER", cups_->Socket().c_str(), 1);
  Stuurder zonder;
  auto v = zonder.Stuur(ctx, Wachtrij("Omgeving"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
  Gevolgd g;
  if (v) g = VolgTot(zonder, *v, "geprint");
  // The variable is put back before the first ASSERT. A failing ASSERT returns at once and would
  // leave the changed value to later tests. A variable that did not exist is removed, not set to
  // empty.
  if (oud) {
    setenv("CUPS_SERVER", bewaard.c_str(), 1);
  } else {
    unsetenv("CUPS_SERVER");
  }
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(g, (Gevolgd{"geprint", ""}));
}

TEST_F(Cups, VastgehoudenVoordatDeWachtrijGevraagdWordt) {
  NaarProefprinter("Vast");
  // Sent with lp directly so the job can be held from the start. The Verzonden is then put
  // together by hand, with the number lpNummer takes from lp's answer.
  kern::Afloop a = cups_->Voer({"lp", "-d", "Vast", "-H", "hold", "-o", "raw"}, "^XA^XZ");
  ASSERT_FALSE(a.fout) << a.uit;
  const std::int64_t job = lpNummer(a.uit, "Vast");
  ASSERT_GT(job, 0) << a.uit;
  // The queue is stopped too: the held job is decided first.
  ASSERT_FALSE(cups_->Voer({"cupsdisable", "-r", "even niet", "Vast"}).fout);
  const Verzonden v{.Route = "lp", .Job = job, .Wachtrij = "Vast", .Soort = "label"};
  // A stopped queue alone would give "Gepauzeerd op de Mac", so this text shows which of the two
  // reasons won.
  EXPECT_EQ(VolgTot(s, v, "wacht"), (Gevolgd{"wacht", "Staat vastgehouden op de Mac"}));
}

TEST_F(Cups, GestopteWachtrij) {
  NaarProefprinter("Gestopt");
  ASSERT_FALSE(cups_->Voer({"cupsdisable", "-r", "even niet", "Gestopt"}).fout);
  // A disabled queue still accepts jobs and merely does not print them, so sending succeeds.
  // Refusing jobs is what cupsreject does, in WachtrijWeigertVoorNu.
  auto v = s.Stuur(ctx, Wachtrij("Gestopt"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(VolgTot(s, *v, "wacht"), (Gevolgd{"wacht", "Gepauzeerd op de Mac"}));
  ASSERT_FALSE(cups_->Voer({"cupsenable", "Gestopt"}).fout);
  EXPECT_EQ(VolgTot(s, *v, "geprint"), (Gevolgd{"geprint", ""})) << "weer aan: hij wordt geprint";
}

TEST_F(Cups, LabelsOpOpEenLabelwachtrij) {
  // The silent printer keeps the job unfinished while its state is read; with the test printer it
  // could be done before the first look.
  Stille stil;
  ASSERT_FALSE(cups_->Wachtrij("Leeg", "socket://" + stil.Adres()));
  ASSERT_FALSE(cups_->ZetRedenen("Leeg", "media-empty-error,media-needed"));
  auto v = s.Stuur(ctx, Wachtrij("Leeg"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(VolgTot(s, *v, "wacht"), (Gevolgd{"wacht", "Labels op"}));
  // The same job, followed under another kind: the wording comes from the Soort in the Verzonden,
  // not from the queue.
  Verzonden bon = *v;
  bon.Soort = "bon";
  EXPECT_EQ(VolgTot(s, bon, "wacht"), (Gevolgd{"wacht", "Bonrol op"})) << "het woord hangt af van de soort";
  // Cancelled while the silent printer still exists, so no unfinished job is left in the shared
  // cupsd.
  ASSERT_FALSE(cups_->Voer({"cancel", "-a", "Leeg"}).fout);
}

TEST_F(Cups, AfgebrokenMetDeMeldingVanDePrinter) {
  ASSERT_FALSE(cups_->Wachtrij("Stuk", "serial:/dev/kv-bestaat-niet"));
  // With this policy a failing backend ends the job. Under CUPS's stop-printer policy the queue
  // would stop and the job would stay waiting, not reach "fout".
  ASSERT_FALSE(cups_->Voer({"lpadmin", "-p", "Stuk", "-o", "printer-error-policy=abort-job"}).fout);
  auto v = s.Stuur(ctx, Wachtrij("Stuk"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
  ASSERT_TRUE(v) << v.error();
  // CUPS's own words are for the log, not for the shop worker.
  EXPECT_EQ(VolgTot(s, *v, "fout"), (Gevolgd{"fout", "De Mac kon de opdracht niet printen.",
                                             "Unable to open serial port: No such file or directory"}));
}

TEST_F(Cups, OnbekendeOpdracht) {
  NaarProefprinter("Vergeten");
  const Verzonden v{.Route = "lp", .Job = 987654, .Wachtrij = "Vergeten"};
  // An unknown job is an answer, not an error: Volg succeeds and reports the state "fout" with a
  // text for the user.
  auto g = s.Volg(ctx, v);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(
      *g,
      (Gevolgd{"fout", "De Mac weet niet meer wat er met deze opdracht gebeurd is. Kijk of hij uit de printer kwam."}));
  // Nothing to follow: printed as far as anyone can know.
  EXPECT_EQ(s.Volg(ctx, {.Route = "lp", .Job = 0}).value_or(Gevolgd{}), (Gevolgd{"geprint", ""}));
}

TEST_F(Cups, WachtrijWeigertVoorNu) {
  NaarProefprinter("Weigert");
  ASSERT_FALSE(cups_->Voer({"cupsreject", "Weigert"}).fout);
  auto v = s.Stuur(ctx, Wachtrij("Weigert"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
  ASSERT_FALSE(v);
  // The type marks a job that did not arrive. Reden holds the short text, while the error's full
  // text keeps lp's own words and exit status.
  const NietAangekomen* n = v.error().Als<NietAangekomen>();
  ASSERT_NE(n, nullptr) << v.error();
  EXPECT_EQ(n->Reden, "De Mac neemt de opdracht nu niet aan");
  EXPECT_TRUE(v.error().Tekst().starts_with("de Mac nam de opdracht niet aan: lp: ")) << v.error();
  EXPECT_NE(v.error().Tekst().find("not accepting jobs"), std::string::npos) << v.error();
  EXPECT_TRUE(v.error().Tekst().ends_with(" exit status 1")) << v.error();
  // KanNu leaves the print system's routes to the print system.
  EXPECT_EQ(s.KanNu(ctx, Wachtrij("Weigert"), "lp-ruw"), "");
}

TEST_F(Cups, LabelPdfWordtPassendGemaaktOpDeLpRoute) {
  NaarProefprinter("Passend");
  const std::size_t voor = printer_->Opdrachten().size();
  // An A4 page for a 100 × 150 mm label queue with a driver.
  pdf::Pagina a4(595.276, 841.89);
  // One black sample, given with its length because it is a zero byte, stretched to 300 × 500
  // points so that the page has something on it.
  ASSERT_FALSE(a4.Plaatje(1, 1, std::string(1, '\0'), 100, 100, 300, 500));
  Printer p = Wachtrij("Passend", "label", "pdf");
  p.Stuurprogramma = true;
  p.BreedteMM = 100;
  p.HoogteMM = 150;
  p.DPI = 203;
  auto v = s.Stuur(ctx, p, "lp", {"Pakbon", "pdf", pdf::Bestand({a4}), 1});
  ASSERT_TRUE(v) << v.error();
  auto job = printer_->WachtOpOpdracht(ctx, voor + 1);
  ASSERT_TRUE(job) << job.error();
  EXPECT_TRUE(job->starts_with("%PDF-"));
  // 100 mm is 100 / 25.4 × 72 = 283.465 points and 150 mm is 425.197. The queue is raw, so the
  // page must already have this size when cupsd gets it.
  EXPECT_NE(job->find("/MediaBox [0 0 283.465 425.197]"), std::string::npos) << "de pagina is het label";
}

// A stand-in for lp first on PATH, for lp's own deadline only: it waits,
// then prints a request id.
class NepLp {
 public:
  // The script first empties its input, so the sender can finish writing before the wait starts.
  // The temporary stream closes the file at the end of its statement, before the script can be
  // run.
  explicit NepLp(const std::string& slaap) {
    const std::string pad = map_ / "lp";
    std::ofstream(pad) << "#!/bin/sh\ncat >/dev/null\nsleep " << slaap
                       << "\necho \"request id is Nep-5 (1 file(s))\"\n";
    std::filesystem::permissions(pad, std::filesystem::perms::owner_all);
    oud_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old PATH stays behind the new directory, because the script itself needs cat and sleep.
    setenv("PATH", (map_.Pad() + ":" + oud_).c_str(), 1);
  }
  // Runs before map_ is destroyed, so PATH no longer names the directory by the time it goes.
  ~NepLp() { setenv("PATH", oud_.c_str(), 1); }

 private:
  proefhulp::TijdelijkeMap map_{"neplp"};
  std::string oud_;
};

TEST(LpTermijn, OverschredenIsDefinitiefEnDeBellerStoptHemNiet) {
  const kern::Context ctx = kern::Context::Achtergrond();
  {
    NepLp nep("5");
    Stuurder s;
    s.Limieten.Lp = 300ms;
    auto v = s.Stuur(ctx, Wachtrij("Nep"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Als<NietAangekomen>(), nullptr) << "na de termijn definitief: " << v.error();
    EXPECT_EQ(v.error().Tekst(), "de Mac nam de opdracht niet aan: signal: killed");
  }
  {
    NepLp nep("0.4");
    Stuurder s;
    auto [c, stop] = kern::MetAnnuleren(ctx);
    kern::Taken t;
    // The cancel comes after about 50 ms, while the script still has most of its 0.4 s to go. If
    // lp were stopped with its caller, there would be no request id and Stuur would fail.
    t.Start([stop = stop] {
      std::this_thread::sleep_for(50ms);
      stop();
    });
    auto v = s.Stuur(c, Wachtrij("Nep"), "lp-ruw", {"Pakbon", "zpl", "^XA^XZ", 1});
    ASSERT_TRUE(v) << "een begonnen overdracht wordt afgemaakt: " << v.error();
    EXPECT_EQ(v->Job, 5);
  }
}

}  // namespace
}  // namespace kavelo::printen
