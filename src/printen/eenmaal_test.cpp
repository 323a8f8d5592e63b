// The IPP route when the printer misbehaves: a printer that takes the job
// and never answers, or closes the connection after it, gets it once and
// the job fails for good with a sentence a shop worker understands; and the
// program's stop ends such a Print-Job at once.
#include <gtest/gtest.h>

#include "ipp/ipp.h"
#include "kern/taken.h"
#include "printen/printen.h"
#include "proefhulp/wacht.h"
#include "proefipp/proefipp.h"

namespace kavelo::printen {
namespace {

using namespace std::chrono_literals;
using printers::Printer;

const std::string kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

Printer Direct(const std::string& adres, std::vector<std::string> formaten = {"application/pdf"}) {
  Printer p;
  p.Sleutel = "net:" + adres;
  p.Naam = "Kantoor";
  p.Soort = "a4";
  p.Taal = "pdf";
  p.IPP = adres;
  p.Formaten = std::move(formaten);
  return p;
}

TEST(IppEenmaal, GeenAntwoordIsDefinitiefMetEenZin) {
  const std::string document = kPdf + std::string(200000, 'x');
  const std::string kGeenAntwoord =
      "De printer gaf geen antwoord nadat hij de opdracht had ontvangen. Kijk of de opdracht eruit kwam.";
  const std::string kVerbroken =
      "De printer brak de verbinding af nadat hij de opdracht had ontvangen. Kijk of de opdracht eruit kwam.";
  struct Geval {
    const char* naam;
    proefipp::Gedrag gedrag;
    std::uint16_t status;
    bool kanNu;  // the readiness question first, as the queue asks it
    std::string melding;
  } gevallen[] = {
      {"leest en zwijgt", proefipp::Gedrag::Zwijg, 0, false, kGeenAntwoord},
      {"gevraagd, leest en zwijgt", proefipp::Gedrag::Zwijg, 0, true, kGeenAntwoord},
      {"gevraagd, leest en sluit", proefipp::Gedrag::Sluit, 0, true, kVerbroken},
      {"weigert", proefipp::Gedrag::Fout, 0x0400, true, "De printer weigerde de opdracht."},
      {"leest het formaat niet", proefipp::Gedrag::Fout, 0x040A, true, "Deze printer zegt dat hij geen pdf kan lezen."},
      {"storing", proefipp::Gedrag::Fout, 0x0500, true, "De printer kon de opdracht niet aannemen."},
  };
  for (const Geval& g : gevallen) {
    auto printer = proefipp::Proefipp::Start();
    ASSERT_TRUE(printer) << printer.error();
    proefipp::Proefipp& nep = **printer;
    nep.Zet(ipp::kPrintJob, g.gedrag, g.status);
    Stuurder s;
    s.Limieten.PrintJob = 500ms;
    const kern::Context ctx = kern::Context::Achtergrond();
    const Printer p = Direct(nep.Adres());
    if (g.kanNu) {
      EXPECT_EQ(s.KanNu(ctx, p, "ipp"), "") << g.naam;
    }
    auto v = s.Stuur(ctx, p, "ipp", {"Factuur", "pdf", document, 1});
    ASSERT_FALSE(v) << g.naam;
    EXPECT_EQ(v.error().Als<NietAangekomen>(), nullptr) << g.naam << ": nooit opnieuw: " << v.error();
    EXPECT_EQ(MeldingVan(v.error()), g.melding) << g.naam << ": " << v.error();
    // The technical account stays in the error's text, for the log: curl's
    // words with the address, or the printer's IPP status.
    const std::string techniek = g.status == 0
                                     ? "Post \"http://127.0.0.1:" + std::to_string(nep.Poort()) + "/ipp/print\": "
                                     : ipp::StatusNaam(g.status);
    EXPECT_TRUE(v.error().Tekst().starts_with(techniek)) << g.naam << ": " << v.error();
    EXPECT_EQ(nep.Aantal(ipp::kPrintJob), 1u) << g.naam;
  }
}

TEST(IppEenmaal, StoppenBreektDePrintJobAf) {
  auto printer = proefipp::Proefipp::Start();
  ASSERT_TRUE(printer) << printer.error();
  proefipp::Proefipp& nep = **printer;
  nep.Zet(ipp::kPrintJob, proefipp::Gedrag::Zwijg);
  Stuurder s;
  s.Limieten.PrintJob = 60s;
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::optional<kern::Uitkomst<Verzonden>> uit;
  std::atomic<bool> klaar{false};
  kern::Taken t;
  t.Start([&, ctx = ctx] {
    uit = s.Stuur(ctx, Direct(nep.Adres()), "ipp", {"Factuur", "pdf", kPdf, 1});
    klaar = true;
  });
  ASSERT_TRUE(nep.WachtOp(kern::Context::Achtergrond(), ipp::kPrintJob, 1));
  stop();
  EXPECT_TRUE(proefhulp::WachtTot(10s, [&] { return klaar.load(); })) << "de stop wachtte op de printer";
  t.Wacht();
  ASSERT_TRUE(uit.has_value());
  ASSERT_FALSE(*uit);
  EXPECT_TRUE(uit->error().Is(kern::FoutGeannuleerd())) << uit->error();
  EXPECT_EQ(uit->error().Als<NietAangekomen>(), nullptr) << "hij kan geprint zijn: " << uit->error();
  EXPECT_EQ(nep.Aantal(ipp::kPrintJob), 1u);
}

}  // namespace
}  // namespace kavelo::printen
