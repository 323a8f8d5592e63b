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

// Reads each field in turn and stops at the first error.
struct Lezer {
  const Json& j;
  kern::Fout fout;
  template <class T>
  Lezer& veld(const char* k, T& v) {
    if (!fout) fout = kern::VeldUit(j, k, v);
    return *this;
  }
  Lezer& tijdVeld(const char* k, kern::Tijd& v) {
    if (!fout) fout = kern::TijdUit(j, k, v);
    return *this;
  }
  template <class T>
  Lezer& lijst(const char* k, std::vector<T>& v) {
    if (fout) return *this;
    auto it = j.find(k);
    if (it == j.end() || it->is_null()) return *this;
    if (!it->is_array()) {
      fout = kern::Fout::Nieuw(std::string("veld ") + k + " heeft een ongeldig type");
      return *this;
    }
    for (const auto& e : *it) {
      T x;
      if ((fout = VanJson(e, x))) return *this;
      v.push_back(std::move(x));
    }
    return *this;
  }
};

kern::Fout moetObject(const Json& j) {
  return j.is_object() ? kern::Fout() : kern::Fout::Nieuw("geen JSON-object");
}

}  // namespace

Json NaarJson(const Winkel& w) {
  Json j = Json::object();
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
  return Lezer{j, {}}
      .veld("nummer", w.Nummer)
      .veld("adres", w.Adres)
      .veld("computer_id", w.ComputerID)
      .veld("naam", w.Naam)
      .tijdVeld("gekoppeld_op", w.GekoppeldOp)
      .tijdVeld("vervalt_op", w.VervaltOp)
      .veld("koppeling_weg", w.KoppelingWeg)
      .veld("weg_tekst", w.WegTekst)
      .fout;
}

kern::Fout VanJson(const Json& j, Rechtstreeks& r) {
  if (kern::Fout f = moetObject(j)) return f;
  return Lezer{j, {}}
      .veld("adres", r.Adres)
      .veld("naam", r.Naam)
      .veld("taal", r.Taal)
      .veld("soort", r.Soort)
      .veld("model", r.Model)
      .veld("breedte_mm", r.BreedteMM)
      .veld("hoogte_mm", r.HoogteMM)
      .veld("dpi", r.DPI)
      .veld("bonjour", r.Bonjour)
      .veld("vervangt", r.Vervangt)
      .veld("sleutel", r.Sleutel)
      .fout;
}

kern::Fout VanJson(const Json& j, Instellingen& i) {
  if (kern::Fout f = moetObject(j)) return f;
  return Lezer{j, {}}
      .lijst("winkels", i.Winkels)
      .veld("computer_naam", i.ComputerNaam)
      .veld("laatste_adres", i.LaatsteAdres)
      .veld("nog_in_morvan", i.NogInMorvan)
      .veld("gepauzeerd", i.Gepauzeerd)
      .veld("poort", i.Poort)
      .veld("bijwerken_uit", i.BijwerkenUit)
      .lijst("rechtstreeks", i.Rechtstreeks)
      .veld("adres", i.Adres)
      .veld("computer_id", i.ComputerID)
      .veld("winkel_naam", i.WinkelNaam)
      .tijdVeld("gekoppeld_op", i.GekoppeldOp)
      .tijdVeld("vervalt_op", i.VervaltOp)
      .veld("koppeling_weg", i.KoppelingWeg)
      .veld("weg_tekst", i.WegTekst)
      .fout;
}

bool Instellingen::Gekoppeld() const {
  return std::any_of(Winkels.begin(), Winkels.end(), [](const instelling::Winkel& w) { return w.Actief(); });
}

int Instellingen::VrijNummer() const {
  for (int n = 1;; ++n) {
    if (std::none_of(Winkels.begin(), Winkels.end(), [n](const instelling::Winkel& w) { return w.Nummer == n; }))
      return n;
  }
}

void Instellingen::HaalWeg(int nummer) {
  std::erase_if(Winkels, [nummer](const instelling::Winkel& w) { return w.Nummer == nummer; });
}

std::optional<Winkel> Instellingen::Winkel(int nummer) const {
  for (const auto& w : Winkels) {
    if (w.Nummer == nummer) return w;
  }
  return std::nullopt;
}

void Instellingen::ZetWinkel(const instelling::Winkel& w) {
  for (auto& x : Winkels) {
    if (x.Nummer == w.Nummer) {
      x = w;
      return;
    }
  }
  Winkels.push_back(w);
}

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
