// A Print-Job goes out once: against a fake printer that reads the whole
// job and then keeps silent or closes the connection, with and without the
// state question before it that leaves a kept connection behind. Only a
// request of which nothing went out may count as never arrived.
#include <gtest/gtest.h>

#include "ipp/ipp.h"
#include "proefipp/proefipp.h"

namespace kavelo::ipp {
namespace {

using namespace std::chrono_literals;

Bericht PrintJob(const std::string& adres) {
  Bericht v = Verzoek(kPrintJob);
  v.Voeg(Tag::Operatie, Uri("printer-uri", adres));
  v.Voeg(Tag::Operatie, Naam("requesting-user-name", "kavelo"));
  v.Voeg(Tag::Operatie, Mime("document-format", "application/pdf"));
  return v;
}

Bericht Toestand(const std::string& adres) {
  Bericht v = Verzoek(kGetPrinterAttributes);
  v.Voeg(Tag::Operatie, Uri("printer-uri", adres));
  v.Voeg(Tag::Operatie, Trefwoorden("requested-attributes", {"printer-state", "printer-state-reasons"}));
  return v;
}

TEST(PrintJobEenmaal, GeenAntwoordIsNooitNietVerbonden) {
  const std::string document = "%PDF-1.4\n" + std::string(200000, 'x');
  struct Geval {
    const char* naam;
    proefipp::Gedrag gedrag;
    bool eerstGevraagd;  // the state question first, as before every hand-over
    bool verlopen;       // the error is the deadline's
  } gevallen[] = {
      {"leest en zwijgt", proefipp::Gedrag::Zwijg, false, true},
      {"gevraagd, leest en zwijgt", proefipp::Gedrag::Zwijg, true, true},
      {"leest en sluit", proefipp::Gedrag::Sluit, false, false},
      {"gevraagd, leest en sluit", proefipp::Gedrag::Sluit, true, false},
  };
  for (const Geval& g : gevallen) {
    auto printer = proefipp::Proefipp::Start();
    ASSERT_TRUE(printer) << printer.error();
    proefipp::Proefipp& p = **printer;
    p.Zet(kPrintJob, g.gedrag);
    Klant klant{Klant::Opties{.Sockets = {"/bestaat/niet.sock"}}};
    const kern::Context ctx = kern::Context::Achtergrond();
    if (g.eerstGevraagd) {
      ASSERT_TRUE(klant.Vraag(ctx, p.Adres(), Toestand(p.Adres()))) << g.naam;
      ASSERT_EQ(klant.Vrij(), 1u) << g.naam << ": de verbinding blijft open voor de opdracht";
    }
    auto [c, stop] = kern::MetLimiet(ctx, 500ms);
    auto a = klant.Vraag(c, p.Adres(), PrintJob(p.Adres()), document);
    ASSERT_FALSE(a) << g.naam;
    EXPECT_EQ(a.error().Als<NietVerbonden>(), nullptr) << g.naam << ": " << a.error();
    const Onbeantwoord* o = a.error().Als<Onbeantwoord>();
    EXPECT_NE(o, nullptr) << g.naam << ": " << a.error();
    if (o) {
      EXPECT_TRUE(o->Heel) << g.naam;
    }
    EXPECT_EQ(a.error().Is(kern::FoutVerlopen()), g.verlopen) << g.naam << ": " << a.error();
    EXPECT_TRUE(a.error().Tekst().starts_with("Post \"http://127.0.0.1:")) << g.naam << ": " << a.error();
    EXPECT_EQ(p.Aantal(kPrintJob), 1u) << g.naam << ": één keer verstuurd, nooit opnieuw";
    EXPECT_EQ(p.Verbindingen(), g.eerstGevraagd ? 2u : 1u) << g.naam << ": de opdracht op een eigen verbinding";
  }
}

TEST(PrintJobEenmaal, NietsVerstuurdIsNietVerbonden) {
  // The context ends before the request goes out: nothing reached the
  // printer, so it may be sent again later.
  auto printer = proefipp::Proefipp::Start();
  ASSERT_TRUE(printer) << printer.error();
  Klant klant{Klant::Opties{.Sockets = {"/bestaat/niet.sock"}}};
  auto [c, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  stop();
  auto a = klant.Vraag(c, (*printer)->Adres(), PrintJob((*printer)->Adres()), "%PDF-1.4\n");
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().Als<NietVerbonden>(), nullptr) << a.error();
  EXPECT_TRUE(a.error().Is(kern::FoutGeannuleerd())) << a.error();
  EXPECT_EQ((*printer)->Aantal(kPrintJob), 0u);
}

}  // namespace
}  // namespace kavelo::ipp
