/*
 * Converts the settings records to and from JSON, and finds, replaces and removes shops by pairing
 * number. Writing starts at the whole record, which calls the shop and printer overloads for its
 * two lists and drops optional fields that hold their default. Reading mirrors this through a
 * field reader, so a key must be spelled the same in both directions. Map::Laad calls zetOm after
 * a successful read; from then on the single-shop fields are empty and their keys are no longer
 * written.
 */
#include "instelling/instellingen.h"

#include <algorithm>

namespace kavelo::instelling {
namespace {

using kern::Json;

void tekst(Json& j, const char* k, const std::string& v) {
  if (!v.empty()) j[k] = v;
}
void schakel(Json& j, const char* k, bool v) {
  if (v) j[k] = true;
}
template <class T>
void getal(Json& j, const char* k, T v) {
  if (v != 0) j[k] = v;
}
void tijd(Json& j, const char* k, const kern::Tijd& v) {
  if (!v.IsNul()) j[k] = v.RFC3339();
}

// An empty Fout tests false, so the VanJson overloads go on to VeldLezer only when the value is an
// object.
kern::Fout moetObject(const Json& j) {
  return j.is_object() ? kern::Fout() : kern::Fout::Nieuw("geen JSON-object");
}

}  // namespace

Json NaarJson(const Winkel& w) {
  Json j = Json::object();
  // These three keys are written even when empty or 0, unlike the optional ones below.
  j["nummer"] = w.Nummer;
  j["adres"] = w.Adres;
  j["computer_id"] = w.ComputerID;
  tekst(j, "naam", w.Naam);
  tijd(j, "gekoppeld_op", w.GekoppeldOp);
  tijd(j, "vervalt_op", w.VervaltOp);
  schakel(j, "koppeling_weg", w.KoppelingWeg);
  tekst(j, "weg_tekst", w.WegTekst);
  return j;
}

Json NaarJson(const Rechtstreeks& r) {
  Json j = Json::object();
  j["adres"] = r.Adres;
  tekst(j, "naam", r.Naam);
  tekst(j, "taal", r.Taal);
  tekst(j, "soort", r.Soort);
  tekst(j, "model", r.Model);
  getal(j, "breedte_mm", r.BreedteMM);
  getal(j, "hoogte_mm", r.HoogteMM);
  getal(j, "dpi", r.DPI);
  tekst(j, "bonjour", r.Bonjour);
  tekst(j, "vervangt", r.Vervangt);
  tekst(j, "sleutel", r.Sleutel);
  return j;
}

Json NaarJson(const Instellingen& i) {
  Json j = Json::object();
  // An empty list adds no key, so a record with only defaults is written as {}.
  if (!i.Winkels.empty()) {
    Json l = Json::array();
    for (const auto& w : i.Winkels) l.push_back(NaarJson(w));
    j["winkels"] = std::move(l);
  }
  tekst(j, "computer_naam", i.ComputerNaam);
  tekst(j, "laatste_adres", i.LaatsteAdres);
  tekst(j, "nog_in_morvan", i.NogInMorvan);
  schakel(j, "gepauzeerd", i.Gepauzeerd);
  getal(j, "poort", i.Poort);
  schakel(j, "bijwerken_uit", i.BijwerkenUit);
  if (!i.Rechtstreeks.empty()) {
    Json l = Json::array();
    for (const auto& r : i.Rechtstreeks) l.push_back(NaarJson(r));
    j["rechtstreeks"] = std::move(l);
  }
  tekst(j, "adres", i.Adres);
  getal(j, "computer_id", i.ComputerID);
  tekst(j, "winkel_naam", i.WinkelNaam);
  tijd(j, "gekoppeld_op", i.GekoppeldOp);
  tijd(j, "vervalt_op", i.VervaltOp);
  schakel(j, "koppeling_weg", i.KoppelingWeg);
  tekst(j, "weg_tekst", i.WegTekst);
  return j;
}

kern::Fout VanJson(const Json& j, Winkel& w) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("nummer", w.Nummer)
      .Veld("adres", w.Adres)
      .Veld("computer_id", w.ComputerID)
      .Veld("naam", w.Naam)
      .Tijd("gekoppeld_op", w.GekoppeldOp)
      .Tijd("vervalt_op", w.VervaltOp)
      .Veld("koppeling_weg", w.KoppelingWeg)
      .Veld("weg_tekst", w.WegTekst)
      .Fout();
}

kern::Fout VanJson(const Json& j, Rechtstreeks& r) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("adres", r.Adres)
      .Veld("naam", r.Naam)
      .Veld("taal", r.Taal)
      .Veld("soort", r.Soort)
      .Veld("model", r.Model)
      .Veld("breedte_mm", r.BreedteMM)
      .Veld("hoogte_mm", r.HoogteMM)
      .Veld("dpi", r.DPI)
      .Veld("bonjour", r.Bonjour)
      .Veld("vervangt", r.Vervangt)
      .Veld("sleutel", r.Sleutel)
      .Fout();
}

// The single-shop keys land in their own fields and stay there: a caller that wants them in
// Winkels must call zetOm afterwards.
kern::Fout VanJson(const Json& j, Instellingen& i) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Lijst("winkels", i.Winkels)
      .Veld("computer_naam", i.ComputerNaam)
      .Veld("laatste_adres", i.LaatsteAdres)
      .Veld("nog_in_morvan", i.NogInMorvan)
      .Veld("gepauzeerd", i.Gepauzeerd)
      .Veld("poort", i.Poort)
      .Veld("bijwerken_uit", i.BijwerkenUit)
      .Lijst("rechtstreeks", i.Rechtstreeks)
      .Veld("adres", i.Adres)
      .Veld("computer_id", i.ComputerID)
      .Veld("winkel_naam", i.WinkelNaam)
      .Tijd("gekoppeld_op", i.GekoppeldOp)
      .Tijd("vervalt_op", i.VervaltOp)
      .Veld("koppeling_weg", i.KoppelingWeg)
      .Veld("weg_tekst", i.WegTekst)
      .Fout();
}

// Tests Actief, not Winkel::Gekoppeld: a shop with an address and an id but KoppelingWeg set does
// not count.
bool Instellingen::Gekoppeld() const {
  return std::any_of(Winkels.begin(), Winkels.end(), [](const instelling::Winkel& w) { return w.Actief(); });
}

// Gaps are filled first: with shops 1, 2 and 4 the result is 3, and without shops it is 1. The
// loop ends because Winkels is finite.
int Instellingen::VrijNummer() const {
  for (int n = 1;; ++n) {
    if (std::none_of(Winkels.begin(), Winkels.end(), [n](const instelling::Winkel& w) { return w.Nummer == n; }))
      return n;
  }
}

void Instellingen::HaalWeg(int nummer) {
  std::erase_if(Winkels, [nummer](const instelling::Winkel& w) { return w.Nummer == nummer; });
}

// Returns a copy, so changes to it reach the record only through ZetWinkel. Inside this class the
// name Winkel means this method, which is why the type is written instelling::Winkel there.
std::optional<Winkel> Instellingen::Winkel(int nummer) const {
  for (const auto& w : Winkels) {
    if (w.Nummer == nummer) return w;
  }
  return std::nullopt;
}

// Replaces the whole shop with the same number in place, keeping the list order; an unknown number
// is appended.
void Instellingen::ZetWinkel(const instelling::Winkel& w) {
  for (auto& x : Winkels) {
    if (x.Nummer == w.Nummer) {
      x = w;
      return;
    }
  }
  Winkels.push_back(w);
}

// Running this twice is harmless, since the first run leaves Adres empty. If Winkels already has a
// shop, the old fields are cleared without being copied.
void Instellingen::zetOm() {
  if (Winkels.empty() && !Adres.empty()) {
    Winkels.push_back({.Nummer = 1,
                       .Adres = Adres,
                       .ComputerID = ComputerID,
                       .Naam = WinkelNaam,
                       .GekoppeldOp = GekoppeldOp,
                       .VervaltOp = VervaltOp,
                       .KoppelingWeg = KoppelingWeg,
                       .WegTekst = WegTekst});
  }
  // Must come before Adres is cleared, or the last used address would be lost.
  if (LaatsteAdres.empty()) LaatsteAdres = Adres;
  Adres.clear();
  ComputerID = 0;
  WinkelNaam.clear();
  GekoppeldOp = {};
  VervaltOp = {};
  KoppelingWeg = false;
  WegTekst.clear();
}

}  // namespace kavelo::instelling
