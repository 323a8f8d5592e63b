// The IPP route when the printer misbehaves: a printer that takes the job
// and never answers, or closes the connection after it, gets it once and
// the job fails for good with a sentence a shop worker understands; the
// program's stop ends such a Print-Job at once; and a printer whose formats
// could not be asked waits as unreachable instead of refusing the job.
#include <gtest/gtest.h>

#include "ipp/ipp.h"
#include "kern/taken.h"
#include "peers/peers.h"
#include "printen/printen.h"
#include "printers/direct.h"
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

// The printer as the printer list shows it: asked by discovery just now.
Printer Gevonden(const std::string& adres) {
  return printers::rechtstreeks(kern::Context::Achtergrond(), false, instelling::Rechtstreeks{.Adres = adres});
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
    bool onleesbaar = false;  // it answered, with something that is no IPP
  } gevallen[] = {
      {"leest en zwijgt", proefipp::Gedrag::Zwijg, 0, false, kGeenAntwoord},
      {"gevraagd, leest en zwijgt", proefipp::Gedrag::Zwijg, 0, true, kGeenAntwoord},
      {"gevraagd, leest en sluit", proefipp::Gedrag::Sluit, 0, true, kVerbroken},
      {"weigert", proefipp::Gedrag::Fout, 0x0400, true, "De printer weigerde de opdracht."},
      {"leest het formaat niet", proefipp::Gedrag::Fout, 0x040A, true, "Deze printer zegt dat hij geen pdf kan lezen."},
      {"storing", proefipp::Gedrag::Fout, 0x0500, true, "De printer kon de opdracht niet aannemen."},
      // HTTP 200 with a body that is no IPP: it took the request and may
      // have printed it.
      {"antwoordt geen ipp", proefipp::Gedrag::Rommel, 0, true,
       "De printer gaf een antwoord dat de kavelo niet begrijpt. Kijk of de opdracht eruit kwam.", true},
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
    const std::string techniek = g.onleesbaar ? "het antwoord van " + nep.Adres() + " klopt niet: "
                                 : g.status == 0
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

TEST(IppFormaten, UitGeeftNietBereikbaarEnDanDeOpdracht) {
  auto eve = peers::IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  (*eve)->Stop();
  const kern::Context ctx = kern::Context::Achtergrond();
  const Printer p = Gevonden((*eve)->Adres());
  ASSERT_TRUE(p.Formaten.empty());
  ASSERT_EQ(p.StandTekst, "Niet bereikbaar");
  Stuurder s;
  auto gemaakt = s.Maak(ctx, p, {"Factuur", "pdf", kPdf, 1});
  ASSERT_TRUE(gemaakt) << "uit is geen weigering: " << gemaakt.error();
  EXPECT_EQ(gemaakt->Route, "ipp");
  EXPECT_EQ(s.KanNu(ctx, p, "ipp"), "Niet bereikbaar");
  auto v = s.Stuur(ctx, p, "ipp", gemaakt->Document);
  ASSERT_FALSE(v);
  const NietAangekomen* n = v.error().Als<NietAangekomen>();
  ASSERT_NE(n, nullptr) << v.error();
  EXPECT_EQ(n->Reden, "Niet bereikbaar");

  // Back on, with the list not asked again yet: the hand-over asks it.
  ASSERT_FALSE((*eve)->Herstart());
  auto w = s.Stuur(ctx, p, "ipp", gemaakt->Document);
  ASSERT_TRUE(w) << w.error();
  EXPECT_GT(w->Job, 0);
  EXPECT_TRUE(proefhulp::WachtTot(15s, [&] { return (*eve)->Documenten().size() == 1; }));
}

TEST(IppFormaten, FoutAntwoordGeeftNietBereikbaar) {
  auto printer = proefipp::Proefipp::Start();
  ASSERT_TRUE(printer) << printer.error();
  proefipp::Proefipp& nep = **printer;
  nep.Zet(ipp::kGetPrinterAttributes, proefipp::Gedrag::Fout, 0x0500);
  const kern::Context ctx = kern::Context::Achtergrond();
  const Printer p = Gevonden(nep.Adres());
  ASSERT_TRUE(p.Formaten.empty());
  Stuurder s;
  auto gemaakt = s.Maak(ctx, p, {"Factuur", "pdf", kPdf, 1});
  ASSERT_TRUE(gemaakt) << gemaakt.error();
  auto v = s.Stuur(ctx, p, "ipp", gemaakt->Document);
  ASSERT_FALSE(v);
  const NietAangekomen* n = v.error().Als<NietAangekomen>();
  ASSERT_NE(n, nullptr) << v.error();
  EXPECT_EQ(n->Reden, "Niet bereikbaar");
  EXPECT_EQ(nep.Aantal(ipp::kPrintJob), 0u);

  nep.Zet(ipp::kGetPrinterAttributes, proefipp::Gedrag::Antwoord);
  auto w = s.Stuur(ctx, p, "ipp", gemaakt->Document);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(nep.Aantal(ipp::kPrintJob), 1u);
}

TEST(IppFormaten, PrinterZonderPdfWeigertNogSteeds) {
  auto eve = peers::IppEve::Start({.Formaten = {"image/pwg-raster", "image/urf"}});
  ASSERT_TRUE(eve) << eve.error();
  const kern::Context ctx = kern::Context::Achtergrond();
  Stuurder s;
  // Asked by discovery: it answers without PDF and cannot be used.
  const Printer gevonden = Gevonden((*eve)->Adres());
  ASSERT_FALSE(gevonden.Formaten.empty());
  auto gemaakt = s.Maak(ctx, gevonden, {"Factuur", "pdf", kPdf, 1});
  ASSERT_FALSE(gemaakt);
  EXPECT_NE(gemaakt.error().Als<Weigering>(), nullptr) << gemaakt.error();
  EXPECT_TRUE(gemaakt.error().Tekst().starts_with("Deze printer zegt dat hij geen pdf kan lezen.")) << gemaakt.error();

  // Listed while it was off, and on again now: the hand-over asks and refuses.
  const Printer oud = Direct((*eve)->Adres(), {});
  auto route = Kies("pdf", oud);
  ASSERT_TRUE(route) << route.error();
  auto v = s.Stuur(ctx, oud, *route, {"Factuur", "pdf", kPdf, 1});
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().Als<Weigering>(), nullptr) << v.error();
  EXPECT_EQ(MeldingVan(v.error()), "Deze printer zegt dat hij geen pdf kan lezen.");
  EXPECT_TRUE((*eve)->Documenten().empty());
}

}  // namespace
}  // namespace kavelo::printen
