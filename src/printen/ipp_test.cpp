// The IPP route against ippeveprinter, a real IPP Everywhere printer:
// Print-Job with copies and format followed to "geprint", a printer that
// reads no PDF refused by Kies, and an unreachable printer that comes back.
#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>

#include "ipp/ipp.h"
#include "peers/peers.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"

namespace kavelo::printen {
namespace {

using namespace std::chrono_literals;
using printers::Printer;

// Sends a document through Stuurder over real sockets and checks what comes back: a followed
// state, or an error told apart by its type. Four of the five tests start an IppEve peer, and the
// last one a small HTTP server that answers in IPP. IppPrinter turns the peer's address into a
// printer record, Stuur hands the document over and VolgTot polls the Verzonden it returned. Every
// hand-over carries this text, and the first test compares it byte for byte with what the peer
// received.
const std::string kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// The printer record as discovery makes it: its formats asked from the printer.
Printer IppPrinter(const std::string& adres) {
  Printer p;
  p.Sleutel = "net:" + adres;
  p.Naam = "Eve";
  p.Soort = "a4";
  p.Taal = "pdf";
  p.IPP = adres;
  ipp::Bericht v = ipp::Verzoek(ipp::kGetPrinterAttributes);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", adres));
  v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", {"document-format-supported"}));
  auto a = ipp::Vraag(kern::Context::Achtergrond(), adres, v);
  // A failed question only records a test failure and leaves Formaten empty. Kies reads an empty
  // list as not asked yet and still chooses "ipp", so the callers get a usable record.
  EXPECT_TRUE(a) << a.error();
  if (a) p.Formaten = ipp::Teksten(a->Eerste(ipp::Tag::Printer), "document-format-supported");
  return p;
}

// Asks Volg about every 50 ms until the wanted state shows or 15 seconds have passed. It returns
// the last state seen in both cases, so the caller's comparison shows where a job got stuck. An
// error becomes the state "(fout)" with its text and does not end the polling.
Gevolgd VolgTot(Stuurder& s, const Verzonden& v, const std::string& stand) {
  Gevolgd g;
  const auto tot = kern::Klok::now() + 15s;
  while (kern::Klok::now() < tot) {
    auto a = s.Volg(kern::Context::Achtergrond(), v);
    g = a ? *a : Gevolgd{"(fout)", a.error().Tekst()};
    if (g.Stand == stand) break;
    std::this_thread::sleep_for(50ms);
  }
  return g;
}

TEST(IppRoute, PrintJobMetExemplarenGevolgdTotGeprint) {
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  const kern::Context ctx = kern::Context::Achtergrond();
  Stuurder s;
  const Printer p = IppPrinter((*eve)->Adres());
  // Taal is "pdf", so nothing is converted. Without a queue and with the peer's formats known,
  // Kies comes out at "ipp".
  auto gemaakt = s.Maak(ctx, p, {"Factuur", "pdf", kPdf, 2});
  ASSERT_TRUE(gemaakt) << gemaakt.error();
  ASSERT_EQ(gemaakt->Route, "ipp");
  EXPECT_EQ(s.KanNu(ctx, p, "ipp"), "");

  auto v = s.Stuur(ctx, p, "ipp", gemaakt->Document);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->Route, "ipp");
  EXPECT_GT(v->Job, 0);
  EXPECT_EQ(v->IPP, (*eve)->Adres());
  // Waiting for the end state comes first, because the job attributes and the stored document are
  // read after it. The peer's log is cut to 3000 characters in a failure message.
  EXPECT_EQ(VolgTot(s, *v, "geprint"), (Gevolgd{"geprint", ""})) << (*eve)->Logboek().substr(0, 3000);

  // What the printer has: the document, its format and the copies.
  ipp::Bericht vraag = ipp::Verzoek(ipp::kGetJobAttributes);
  vraag.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", p.IPP));
  // An IPP integer is 32 bits wide and signed, hence the cast.
  vraag.Voeg(ipp::Tag::Operatie, ipp::Geheel("job-id", static_cast<std::int32_t>(v->Job)));
  vraag.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", {"all"}));
  auto job = ipp::Vraag(ctx, p.IPP, vraag);
  ASSERT_TRUE(job) << job.error();
  const ipp::Attributen& ja = job->Eerste(ipp::Tag::Job);
  EXPECT_EQ(ipp::Getal(ja, "copies"), 2);
  EXPECT_EQ(ipp::Tekst(ja, "document-format-supplied"), "application/pdf");
  EXPECT_EQ(ipp::Tekst(ja, "job-name"), "Factuur");
  EXPECT_EQ(ipp::Tekst(ja, "job-originating-user-name"), gebruiker());
  const auto documenten = (*eve)->Documenten();
  // One document for two copies: the number travels as the "copies" attribute and the file is not
  // sent twice.
  ASSERT_EQ(documenten.size(), 1u);
  EXPECT_EQ(documenten[0], kPdf);
}

TEST(IppRoute, PrinterZonderPdfWeigertKies) {
  auto eve = peers::IppEve::Start({.Formaten = {"image/pwg-raster", "image/urf"}});
  ASSERT_TRUE(eve) << eve.error();
  const Printer p = IppPrinter((*eve)->Adres());
  // The refusal depends on a list that is filled: with an empty one Kies would answer "ipp" and
  // this test would prove nothing.
  ASSERT_FALSE(p.Formaten.empty());
  auto r = Kies("pdf", p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Tekst(), "Deze printer zegt dat hij geen pdf kan lezen.");
  EXPECT_NE(r.error().Als<Weigering>(), nullptr);
}

TEST(IppRoute, OnbereikbaarTotHijWeerAanStaat) {
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  const kern::Context ctx = kern::Context::Achtergrond();
  Stuurder s;
  // The record has to be made while the printer still answers, since its formats are asked over
  // the network.
  const Printer p = IppPrinter((*eve)->Adres());
  (*eve)->Stop();
  EXPECT_EQ(s.KanNu(ctx, p, "ipp"), "Niet bereikbaar");
  auto v = s.Stuur(ctx, p, "ipp", {"Factuur", "pdf", kPdf, 1});
  ASSERT_FALSE(v);
  // The type matters beside the text: NietAangekomen marks a job that can wait and be tried again.
  const NietAangekomen* n = v.error().Als<NietAangekomen>();
  ASSERT_NE(n, nullptr) << v.error();
  EXPECT_EQ(n->Reden, "Niet bereikbaar");
  EXPECT_TRUE(v.error().Tekst().starts_with("de printer op " + p.IPP + " is niet bereikbaar: ")) << v.error();

  // Herstart gives back an error, so false means it worked. The record p is used again unchanged,
  // which needs the peer to return on the same address.
  ASSERT_FALSE((*eve)->Herstart());
  EXPECT_EQ(s.KanNu(ctx, p, "ipp"), "");
  auto w = s.Stuur(ctx, p, "ipp", {"Factuur", "pdf", kPdf, 1});
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(VolgTot(s, *w, "geprint"), (Gevolgd{"geprint", ""}));
}

TEST(IppRoute, GrensEnFoutAntwoord) {
  const kern::Context ctx = kern::Context::Achtergrond();
  Stuurder proef;
  proef.Grens.AlleenProef = true;
  Printer ver;
  ver.Sleutel = "net:ver";
  ver.IPP = "ipp://printer.example:631/ipp/print";
  // With the limit set, kanIPP returns an empty reason before it builds a request; the refusal
  // itself comes from Stuur below.
  EXPECT_EQ(proef.KanNu(ctx, ver, "ipp"), "") << "de grens vraagt niets";
  auto v = proef.Stuur(ctx, ver, "ipp", {"Factuur", "pdf", kPdf, 1});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Tekst(),
            "dit is een proef: de kavelo maakt alleen contact met deze computer zelf, niet met printer.example");

  // An IPP error answer is final: a path the printer does not serve.
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  Printer p = IppPrinter((*eve)->Adres());
  // The formats were asked at the good address first; only then is the path replaced, so the error
  // comes from the hand-over.
  p.IPP = "ipp://127.0.0.1:" + std::to_string((*eve)->Poort()) + "/ipp/niets";
  Stuurder s;
  auto w = s.Stuur(ctx, p, "ipp", {"Factuur", "pdf", kPdf, 1});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Als<NietAangekomen>(), nullptr) << w.error();
}

TEST(IppRoute, BezigePrinterIsNietAangekomen) {
  // A printer printing another job answers server-error-busy (ippeveprinter
  // does so too); the job waits and is tried again instead of failing.
  httplib::Server server;
  server.set_keep_alive_max_count(1);  // one request a connection: stop does not wait for it
  server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
    // An IPP answer has the layout of a request, with the status code in the place of the
    // operation, so a request is built and its Code overwritten.
    ipp::Bericht b = ipp::Verzoek(0);
    b.Code = 0x0507;
    b.Voeg(ipp::Tag::Operatie,
           ipp::Attribuut{"status-message",
                          {ipp::Waarde{.Soort = ipp::Tag::Tekst, .Tekst = "Currently printing another job."}}});
    res.set_content(*ipp::Codeer(b), "application/ipp");
  });
  // Binding before the thread starts makes the port known here.
  const int poort = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  Printer p;
  p.Sleutel = "net:bezig";
  p.IPP = "ipp://127.0.0.1:" + std::to_string(poort) + "/ipp/print";
  p.Formaten = {"application/pdf"};  // as asked when the printer list was made
  Stuurder s;
  auto v = s.Stuur(kern::Context::Achtergrond(), p, "ipp", {"Factuur", "pdf", kPdf, 1});
  // Stop and join come before the first ASSERT: a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  server.stop();
  t.join();
  ASSERT_FALSE(v);
  const NietAangekomen* n = v.error().Als<NietAangekomen>();
  ASSERT_NE(n, nullptr) << v.error();
  EXPECT_EQ(n->Reden, "Printer is nog bezig");
  EXPECT_EQ(v.error().Tekst(), "server-error-busy: Currently printing another job.");
}

}  // namespace
}  // namespace kavelo::printen
