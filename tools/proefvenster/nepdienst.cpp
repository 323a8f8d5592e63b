/*
 * Keeps one service state in memory and lets the commands of the window page change it. A command
 * takes mu_, looks up the row it needs and refuses with a message if there is none, or changes t_
 * and ends in veranderdLocked. That step recomputes the summary from the shops and then signals
 * the listeners, who can fetch a fresh copy of the state. Previews are drawn from a job's key and
 * size, outside the lock.
 */
#include "proefvenster/nepdienst.h"

#include "voorbeeld/voorbeeld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

namespace kavelo::proefvenster {
namespace {

using dienst::GevondenRegel;
using dienst::OpdrachtRegel;
using dienst::PrinterRegel;
using dienst::WinkelRegel;

dienst::Toestand basis() {
  dienst::Toestand t;
  t.Versie = "1.6.0";
  t.Systeem = "Debian GNU/Linux 12 (bookworm) (amd64)";
  t.Computer = "Kassa achter";
  t.ComputerVoorstel = "Kassa achter";
  t.OpstartKan = true;
  t.Logboek = "/tmp/kavelo.log";
  t.Bijwerken = {.Aan = true, .Stand = "nieuwste"};
  t.PrintersGeladen = true;
  return t;
}

// Derives the summary from t.Winkels. A shop with KoppelingWeg set does not count as paired,
// though samengevat still sees the full list. These fields are written again at each change, so
// setting them by hand does not last; Adres is the exception, as it is filled only when empty.
void vatSamen(dienst::Toestand& t) {
  std::vector<std::string> namen;
  for (const WinkelRegel& w : t.Winkels) {
    if (!w.KoppelingWeg) namen.push_back(w.Naam);
  }
  t.Gekoppeld = !namen.empty();
  t.Winkel = dienst::WinkelTekst(namen);
  auto [stand, tekst] = dienst::samengevat(t.Winkels);
  t.Verbinding = t.Gepauzeerd && t.Gekoppeld ? "gepauzeerd" : stand;
  t.VerbindingTekst = tekst;
  if (!t.Winkels.empty() && t.Adres.empty()) t.Adres = t.Winkels.front().Adres;
}

}  // namespace

dienst::Toestand Leeg() {
  dienst::Toestand t = basis();
  t.Adres = "https://bakkerij-jansen.example";
  return t;
}

dienst::Toestand Rijk() {
  dienst::Toestand t = basis();
  t.Adres = "https://bakkerij-jansen.example";
  t.Winkels = {
      WinkelRegel{.Nummer = 1,
                  .Naam = "Bakkerij Jansen",
                  .Adres = "https://bakkerij-jansen.example",
                  .Verbinding = "verbonden",
                  .VerbindingTekst = "verbonden"},
      WinkelRegel{.Nummer = 2,
                  .Naam = "kaas.example",
                  .Adres = "https://kaas.example",
                  .Verbinding = "geen",
                  .VerbindingTekst = "De winkel is niet bereikbaar. Kijk of deze computer internet heeft."},
  };
  // The rows differ in the flags the commands test. Only the queue on port 631 has Herstel, and it
  // lacks Proef, so Proefafdruk refuses it until Herstel has run. Only the last row has
  // Rechtstreeks, so at first Weghalen accepts no other.
  t.Printers = {
      PrinterRegel{.Sleutel = "cups:Zebra_ZD421",
                   .Naam = "Zebra ZD421",
                   .NaamInMorvan = "Verzendlabels",
                   .Wachtrij = "Zebra_ZD421",
                   .Soort = "label",
                   .Taal = "Zebra-taal (ZPL)",
                   .Papier = "102 × 152 mm",
                   .Verbinding = "Via USB",
                   .Standaard = true,
                   .Stand = "let_op",
                   .StandTekst = "Papier bijna op",
                   .Proef = true},
      PrinterRegel{.Sleutel = "cups:Brother_QL",
                   .Naam = "<img src=x onerror=alert(1)>",
                   .Wachtrij = "Brother_QL",
                   .Soort = "etiket",
                   .Taal = "Brother-raster",
                   .Papier = "62 mm rol",
                   .Verbinding = "Via USB",
                   .Stand = "klaar",
                   .Proef = true},
      PrinterRegel{.Sleutel = "cups:HP_LaserJet",
                   .Naam = "HP LaserJet Pro",
                   .Wachtrij = "HP_LaserJet",
                   .Soort = "a4",
                   .Taal = "PDF",
                   .Papier = "A4",
                   .Verbinding = "Via het netwerk (IPP)",
                   .Stand = "klaar",
                   .Proef = true},
      PrinterRegel{.Sleutel = "cups:Oude_Zebra",
                   .Naam = "Oude Zebra",
                   .Wachtrij = "Oude_Zebra",
                   .Soort = "onbekend",
                   .Taal = "Nog onbekend",
                   .Verbinding = "Via het netwerk (poort 631)",
                   .Stand = "fout",
                   .StandTekst = "Werkt zo niet",
                   .Uitleg = "Deze wachtrij stuurt ruwe data naar poort 631; daar luistert de printer niet naar.",
                   .Herstel = true},
      PrinterRegel{.Sleutel = "net:192.0.2.40:9100",
                   .Naam = "Bonprinter balie",
                   .Soort = "bon",
                   .Taal = "Bontaal (ESC/POS)",
                   .Papier = "80 mm rol",
                   .Verbinding = "Rechtstreeks via het netwerk (192.0.2.40)",
                   .Stand = "klaar",
                   .Rechtstreeks = true,
                   .Proef = true},
  };
  // Newest first, an order the commands keep by inserting at the front. One job failed with
  // Opnieuw set, so a first OpnieuwMislukt returns 1; the job without Voorbeeld has no preview.
  t.Opdrachten = {
      OpdrachtRegel{.Sleutel = "https://bakkerij-jansen.example#7#2026-12-01T09:00:00Z#31",
                    .Tijd = "14:05",
                    .Document = "Verzendlabel 10234",
                    .Door = "Anna",
                    .Printer = "Verzendlabels",
                    .Stand = "bezig",
                    .Winkel = "Bakkerij Jansen",
                    .Voorbeeld = true,
                    .Maat = "102 × 152 mm"},
      OpdrachtRegel{.Sleutel = "https://bakkerij-jansen.example#7#2026-12-01T09:00:00Z#30",
                    .Tijd = "13:58",
                    .Document = "Pakbon 10233",
                    .Printer = "HP LaserJet Pro",
                    .Stand = "wacht",
                    .Winkel = "Bakkerij Jansen"},
      OpdrachtRegel{.Sleutel = "https://kaas.example#3#2026-12-02T10:00:00Z#12",
                    .Tijd = "13:40",
                    .Document = "Bon 8812",
                    .Door = "Piet",
                    .Printer = "Bonprinter balie",
                    .Stand = "fout",
                    .Melding = "De printer antwoordt niet op 192.0.2.40:9100.",
                    .Opnieuw = true,
                    .Winkel = "kaas.example",
                    .Voorbeeld = true,
                    .Maat = "80 × 96 mm"},
      OpdrachtRegel{.Sleutel = "https://bakkerij-jansen.example#7#2026-12-01T09:00:00Z#-1",
                    .Tijd = "11:02",
                    .Document = "Proefafdruk",
                    .Printer = "Verzendlabels",
                    .Stand = "geprint",
                    .Eigen = true,
                    .Opnieuw = true,
                    .Voorbeeld = true,
                    .Maat = "102 × 152 mm"},
  };
  t.Gevonden = {GevondenRegel{.ID = "mdns:tsc-te210.local",
                              .Naam = "TSC TE210",
                              .Model = "TE210",
                              .Soort = "label",
                              .Taal = "TSC-taal (TSPL)",
                              .Papier = "labels",
                              .Waar = "192.0.2.51"}};
  vatSamen(t);
  return t;
}

dienst::Toestand NepDienst::Toestand() {
  kern::OpSlot vast(mu_);
  return t_;
}

// The set and the subscription share the signal, and the callback takes it out of the set again.
// That callback captures this and locks mu_, so the service must outlive its subscriptions and the
// callback must not run in code that already holds mu_.
dienst::Abonnement NepDienst::Luister() {
  auto sein = std::make_shared<kern::Sein>();
  kern::OpSlot vast(mu_);
  luisteraars_.insert(sein);
  return dienst::Abonnement(sein, [this, sein] {
    kern::OpSlot v(mu_);
    luisteraars_.erase(sein);
  });
}

// Summary first, signal second: a listener that wakes and asks for the state must find the derived
// fields up to date. As mu_ is still held here, its call to Toestand waits until the change is
// complete.
void NepDienst::veranderdLocked() {
  vatSamen(t_);
  for (const auto& s : luisteraars_) s->Stuur();
}

void NepDienst::Zet(dienst::Toestand t) {
  kern::OpSlot vast(mu_);
  t_ = std::move(t);
  veranderdLocked();
}

void NepDienst::Verander() {
  kern::OpSlot vast(mu_);
  veranderdLocked();
}

kern::Uitkomst<std::string> NepDienst::Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                              std::string_view naam) {
  // Sleeps before taking mu_, so that the page can still read the state and run other commands
  // during the wait.
  ctx.Slaap(std::chrono::milliseconds(300));  // a shop takes a moment
  if (code.empty()) return kern::Mis(dienst::Meld("Vul de koppelcode in."));
  if (code != "ABC123") {
    return kern::Mis(dienst::Meld(
        "Deze code kent de winkel niet, of hij is al gebruikt of verlopen. Maak in Morvan een nieuwe code."));
  }
  std::string a(adres);
  // A bare host name gets the https scheme first, because shops are compared on the whole address
  // as text.
  if (a.find("://") == std::string::npos) a = "https://" + a;
  kern::OpSlot vast(mu_);
  // A live pairing must be undone first. One marked KoppelingWeg does not block: its old row is
  // dropped below and the shop gets a fresh one.
  for (const WinkelRegel& w : t_.Winkels) {
    if (w.Adres == a && !w.KoppelingWeg) {
      return kern::Mis(
          dienst::Meld("Deze computer is al gekoppeld met " + w.Naam + ". Opnieuw koppelen kan pas na Loskoppelen."));
    }
  }
  std::erase_if(t_.Winkels, [&](const WinkelRegel& w) { return w.Adres == a; });
  // One above the highest number left, or 1 for an empty list. Shops 1 and 2 give 3, and shop 2
  // alone also gives 3, so a gap is not filled.
  std::int64_t nummer = 1;
  for (const WinkelRegel& w : t_.Winkels) nummer = std::max(nummer, w.Nummer + 1);
  std::string winkelNaam = dienst::WinkelNaam("", a);
  t_.Winkels.push_back(WinkelRegel{.Nummer = nummer, .Naam = winkelNaam, .Adres = a, .Verbinding = "verbonden"});
  std::sort(t_.Winkels.begin(), t_.Winkels.end(),
            [](const WinkelRegel& x, const WinkelRegel& y) { return x.Nummer < y.Nummer; });
  if (!naam.empty()) t_.Computer = std::string(naam);
  t_.NogInMorvan.clear();
  t_.KoppelingWeg = false;
  t_.Adres = a;
  veranderdLocked();
  return winkelNaam;
}

kern::Fout NepDienst::Loskoppelen(std::int64_t nummer) {
  kern::OpSlot vast(mu_);
  auto it =
      std::find_if(t_.Winkels.begin(), t_.Winkels.end(), [&](const WinkelRegel& w) { return w.Nummer == nummer; });
  if (it == t_.Winkels.end()) return dienst::Meld("Deze winkel staat niet (meer) op deze computer.");
  // Read before the erase, which invalidates the iterator. vatSamen leaves a filled Adres alone,
  // so the removed shop's address stays, even if other shops remain.
  t_.Adres = it->Adres;
  t_.Winkels.erase(it);
  veranderdLocked();
  return {};
}

kern::Fout NepDienst::ZetNaam(std::string_view naam) {
  kern::OpSlot vast(mu_);
  if (naam.empty() || naam.size() > 80) return dienst::Meld("Een naam heeft 1 tot 80 tekens.");
  t_.Computer = std::string(naam);
  veranderdLocked();
  return {};
}

// Nothing is searched: Gevonden stays as it is and the listeners only get their signal.
void NepDienst::ZoekOpnieuw() {
  kern::OpSlot vast(mu_);
  veranderdLocked();
}

kern::Uitkomst<std::string> NepDienst::Toevoegen(std::string_view id) {
  kern::OpSlot vast(mu_);
  auto it = std::find_if(t_.Gevonden.begin(), t_.Gevonden.end(), [&](const GevondenRegel& g) { return g.ID == id; });
  if (it == t_.Gevonden.end()) {
    return kern::Mis(dienst::Meld("Deze printer is niet meer te vinden in het netwerk. Zoek opnieuw."));
  }
  // A copy, because the erase destroys the row while the new printer and the return value still
  // need it.
  GevondenRegel g = *it;
  t_.Gevonden.erase(it);
  t_.Printers.push_back(PrinterRegel{.Sleutel = "net:" + g.Waar + ":9100",
                                     .Naam = g.Naam,
                                     .Soort = g.Soort,
                                     .Taal = g.Taal,
                                     .Papier = g.Papier,
                                     .Verbinding = "Rechtstreeks via het netwerk (" + g.Waar + ")",
                                     .Stand = "klaar",
                                     .Rechtstreeks = true,
                                     .Proef = true});
  veranderdLocked();
  return g.Naam;
}

// Turns the row into a direct printer in place. Sleutel stays the same, so the page can go on
// using it, and as the Herstel flag is cleared, a second call is refused. From then on Weghalen
// accepts the row too.
kern::Uitkomst<std::string> NepDienst::Herstel(std::string_view sleutel) {
  kern::OpSlot vast(mu_);
  for (PrinterRegel& p : t_.Printers) {
    if (p.Sleutel != sleutel) continue;
    if (!p.Herstel) return kern::Mis(dienst::Meld("Deze printer hoeft de kavelo niet te herstellen."));
    p.Herstel = false;
    p.Hersteld = true;
    p.Rechtstreeks = true;
    p.Wachtrij.clear();
    p.Stand = "klaar";
    p.StandTekst.clear();
    p.Uitleg.clear();
    p.Soort = "label";
    p.Taal = "Zebra-taal (ZPL)";
    p.Papier = "102 × 152 mm";
    p.Proef = true;
    veranderdLocked();
    return p.Naam;
  }
  return kern::Mis(dienst::Meld("Deze printer staat niet op deze computer."));
}

kern::Uitkomst<std::string> NepDienst::Weghalen(std::string_view sleutel) {
  kern::OpSlot vast(mu_);
  auto it = std::find_if(t_.Printers.begin(), t_.Printers.end(),
                         [&](const PrinterRegel& p) { return p.Sleutel == sleutel && p.Rechtstreeks; });
  if (it == t_.Printers.end()) return kern::Mis(dienst::Meld("Deze printer staat er niet meer."));
  std::string naam = it->Naam;
  t_.Printers.erase(it);
  veranderdLocked();
  return naam;
}

kern::Fout NepDienst::Pauzeer(bool aan) {
  kern::OpSlot vast(mu_);
  t_.Gepauzeerd = aan;
  veranderdLocked();
  return {};
}

// Expects i to be in range and leaves the signal to the caller, so that a batch signals once. The
// insert shifts the rows: afterwards the old job is at i + 1, and indices or references taken
// before are stale.
void NepDienst::opnieuwLocked(std::size_t i) {
  t_.Opdrachten[i].OpnieuwGevraagd = true;
  // Copied after the mark is set, so the copy's own mark has to be cleared below. Voorbeeld and
  // Maat carry over, so a job with a preview passes that on.
  OpdrachtRegel nieuw = t_.Opdrachten[i];
  // With volgende_ at 100, key K becomes K#100, and sending that one again next gives K#100#101.
  // The counter is shared with Proefafdruk.
  nieuw.Sleutel = fmt::format("{}#{}", nieuw.Sleutel, volgende_++);
  nieuw.Stand = "bezig";
  nieuw.Melding.clear();
  nieuw.Opnieuw = false;
  nieuw.OpnieuwGevraagd = false;
  t_.Opdrachten.insert(t_.Opdrachten.begin(), std::move(nieuw));
}

kern::Fout NepDienst::Opnieuw(std::string_view sleutel) {
  kern::OpSlot vast(mu_);
  for (std::size_t i = 0; i < t_.Opdrachten.size(); ++i) {
    if (t_.Opdrachten[i].Sleutel != sleutel) continue;
    opnieuwLocked(i);
    veranderdLocked();
    return {};
  }
  return dienst::Meld("Deze opdracht is er niet meer.");
}

kern::Uitkomst<int> NepDienst::OpnieuwMislukt() {
  kern::OpSlot vast(mu_);
  std::vector<std::string> mislukt;  // oldest first
  // Keys are gathered before anything is sent, since each resend inserts a row and shifts the
  // indices. The list is newest first, so failed jobs C, B, A become A, B, C here; inserted at the
  // front in that order, the new jobs stand as C, B, A again.
  for (const OpdrachtRegel& o : t_.Opdrachten) {
    if (o.Stand == "fout" && o.Opnieuw && !o.OpnieuwGevraagd) mislukt.insert(mislukt.begin(), o.Sleutel);
  }
  for (const std::string& sleutel : mislukt) {
    for (std::size_t i = 0; i < t_.Opdrachten.size(); ++i) {
      if (t_.Opdrachten[i].Sleutel == sleutel) {
        opnieuwLocked(i);
        break;
      }
    }
  }
  veranderdLocked();
  return static_cast<int>(mislukt.size());
}

kern::Fout NepDienst::Proefafdruk(std::string_view sleutel) {
  kern::OpSlot vast(mu_);
  for (const PrinterRegel& p : t_.Printers) {
    if (p.Sleutel != sleutel) continue;
    if (!p.Proef) return dienst::Meld("Een proefafdruk kan op deze printer niet.");
    // The job counts as printed at once. It goes into Opdrachten, not Printers, so p stays valid
    // while its name is read. Voorbeeld is left unset, so asking for a preview of it fails.
    t_.Opdrachten.insert(t_.Opdrachten.begin(),
                         OpdrachtRegel{.Sleutel = fmt::format("proef#-{}", volgende_++),
                                       .Tijd = "14:10",
                                       .Document = "Proefafdruk",
                                       .Printer = p.NaamInMorvan.empty() ? p.Naam : p.NaamInMorvan,
                                       .Stand = "geprint",
                                       .Eigen = true,
                                       .Opnieuw = true});
    veranderdLocked();
    return {};
  }
  return dienst::Meld("Deze printer staat niet op deze computer.");
}

kern::Fout NepDienst::ZetOpstart(bool aan) {
  kern::OpSlot vast(mu_);
  t_.Opstart = aan;
  veranderdLocked();
  return {};
}

namespace {

// A label as a printer would get it, drawn here: a frame, lines of "text"
// and a bar code, its proportions by the size the job says; the bars follow
// the key, so every job has a label of its own.
voorbeeld::Plaatje label(std::string_view sleutel, std::string_view maat) {
  int b = 102, h = 152;
  // A text that does not fit leaves the defaults standing: an empty size gives 102 by 152, and one
  // with just a width keeps the height of 152.
  std::sscanf(std::string(maat).c_str(), "%d × %d mm", &b, &h);
  if (b < 10 || h < 10 || b > 300 || h > 2000) b = 102, h = 152;
  // The width is fixed at 240 dots and the height follows to scale: 102 by 152 gives 240 * 152 /
  // 102 = 357 rows, 80 by 96 gives 288. A very flat label still gets 40.
  const std::int64_t breedte = 240, hoogte = std::max<std::int64_t>(40, 240 * h / b);
  // One bit per dot, in rows of (240 + 7) / 8 = 30 bytes with the leftmost dot in the highest bit.
  // The 30 in zet is this row length and must change along with breedte.
  std::vector<std::uint8_t> punten(static_cast<std::size_t>((breedte + 7) / 8 * hoogte));
  auto zet = [&](std::int64_t x, std::int64_t y) {
    if (x >= 0 && y >= 0 && x < breedte && y < hoogte)
      punten[static_cast<std::size_t>(y * 30 + x / 8)] |= 0x80 >> (x % 8);
  };
  // An FNV-1a hash of the key: the same key draws the same label each time, and its bits set the
  // line widths and bars below.
  std::uint32_t zaad = 2166136261u;
  for (char c : sleutel) zaad = (zaad ^ static_cast<unsigned char>(c)) * 16777619u;
  for (std::int64_t y = 0; y < hoogte; ++y) {
    for (std::int64_t x = 0; x < breedte; ++x) {
      const bool rand = x < 4 || y < 4 || x >= breedte - 4 || y >= hoogte - 4;
      const bool tekst = x >= 16 && x < 16 + 40 + static_cast<std::int64_t>((zaad >> (y / 14 % 8)) % 120) && y >= 16 &&
                         y < hoogte / 2 && (y - 16) % 14 < 8;
      // Negative left of the margin, but the x >= 16 test in code comes first, so that never
      // reaches the shift. The % 29 keeps the shift below the 32 bits of zaad. A bar is two dots
      // wide with a blank one after it.
      const std::int64_t streep = (x - 16) / 3;
      const bool code = x >= 16 && x < breedte - 16 && y >= hoogte / 2 + 10 && y < hoogte - 16 &&
                        ((zaad >> (streep % 29)) & 1u) != 0 && (x - 16) % 3 != 2;
      if (rand || tekst || code) zet(x, y);
    }
  }
  // The last value is the resolution in dots per inch at which 240 dots span b millimetres: 240 *
  // 25.4 / 102 rounds to 60.
  return voorbeeld::Verklein(breedte, hoogte, punten, static_cast<std::int64_t>(std::lround(breedte * 25.4 / b)));
}

}  // namespace

kern::Uitkomst<std::string> NepDienst::Voorbeeld(std::string_view sleutel) {
  std::string maat;
  {
    // The lock covers only the lookup. The size is copied out, so drawing and PNG coding do not
    // hold up other calls.
    kern::OpSlot vast(mu_);
    auto it = std::ranges::find(t_.Opdrachten, sleutel, &dienst::OpdrachtRegel::Sleutel);
    if (it == t_.Opdrachten.end() || !it->Voorbeeld) return kern::Mis(voorbeeld::FoutGeen());
    maat = it->Maat;
  }
  return voorbeeld::PNG(label(sleutel, maat));
}

kern::Fout NepDienst::ZetBijwerken(bool aan) {
  kern::OpSlot vast(mu_);
  t_.Bijwerken.Aan = aan;
  veranderdLocked();
  return {};
}

}  // namespace kavelo::proefvenster
