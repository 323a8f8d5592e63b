/*
 * Turns a state of the service into the texts and flags of the tray menu, without touching the
 * tray itself. The overloads that take a Toestand first reduce it with MenustandVan and then call
 * the ones that do the work, so both routes give the same wording. MenuVoor gathers the separate
 * line functions into one Menu; IcoonVoor stands apart and needs only two flags.
 */
#include "menubalk/model.h"

#include <fmt/format.h>

namespace kavelo::menubalk {

// Pairing is tested first, so while unpaired the value of Verbinding is ignored. An empty or
// unknown value falls through to "Verbinden met", so a new state needs its own line here to read
// differently.
std::string statusRegel(const dienst::Menustand& t) {
  if (!t.Gekoppeld) return t.KoppelingWeg ? "Niet meer gekoppeld: koppel opnieuw" : "Nog niet gekoppeld met een winkel";
  if (t.Verbinding == "verbonden") return "Verbonden met " + t.Winkel;
  if (t.Verbinding == "geen") return "Geen verbinding met " + t.Winkel;
  if (t.Verbinding == "gepauzeerd") return "Gepauzeerd: opdrachten wachten in Morvan";
  if (t.Verbinding == "module_uit") return "Staat uit in " + t.Winkel;
  if (t.Verbinding == "sleutelhanger_op_slot") return "Sleutelhanger op slot: ontgrendel hem om te printen";
  return "Verbinden met " + t.Winkel;
}

std::string statusRegel(const dienst::Toestand& t) {
  return statusRegel(dienst::MenustandVan(t));
}

std::string aantalRegel(int n, int rechtstreeks) {
  // A user whose printers are all direct read "0 printers" and thought
  // there were none.
  if (n == 0 && rechtstreeks > 0) {
    if (rechtstreeks == 1) return "1 printer rechtstreeks in het netwerk";
    return fmt::format("{} printers rechtstreeks in het netwerk", rechtstreeks);
  }
  std::string regel = n == 1 ? "1 printer op deze computer" : fmt::format("{} printers op deze computer", n);
  if (rechtstreeks > 0) regel += fmt::format(" en {} rechtstreeks in het netwerk", rechtstreeks);
  return regel;
}

std::string aantalRegel(const dienst::Toestand& t) {
  const dienst::Menustand m = dienst::MenustandVan(t);
  return aantalRegel(m.Printers, m.Rechtstreeks);
}

std::optional<std::string> misluktRegel(int n) {
  if (n <= 0) return std::nullopt;
  if (n == 1) return "1 opdracht mislukt vandaag";
  return fmt::format("{} opdrachten mislukt vandaag", n);
}

std::pair<std::string, bool> aandachtRegel(const dienst::PrinterRegel& p) {
  const std::string& naam = p.NaamInMorvan.empty() ? p.Naam : p.NaamInMorvan;
  return {fmt::format("{}: {}", naam, p.StandTekst), p.Stand == "fout"};
}

Menu MenuVoor(const dienst::Menustand& t) {
  Menu m;
  m.Status = statusRegel(t);
  m.Aandachtig = !t.Aandacht.empty();
  for (const auto& p : t.Aandacht) {
    // Tested before adding, so with ten entries the loop stops at the ninth with eight lines in
    // place.
    if (m.Aandachten.size() == kAandachtRegels) break;
    auto [tekst, fout] = aandachtRegel(p);
    m.Aandachten.push_back({std::move(tekst), fout});
  }
  m.Mislukt = misluktRegel(t.Mislukt);
  m.Aantal = aantalRegel(t.Printers, t.Rechtstreeks);
  if (t.Laatst) m.Laatst = "Laatst: " + t.Laatst->Document + " om " + t.Laatst->Tijd;
  m.Pauze = t.Gepauzeerd ? "Verder gaan" : "Pauzeren";
  // Follows pairing alone, so the item can read "Verder gaan" and still be disabled.
  m.PauzeAan = t.Gekoppeld;
  return m;
}

Menu MenuVoor(const dienst::Toestand& t) {
  return MenuVoor(dienst::MenustandVan(t));
}

Beeld IcoonVoor(bool aandacht, bool donker) {
  if (aandacht) return donker ? Beeld::AandachtDonker : Beeld::AandachtLicht;
  return donker ? Beeld::GewoonDonker : Beeld::GewoonLicht;
}

}  // namespace kavelo::menubalk
