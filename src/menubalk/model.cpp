#include "menubalk/model.h"

#include <algorithm>

#include <fmt/format.h>

namespace kavelo::menubalk {

std::string statusRegel(const dienst::Toestand& t) {
  if (!t.Gekoppeld) return t.KoppelingWeg ? "Niet meer gekoppeld: koppel opnieuw" : "Nog niet gekoppeld met een winkel";
  if (t.Verbinding == "verbonden") return "Verbonden met " + t.Winkel;
  if (t.Verbinding == "geen") return "Geen verbinding met " + t.Winkel;
  if (t.Verbinding == "gepauzeerd") return "Gepauzeerd: opdrachten wachten in Morvan";
  if (t.Verbinding == "module_uit") return "Staat uit in " + t.Winkel;
  if (t.Verbinding == "sleutelhanger_op_slot") return "Sleutelhanger op slot: ontgrendel hem om te printen";
  return "Verbinden met " + t.Winkel;
}

std::string aantalRegel(const dienst::Toestand& t) {
  const auto n = std::count_if(t.Printers.begin(), t.Printers.end(), [](const auto& p) { return !p.Rechtstreeks; });
  if (n == 1) return "1 printer op deze computer";
  return fmt::format("{} printers op deze computer", n);
}

std::pair<std::string, bool> aandachtRegel(const dienst::PrinterRegel& p) {
  const std::string& naam = p.NaamInMorvan.empty() ? p.Naam : p.NaamInMorvan;
  return {fmt::format("{}: {}", naam, p.StandTekst), p.Stand == "fout"};
}

Menu MenuVoor(const dienst::Toestand& t) {
  Menu m;
  m.Status = statusRegel(t);
  const auto aandacht = t.Aandacht();
  m.Aandachtig = !aandacht.empty();
  for (const auto& p : aandacht) {
    if (m.Aandachten.size() == kAandachtRegels) break;
    auto [tekst, fout] = aandachtRegel(p);
    m.Aandachten.push_back({std::move(tekst), fout});
  }
  m.Aantal = aantalRegel(t);
  if (auto o = t.LaatsteOpdracht()) m.Laatst = "Laatst: " + o->Document + " om " + o->Tijd;
  m.Pauze = t.Gepauzeerd ? "Verder gaan" : "Pauzeren";
  m.PauzeAan = t.Gekoppeld;
  return m;
}

Beeld IcoonVoor(bool aandacht, bool donker) {
  if (aandacht) return donker ? Beeld::AandachtDonker : Beeld::AandachtLicht;
  return donker ? Beeld::GewoonDonker : Beeld::GewoonLicht;
}

}  // namespace kavelo::menubalk
