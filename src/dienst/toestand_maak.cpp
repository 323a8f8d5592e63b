// The snapshot: what the window and the menu bar show, taken whole.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <functional>

#include "dienst/dienst.h"
#include "dienst/intern/tekst.h"
#include "installeer/installeer.h"
#include "printers/direct.h"
#include "printers/netwerk.h"
#include "versie/versie.h"

namespace kavelo::dienst {
namespace {

bool schrijftTaal(std::string_view taal) {
  static constexpr std::string_view kTalen[] = {"pdf", "zpl", "epl", "dpl", "tspl", "escpos", "brother"};
  return std::ranges::find(kTalen, taal) != std::end(kTalen);
}

// The host and port of a URL, or the whole text when it is none.
std::string_view hostVanAdres(std::string_view adres) {
  const auto schema = adres.find("://");
  if (schema == std::string_view::npos) return adres;
  std::string_view rest = adres.substr(schema + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest.empty() ? adres : rest;
}

// "62 × 29 mm": a label's size as the window shows it; made for each of
// today's jobs with a preview, so without the formatter.
std::string maatTekst(int breedte, int hoogte) {
  static constexpr std::string_view kKeer = " × ", kMm = " mm";
  char b[48];
  char* p = std::to_chars(b, b + 12, breedte).ptr;
  p = std::copy(kKeer.begin(), kKeer.end(), p);
  p = std::to_chars(p, p + 12, hoogte).ptr;
  p = std::copy(kMm.begin(), kMm.end(), p);
  return std::string(b, p);
}

PrinterRegel regelVan(const printers::Printer& p, const std::string& inMorvan, bool proef, bool kan) {
  return PrinterRegel{
      .Sleutel = p.Sleutel,
      .Naam = p.Naam,
      .NaamInMorvan = inMorvan,
      .Wachtrij = p.Wachtrij,
      .Soort = p.Soort,
      .Taal = std::string(TaalNaam(p.Taal)),
      .Papier = p.Papier,
      .Verbinding = p.Verbinding,
      .Standaard = p.Standaard,
      .Stand = p.Stand,
      .StandTekst = p.StandTekst,
      .Uitleg = p.Uitleg,
      .Rechtstreeks = p.Wachtrij.empty(),
      .Proef = kan,
      .Herstel = printers::KanHerstellen(proef, p),
      .Hersteld = !p.Vervangt.empty(),
  };
}

}  // namespace

bool proefKan(bool proef, const printers::Printer& p) {
  if (p.Onbruikbaar) return false;
  if (!p.Stuurprogramma && !schrijftTaal(p.Taal)) return false;
  if (!proef) return true;
  const grens::Grens g{.AlleenProef = true};
  if (p.Taal == "pdf" || p.Stuurprogramma) {
    if (!p.Wachtrij.empty()) return !g.Wachtrij(p.Wachtrij);
    return !p.IPP.empty() && !g.Adres(hostVanAdres(p.IPP));
  }
  if (!p.Socket.empty() || p.Wachtrij.empty()) return !p.Socket.empty() && !g.Adres(p.Socket);
  return !g.Wachtrij(p.Wachtrij);
}

namespace {

// Whether times fall on the local date of nu, without formatting each: a
// time within the instants of that day's start and the next day's does;
// for any other the dates are compared. (Where a zone's clock does not run
// on over midnight, the day's bounds do not hold, and every time is
// compared by its date.)
class Heden {
 public:
  explicit Heden(const kern::Tijd& nu) : datum_(nu.Lokaal().Datum()) {
    const time_t s = static_cast<time_t>(nu.Unix());
    struct tm d {};
    if (localtime_r(&s, &d) == nullptr) return;
    d.tm_hour = d.tm_min = d.tm_sec = 0;
    d.tm_isdst = -1;
    struct tm morgen = d;
    ++morgen.tm_mday;
    const time_t van = mktime(&d), tot = mktime(&morgen);
    if (van == -1 || tot == -1 || tot <= van) return;
    const kern::Tijd begin = kern::Tijd::VanUnix(van), eind = kern::Tijd::VanUnix(tot);
    if (begin.Lokaal().Datum() != datum_ || eind.Plus(-std::chrono::seconds(1)).Lokaal().Datum() != datum_) return;
    begin_ = begin;
    eind_ = eind;
  }
  bool Is(const kern::Tijd& t) const {
    if (begin_ <= t && t < eind_) return true;
    return t.Lokaal().Datum() == datum_;
  }

 private:
  std::string datum_;
  kern::Tijd begin_, eind_;  // equal (the zero time) when not known
};

// Hands zie each of today's records of the journal, newest first (see
// vanVandaag), as the journal hands them over.
void vandaagZien(const wachtrij::Journaal& j, const kern::Tijd& nu,
                 const std::function<void(const wachtrij::Klus&)>& zie) {
  const Heden heden(nu);
  j.Nieuwste([&](const wachtrij::Klus& k) {
    if (heden.Is(k.Ontvangen)) {
      zie(k);
      return true;
    }
    // Newest first: after the first record of an earlier day come only
    // earlier ones. One of a later day (a clock that was ahead) is passed.
    return !(k.Ontvangen < nu);
  });
}

}  // namespace

std::vector<wachtrij::Klus> vanVandaag(const wachtrij::Journaal& j, const kern::Tijd& nu) {
  std::vector<wachtrij::Klus> uit;
  vandaagZien(j, nu, [&](const wachtrij::Klus& k) { uit.push_back(k); });
  return uit;
}

std::vector<printers::Gevonden> Dienst::gevondenLocked() const {
  return printers::Netwerk(bonjour_, printers_, inst_.Rechtstreeks, m_.Proef, eigen_);
}

Dienst::Winkeldeel Dienst::winkeldeel(std::vector<instelling::Winkel> winkels,
                                      const std::map<int, std::shared_ptr<Lus>>& lopend,
                                      const std::map<int, Wachtend>& wachtend) {
  Winkeldeel d;
  std::ranges::stable_sort(winkels, {}, &instelling::Winkel::Nummer);
  // 5. one row per shop
  std::vector<std::string> namen;
  for (const instelling::Winkel& w : winkels) {
    WinkelRegel r{.Nummer = w.Nummer,
                  .Naam = WinkelNaam(w.Naam, w.Adres),
                  .Adres = w.Adres,
                  .KoppelingWeg = w.KoppelingWeg,
                  .WegTekst = w.WegTekst};
    if (auto it = lopend.find(w.Nummer); it != lopend.end()) {
      const wachtrij::Verbinding v = it->second->w->Verbinding();
      r.Verbinding = v.Stand;
      r.VerbindingTekst = v.Tekst;
      d.lopendeKoppelingen.insert(it->second->koppeling);
      namen.push_back(r.Naam);
    } else if (auto wacht = wachtend.find(w.Nummer); wacht != wachtend.end()) {
      // Still paired; its loop starts once the keyring gives the key.
      r.Verbinding = wacht->second.stand;
      r.VerbindingTekst = wacht->second.tekst;
      namen.push_back(r.Naam);
    } else if (w.KoppelingWeg) {
      r.Verbinding = "koppeling_weg";
    }
    d.winkelVan[koppeling(w)] = r.Naam;
    if (d.adres.empty()) d.adres = w.Adres;
    d.rijen.push_back(std::move(r));
  }

  // 6. the summary
  d.gekoppeld = !lopend.empty() || !wachtend.empty();
  std::tie(d.verbinding, d.verbindingTekst) = samengevat(d.rijen);
  if (!d.gekoppeld) {
    for (const WinkelRegel& r : d.rijen) {
      if (!r.KoppelingWeg) continue;
      d.koppelingWeg = true;
      d.wegTekst = d.rijen.size() >= 2 ? r.Naam + ": " + r.WegTekst : r.WegTekst;
      break;
    }
  }
  // 7.
  d.winkel = WinkelTekst(namen);
  return d;
}

dienst::Toestand Dienst::Toestand() {
  dienst::Toestand t;
  std::vector<instelling::Winkel> winkels;
  std::map<int, std::shared_ptr<Lus>> lopend;
  std::map<int, Wachtend> wachtend;                // paired, the key not read yet
  std::map<std::string, std::string> inMorvan;     // of the first running shop
  std::map<std::string, bool> proefOp;             // printer key -> test page possible
  std::map<std::string, std::string> printerNaam;  // printer key -> display name
  bool bijwerkenUit = false;
  std::map<std::string, std::string> gevraagd;  // job key -> the day it was offered again
  {
    kern::OpSlot vast(mu_);
    // 1. the fields of the settings and the options; the running loops
    t.Versie = std::string(versie::kVersie);
    t.Systeem = systeemTekst_;
    t.Proef = m_.Proef;
    t.NogInMorvan = inst_.NogInMorvan;
    t.Adres = inst_.LaatsteAdres;
    t.Computer = inst_.ComputerNaam;
    t.Gepauzeerd = inst_.Gepauzeerd;
    t.PrintersGeladen = geladen_;
    if (!zoekFout_.empty()) t.PrintersFout = zoekZin();
    t.Logboek = opties_.Logboek;
    const auto actief = actieveLussen();
    if (!actief.empty()) {
      const Lus& eerste = *actief.front();
      kern::OpSlot lusVast(eerste.mu);
      inMorvan = eerste.inMorvan;
    }
    // 2. the printer rows
    t.Printers.reserve(printers_.size());
    for (const printers::Printer& p : printers_) {
      const bool kan = proefKan(m_.Proef, p);
      proefOp[p.Sleutel] = kan;
      auto it = inMorvan.find(p.Sleutel);
      const std::string inShop = it == inMorvan.end() ? std::string() : it->second;
      printerNaam[p.Sleutel] = inShop.empty() ? p.Naam : inShop;
      t.Printers.push_back(regelVan(p, inShop, m_.Proef, kan));
    }
    // 3. the update state and the network printers
    t.Bijwerken = bijwerk_;
    bijwerkenUit = inst_.BijwerkenUit;
    for (const printers::Gevonden& g : gevondenLocked()) {
      t.Gevonden.push_back(GevondenRegel{.ID = g.ID,
                                         .Naam = g.Naam,
                                         .Model = g.Model,
                                         .Soort = g.Soort,
                                         .Taal = std::string(TaalNaam(g.Taal)),
                                         .Papier = g.Papier,
                                         .Waar = g.Waar});
    }
    // 4. the shops
    winkels = inst_.Winkels;
    lopend = lussen_;
    wachtend = wachtOpSleutel_;
    gevraagd = opnieuwGevraagd_;
  }
  t.Bijwerken.Aan = !bijwerkenUit;

  // 5. to 7. the shops; the queues are asked without the service's lock
  Winkeldeel w = winkeldeel(std::move(winkels), lopend, wachtend);
  if (t.Adres.empty()) t.Adres = w.adres;
  t.Winkels = std::move(w.rijen);
  t.Gekoppeld = w.gekoppeld;
  t.Verbinding = std::move(w.verbinding);
  t.VerbindingTekst = std::move(w.verbindingTekst);
  t.KoppelingWeg = w.koppelingWeg;
  t.WegTekst = std::move(w.wegTekst);
  t.Winkel = std::move(w.winkel);
  const std::set<std::string>& lopendeKoppelingen = w.lopendeKoppelingen;
  const std::map<std::string, std::string>& winkelVan = w.winkelVan;
  const std::size_t aantalWinkels = t.Winkels.size();

  // 8. today's jobs, newest first; each row made as the journal hands its
  // record over, so no record is copied for it
  const kern::Tijd nu = this->nu();
  const std::size_t vorige = vorigeOpdrachten_.load(std::memory_order_relaxed);
  t.Opdrachten.reserve(vorige + vorige / 8 + 16);
  vandaagZien(*journaal_, nu, [&](const wachtrij::Klus& k) {
    OpdrachtRegel o{.Sleutel = k.Sleutel(),
                    .Tijd = KlokTijd(k.Ontvangen),
                    .Document = begrensd(k.Document, kMaxTekst),
                    .Door = begrensd(k.Door, kMaxTekst),
                    .Stand = k.Stand,
                    .Melding = begrensd(k.Melding, kMaxTekst),
                    .Eigen = k.Eigen()};
    auto naam = printerNaam.find(k.Printer);
    o.Printer = naam != printerNaam.end() && !naam->second.empty() ? naam->second : k.Printer;
    const bool bekend = naam != printerNaam.end();
    if (k.Klaar() && bekend) {
      o.Opnieuw = k.Eigen() ? proefOp[k.Printer] : lopendeKoppelingen.contains(k.Koppeling);
    }
    o.OpnieuwGevraagd = gevraagd.contains(o.Sleutel);
    if (auto maat = voorbeelden_->MaatVoor(o.Sleutel)) {
      o.Voorbeeld = true;
      if (maat->BreedteMM > 0 && maat->HoogteMM > 0) o.Maat = maatTekst(maat->BreedteMM, maat->HoogteMM);
    }
    if (aantalWinkels > 1) {
      auto naar = winkelVan.find(k.Koppeling);
      if (naar != winkelVan.end()) o.Winkel = naar->second;
    }
    t.Opdrachten.push_back(std::move(o));
  });
  vorigeOpdrachten_.store(t.Opdrachten.size(), std::memory_order_relaxed);

  // 9.
  t.ComputerVoorstel = t.Computer.empty() ? computernaam() : t.Computer;
  if (opties_.Ingebouwd) {
    t.Ingebouwd = true;
    t.Bijwerken = {};
  } else {
    t.Opstart = installeer::Opstart(m_).first;
    t.OpstartKan = static_cast<bool>(m_.Agentmap());
  }
  return t;
}

dienst::Menustand Dienst::Menu() {
  Menustand m;
  std::vector<instelling::Winkel> winkels;
  std::map<int, std::shared_ptr<Lus>> lopend;
  std::map<int, Wachtend> wachtend;
  std::set<std::string> gevraagd;
  {
    kern::OpSlot vast(mu_);
    m.Gepauzeerd = inst_.Gepauzeerd;
    const auto actief = actieveLussen();
    std::map<std::string, std::string> inMorvan;
    if (!actief.empty()) {
      const Lus& eerste = *actief.front();
      kern::OpSlot lusVast(eerste.mu);
      inMorvan = eerste.inMorvan;
    }
    for (const printers::Printer& p : printers_) {
      ++(p.Wachtrij.empty() ? m.Rechtstreeks : m.Printers);
      if (p.Stand != "let_op" && p.Stand != "fout") continue;
      auto it = inMorvan.find(p.Sleutel);
      m.Aandacht.push_back(
          regelVan(p, it == inMorvan.end() ? std::string() : it->second, m_.Proef, proefKan(m_.Proef, p)));
    }
    winkels = inst_.Winkels;
    lopend = lussen_;
    wachtend = wachtOpSleutel_;
    for (const auto& [sleutel, dag] : opnieuwGevraagd_) gevraagd.insert(sleutel);
  }
  Winkeldeel w = winkeldeel(std::move(winkels), lopend, wachtend);
  m.Gekoppeld = w.gekoppeld;
  m.KoppelingWeg = w.koppelingWeg;
  m.Verbinding = std::move(w.verbinding);
  m.Winkel = std::move(w.winkel);

  const Vandaag v = vandaag();
  m.Laatst = v.laatst;
  for (const std::string& sleutel : v.mislukt) {
    if (!gevraagd.contains(sleutel)) ++m.Mislukt;
  }
  return m;
}

Dienst::Vandaag Dienst::vandaag() {
  const kern::Tijd nu = this->nu();
  kern::OpSlot vast(vandaagMu_);
  // Read before the journal is: a change that comes in between makes the
  // next call look again.
  const std::uint64_t versie = journaal_->Versie();
  const std::string datum = nu.Lokaal().Datum();
  if (vandaag_ && vandaag_->versie == versie && vandaag_->datum == datum) return *vandaag_;
  Vandaag v{.versie = versie, .datum = datum};
  for (const wachtrij::Klus& k : vanVandaag(*journaal_, nu)) {
    if (!v.laatst && k.Stand == "geprint")
      v.laatst = LaatstGeprint{begrensd(k.Document, kMaxTekst), KlokTijd(k.Ontvangen)};
    if (k.Stand == "fout") v.mislukt.push_back(k.Sleutel());
  }
  vandaag_ = v;
  return v;
}

}  // namespace kavelo::dienst
