#include "wachtrij/intern/bewaard.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

namespace kavelo::wachtrij::detail {
namespace {

// A field added to Klus must be kept by Bewaar and given back by Vul, or
// the journal forgets it: this stops the build until it is. (Fields added
// to Verzonden need nothing here: the pool keeps Verzonden whole.)
static_assert(sizeof(Klus) == sizeof(Verzonden) + 11 * sizeof(std::string) + 4 * sizeof(kern::Tijd) +
                                  3 * sizeof(std::int64_t) + alignof(std::int64_t),
              "Klus has a new field: keep it in Bewaard (Bewaar, Vul)");

// The decimal text of id, as Klus::SleutelIn writes it.
struct Cijfers {
  explicit Cijfers(std::int64_t id) : eind(std::to_chars(std::begin(tekst), std::end(tekst), id).ptr) {}
  std::string_view Tekst() const { return {tekst, static_cast<std::size_t>(eind - tekst)}; }
  char tekst[24];
  char* eind;
};

int vergelijkBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::size_t VerzondenHash::operator()(const Verzonden& v) const {
  std::size_t h = std::hash<std::string_view>{}(v.Route);
  for (std::string_view t : {std::string_view(v.Wachtrij), std::string_view(v.IPP), std::string_view(v.Soort)}) {
    h = h * 31 + std::hash<std::string_view>{}(t);
  }
  return h;
}

int VergelijkSleutel(std::string_view ka, std::int64_t a, std::string_view kb, std::int64_t b) {
  const Cijfers da(a), db(b);
  // Where both links have bytes, they decide; then "#" and the number
  // stand in for the shorter link's end.
  const std::size_t n = std::min(ka.size(), kb.size());
  if (int c = vergelijkBytes(ka.substr(0, n), kb.substr(0, n)); c != 0) return c;
  if (ka.size() == kb.size()) return vergelijkBytes(da.Tekst(), db.Tekst());
  // The rest of each key from byte n on, made only this far.
  std::string restA, restB;
  const auto rest = [n](std::string_view k, std::string_view d, std::string& uit) {
    uit.assign(k.substr(n));
    uit += '#';
    uit.append(d);
  };
  rest(ka, da.Tekst(), restA);
  rest(kb, db.Tekst(), restB);
  return vergelijkBytes(restA, restB);
}

bool SleutelVolgorde::operator()(const Sleutel& a, const Sleutel& b) const {
  if (a.koppeling == b.koppeling) {
    if (a.id == b.id) return false;
    const Cijfers da(a.id), db(b.id);
    return da.Tekst() < db.Tekst();
  }
  return VergelijkSleutel((*teksten)[a.koppeling], a.id, (*teksten)[b.koppeling], b.id) < 0;
}

bool LeesSleutel(std::string_view tekst, std::string_view& koppeling, std::int64_t& id) {
  const std::size_t hek = tekst.rfind('#');
  if (hek == std::string_view::npos) return false;
  const std::string_view getal = tekst.substr(hek + 1);
  std::int64_t n = 0;
  const auto [eind, fout] = std::from_chars(getal.data(), getal.data() + getal.size(), n);
  if (fout != std::errc() || eind != getal.data() + getal.size()) return false;
  if (Cijfers(n).Tekst() != getal) return false;  // "007", "-0": no key is written so
  koppeling = tekst.substr(0, hek);
  id = n;
  return true;
}

Hashes HashesVan(const Klus& k) {
  const TekstHash t;
  return Hashes{.Koppeling = t(k.Koppeling),
                .Printer = t(k.Printer),
                .Soort = t(k.Soort),
                .Formaat = t(k.Formaat),
                .Papier = t(k.Papier),
                .Door = t(k.Door),
                .Stap = t(k.Stap),
                .Stand = t(k.Stand),
                .Melding = t(k.Melding),
                .Gemeld = t(k.Gemeld),
                .Verzonden = VerzondenHash{}(k.Verzonden)};  // the job number is not in it
}

Bewaard Bewaar(Klus& k, Gedeeld& g, Vorige* vorige, const Hashes* h) {
  Vorige geen;
  Vorige& v = vorige ? *vorige : geen;
  const bool met = h != nullptr;
  const Hashes leeg;
  const Hashes& hs = met ? *h : leeg;
  Tekstpool& t = g.teksten;
  const auto neem = [&](const std::string& tekst, std::size_t hash, Id& vorig) {
    return t.NeemNaastMet(std::string_view(tekst), hash, met, vorig);
  };
  Bewaard b;
  b.GemaaktOp = k.GemaaktOp;
  b.Ontvangen = k.Ontvangen;
  b.GemeldOp = k.GemeldOp;
  b.Bijgewerkt = k.Bijgewerkt;
  b.Grootte = k.Grootte;
  b.Aantal = k.Aantal;
  b.Job = k.Verzonden.Job;
  b.Document = k.Document;
  b.Printer = neem(k.Printer, hs.Printer, v.Printer);
  b.Soort = neem(k.Soort, hs.Soort, v.Soort);
  b.Formaat = neem(k.Formaat, hs.Formaat, v.Formaat);
  b.Papier = neem(k.Papier, hs.Papier, v.Papier);
  b.Door = neem(k.Door, hs.Door, v.Door);
  b.Stap = neem(k.Stap, hs.Stap, v.Stap);
  b.Stand = neem(k.Stand, hs.Stand, v.Stand);
  b.Melding = neem(k.Melding, hs.Melding, v.Melding);
  b.Gemeld = neem(k.Gemeld, hs.Gemeld, v.Gemeld);
  // Shared without the job number, which is the job's own; taken out for
  // the look-up rather than copied, and put back.
  const std::int64_t job = std::exchange(k.Verzonden.Job, 0);
  b.Verzonden = g.verzonden.NeemNaastMet(k.Verzonden, hs.Verzonden, met, v.Verzonden);
  k.Verzonden.Job = job;
  b.Gesloten = k.Gesloten;
  return b;
}

void Laat(const Bewaard& b, Gedeeld& g) {
  for (Id id : {b.Printer, b.Soort, b.Formaat, b.Papier, b.Door, b.Stap, b.Stand, b.Melding, b.Gemeld}) {
    g.teksten.Laat(id);
  }
  g.verzonden.Laat(b.Verzonden);
}

void Vul(const Sleutel& s, const Bewaard& b, const Gedeeld& g, Klus& uit) {
  const Tekstpool& t = g.teksten;
  uit.ID = s.id;
  uit.Koppeling.assign(t[s.koppeling]);
  uit.Printer.assign(t[b.Printer]);
  uit.Document.assign(b.Document);
  uit.Soort.assign(t[b.Soort]);
  uit.Formaat.assign(t[b.Formaat]);
  uit.Papier.assign(t[b.Papier]);
  uit.Grootte = b.Grootte;
  uit.Aantal = b.Aantal;
  uit.Door.assign(t[b.Door]);
  uit.GemaaktOp = b.GemaaktOp;
  uit.Ontvangen = b.Ontvangen;
  uit.Stap.assign(t[b.Stap]);
  uit.Stand.assign(t[b.Stand]);
  uit.Melding.assign(t[b.Melding]);
  uit.Verzonden = g.verzonden[b.Verzonden];
  uit.Verzonden.Job = b.Job;
  uit.Gemeld.assign(t[b.Gemeld]);
  uit.GemeldOp = b.GemeldOp;
  uit.Gesloten = b.Gesloten;
  uit.Bijgewerkt = b.Bijgewerkt;
}

}  // namespace kavelo::wachtrij::detail
