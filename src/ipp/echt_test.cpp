// Requests to real peers: ippeveprinter as an IPP Everywhere printer, and a
// private cupsd over TCP, over its local socket chosen for port 631 of this
// computer, and over a socket named in the address.
#include <gtest/gtest.h>

#include "ipp/ipp.h"
#include "peers/peers.h"

namespace kavelo::ipp {
namespace {

using namespace std::chrono_literals;

Bericht Vragen(std::uint16_t op, const std::string& uri, std::vector<std::string> attributen) {
  Bericht v = Verzoek(op);
  v.Voeg(Tag::Operatie, Uri("printer-uri", uri));
  v.Voeg(Tag::Operatie, Naam("requesting-user-name", "kavelo"));
  v.Voeg(Tag::Operatie, Trefwoorden("requested-attributes", std::move(attributen)));
  return v;
}

TEST(EchtIPP, IppEverywherePrinter) {
  auto eve = peers::IppEve::Start({.Formaten = {"application/pdf", "image/urf"}});
  ASSERT_TRUE(eve) << eve.error();
  const std::string adres = (*eve)->Adres();
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 10s);

  auto p = Vraag(
      ctx, adres,
      Vragen(kGetPrinterAttributes, adres, {"printer-state", "printer-state-reasons", "document-format-supported"}));
  ASSERT_TRUE(p) << p.error();
  const Attributen& pa = p->Eerste(Tag::Printer);
  EXPECT_EQ(Getal(pa, "printer-state"), 3);
  // ippeveprinter adds application/octet-stream to the formats it is given.
  EXPECT_EQ(Teksten(pa, "document-format-supported"),
            (std::vector<std::string>{"application/octet-stream", "application/pdf", "image/urf"}));

  Bericht job = Verzoek(kPrintJob);
  job.Voeg(Tag::Operatie, Uri("printer-uri", adres));
  job.Voeg(Tag::Operatie, Naam("requesting-user-name", "kavelo"));
  job.Voeg(Tag::Operatie, Naam("job-name", "Proef"));
  job.Voeg(Tag::Operatie, Mime("document-format", "application/pdf"));
  const std::string pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  auto j = Vraag(ctx, adres, job, pdf);
  ASSERT_TRUE(j) << j.error();
  const auto id = Getal(j->Eerste(Tag::Job), "job-id");
  ASSERT_TRUE(id);
  EXPECT_GT(*id, 0);

  Bericht onbekend = Vragen(kGetJobAttributes, adres, {"job-state"});
  onbekend.Voeg(Tag::Operatie, Geheel("job-id", 4242));
  auto o = Vraag(ctx, adres, onbekend);
  ASSERT_FALSE(o);
  ASSERT_NE(o.error().Als<Fout>(), nullptr) << o.error();
  EXPECT_EQ(o.error().Als<Fout>()->Status, kNietGevonden);
  EXPECT_TRUE(o.error().Tekst().starts_with("client-error-not-found")) << o.error();

  // Stopped: its port refuses, and the error says the connection was not made.
  (*eve)->Stop();
  auto weg = Vraag(ctx, adres, Vragen(kGetPrinterAttributes, adres, {"printer-state"}));
  ASSERT_FALSE(weg);
  EXPECT_NE(weg.error().Als<NietVerbonden>(), nullptr) << weg.error();
}

TEST(EchtIPP, PrintsysteemOverTCPEnOverZijnSocket) {
  auto cups = peers::PriveCups::Start();
  ASSERT_TRUE(cups) << cups.error();
  ASSERT_FALSE((*cups)->Wachtrij("Morvan-Proef", "socket://127.0.0.1:9"));
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 10s);

  // Over TCP, to the address the service's CUPS option would hold.
  const std::string tcp = (*cups)->Adres() + "printers/Morvan-Proef";
  auto a = Vraag(ctx, tcp, Vragen(kGetPrinterAttributes, tcp, {"printer-state", "printer-name"}));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(Tekst(a->Eerste(Tag::Printer), "printer-name"), "Morvan-Proef");

  // "ipp://localhost:631/" goes over the first local socket that exists;
  // nothing listens on TCP port 631 here, so an answer proves the socket.
  Klant klant{Klant::Opties{.Sockets = {"/bestaat/niet.sock", (*cups)->Socket()}}};
  const std::string lokaal = "ipp://localhost:631/printers/Morvan-Proef";
  auto b = klant.Vraag(ctx, lokaal, Vragen(kGetPrinterAttributes, lokaal, {"printer-state"}));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(Getal(b->Eerste(Tag::Printer), "printer-state"), 3);

  // Without a socket it is an ordinary (here refused) TCP connection.
  Klant zonder{Klant::Opties{.Sockets = {"/bestaat/niet.sock"}}};
  auto c = zonder.Vraag(ctx, lokaal, Vragen(kGetPrinterAttributes, lokaal, {"printer-state"}));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Als<NietVerbonden>(), nullptr) << c.error();

  // The socket named in the address itself, as CUPS_SERVER gives it.
  std::string pad;
  for (char ch : (*cups)->Socket()) pad += ch == '/' ? std::string("%2F") : std::string(1, ch);
  const std::string inAdres = "ipp://" + pad + "/printers/Morvan-Proef";
  auto d = zonder.Vraag(ctx, inAdres, Vragen(kGetPrinterAttributes, inAdres, {"printer-state"}));
  ASSERT_TRUE(d) << inAdres << ": " << d.error();

  // A queue the print system does not have.
  const std::string geen = (*cups)->Adres() + "printers/Geen";
  auto e = Vraag(ctx, geen, Vragen(kGetPrinterAttributes, geen, {"printer-state"}));
  ASSERT_FALSE(e);
  ASSERT_NE(e.error().Als<Fout>(), nullptr) << e.error();
  EXPECT_EQ(e.error().Als<Fout>()->Status, kNietGevonden);
}

}  // namespace
}  // namespace kavelo::ipp
