#include "dienst/toestand.h"

#include <array>

#include <locale.h>
#include <wctype.h>

#include <fmt/format.h>

namespace kavelo::dienst {
namespace {

using kern::Json;

template <class Regel>
Json lijst(const std::vector<Regel>& regels, bool leegIsNull) {
  if (regels.empty()) return leegIsNull ? Json(nullptr) : Json::array();
  Json j = Json::array();
  for (const Regel& r : regels) j.push_back(NaarJson(r));
  return j;
}

kern::Fout moetObject(const Json& j) {
  if (j.is_object()) return {};
  return kern::Fout::Nieuw("een object verwacht");
}

// The first code point of a UTF-8 text and its length in bytes; nullopt
// when the text does not begin with a well-formed sequence.
std::optional<std::pair<char32_t, std::size_t>> eersteTeken(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t cp = 0;
  if (c < 0x80) return std::pair{char32_t{c}, std::size_t{1}};
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  static constexpr std::array<char32_t, 5> kMinimum{0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, n};
}

std::string alsUtf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

// ---- JSON ----

Json NaarJson(const PrinterRegel& p) {
  return Json{{"sleutel", p.Sleutel},
              {"naam", p.Naam},
              {"naam_in_morvan", p.NaamInMorvan},
              {"wachtrij", p.Wachtrij},
              {"soort", p.Soort},
              {"taal", p.Taal},
              {"papier", p.Papier},
              {"verbinding", p.Verbinding},
              {"standaard", p.Standaard},
              {"stand", p.Stand},
              {"stand_tekst", p.StandTekst},
              {"uitleg", p.Uitleg},
              {"rechtstreeks", p.Rechtstreeks},
              {"proef", p.Proef},
              {"herstel", p.Herstel},
              {"hersteld", p.Hersteld}};
}

Json NaarJson(const OpdrachtRegel& o) {
  return Json{{"sleutel", o.Sleutel},
              {"tijd", o.Tijd},
              {"document", o.Document},
              {"door", o.Door},
              {"printer", o.Printer},
              {"stand", o.Stand},
              {"melding", o.Melding},
              {"eigen", o.Eigen},
              {"opnieuw", o.Opnieuw},
              {"winkel", o.Winkel},
              {"opnieuw_gevraagd", o.OpnieuwGevraagd},
              {"voorbeeld", o.Voorbeeld},
              {"maat", o.Maat}};
}

Json NaarJson(const WinkelRegel& w) {
  return Json{{"nummer", w.Nummer},
              {"naam", w.Naam},
              {"adres", w.Adres},
              {"verbinding", w.Verbinding},
              {"verbinding_tekst", w.VerbindingTekst},
              {"koppeling_weg", w.KoppelingWeg},
              {"weg_tekst", w.WegTekst}};
}

Json NaarJson(const GevondenRegel& g) {
  return Json{{"id", g.ID},     {"naam", g.Naam},     {"model", g.Model}, {"soort", g.Soort},
              {"taal", g.Taal}, {"papier", g.Papier}, {"waar", g.Waar}};
}

Json NaarJson(const BijwerkRegel& b) {
  return Json{{"aan", b.Aan}, {"stand", b.Stand}, {"nieuw", b.Nieuw}, {"tekst", b.Tekst}};
}

Json NaarJson(const Toestand& t) {
  return Json{{"versie", t.Versie},
              {"systeem", t.Systeem},
              {"proef", t.Proef},
              {"gekoppeld", t.Gekoppeld},
              {"koppeling_weg", t.KoppelingWeg},
              {"weg_tekst", t.WegTekst},
              {"nog_in_morvan", t.NogInMorvan},
              {"adres", t.Adres},
              {"winkel", t.Winkel},
              {"computer", t.Computer},
              {"computer_voorstel", t.ComputerVoorstel},
              {"verbinding", t.Verbinding},
              {"verbinding_tekst", t.VerbindingTekst},
              {"gepauzeerd", t.Gepauzeerd},
              {"printers_geladen", t.PrintersGeladen},
              {"printers_fout", t.PrintersFout},
              {"printers", lijst(t.Printers, true)},
              {"opdrachten", lijst(t.Opdrachten, true)},
              {"opstart", t.Opstart},
              {"opstart_kan", t.OpstartKan},
              {"ingebouwd", t.Ingebouwd},
              {"logboek", t.Logboek},
              {"bijwerken", NaarJson(t.Bijwerken)},
              {"gevonden", lijst(t.Gevonden, false)},
              {"winkels", lijst(t.Winkels, false)}};
}

kern::Fout VanJson(const Json& j, PrinterRegel& p) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("sleutel", p.Sleutel)
      .Veld("naam", p.Naam)
      .Veld("naam_in_morvan", p.NaamInMorvan)
      .Veld("wachtrij", p.Wachtrij)
      .Veld("soort", p.Soort)
      .Veld("taal", p.Taal)
      .Veld("papier", p.Papier)
      .Veld("verbinding", p.Verbinding)
      .Veld("standaard", p.Standaard)
      .Veld("stand", p.Stand)
      .Veld("stand_tekst", p.StandTekst)
      .Veld("uitleg", p.Uitleg)
      .Veld("rechtstreeks", p.Rechtstreeks)
      .Veld("proef", p.Proef)
      .Veld("herstel", p.Herstel)
      .Veld("hersteld", p.Hersteld)
      .Fout();
}

kern::Fout VanJson(const Json& j, OpdrachtRegel& o) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("sleutel", o.Sleutel)
      .Veld("tijd", o.Tijd)
      .Veld("document", o.Document)
      .Veld("door", o.Door)
      .Veld("printer", o.Printer)
      .Veld("stand", o.Stand)
      .Veld("melding", o.Melding)
      .Veld("eigen", o.Eigen)
      .Veld("opnieuw", o.Opnieuw)
      .Veld("winkel", o.Winkel)
      .Veld("opnieuw_gevraagd", o.OpnieuwGevraagd)
      .Veld("voorbeeld", o.Voorbeeld)
      .Veld("maat", o.Maat)
      .Fout();
}

kern::Fout VanJson(const Json& j, WinkelRegel& w) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("nummer", w.Nummer)
      .Veld("naam", w.Naam)
      .Veld("adres", w.Adres)
      .Veld("verbinding", w.Verbinding)
      .Veld("verbinding_tekst", w.VerbindingTekst)
      .Veld("koppeling_weg", w.KoppelingWeg)
      .Veld("weg_tekst", w.WegTekst)
      .Fout();
}

kern::Fout VanJson(const Json& j, GevondenRegel& g) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("id", g.ID)
      .Veld("naam", g.Naam)
      .Veld("model", g.Model)
      .Veld("soort", g.Soort)
      .Veld("taal", g.Taal)
      .Veld("papier", g.Papier)
      .Veld("waar", g.Waar)
      .Fout();
}

kern::Fout VanJson(const Json& j, BijwerkRegel& b) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("aan", b.Aan)
      .Veld("stand", b.Stand)
      .Veld("nieuw", b.Nieuw)
      .Veld("tekst", b.Tekst)
      .Fout();
}

kern::Fout VanJson(const Json& j, Toestand& t) {
  if (kern::Fout f = moetObject(j)) return f;
  return kern::VeldLezer(j)
      .Veld("versie", t.Versie)
      .Veld("systeem", t.Systeem)
      .Veld("proef", t.Proef)
      .Veld("gekoppeld", t.Gekoppeld)
      .Veld("koppeling_weg", t.KoppelingWeg)
      .Veld("weg_tekst", t.WegTekst)
      .Veld("nog_in_morvan", t.NogInMorvan)
      .Veld("adres", t.Adres)
      .Veld("winkel", t.Winkel)
      .Veld("computer", t.Computer)
      .Veld("computer_voorstel", t.ComputerVoorstel)
      .Veld("verbinding", t.Verbinding)
      .Veld("verbinding_tekst", t.VerbindingTekst)
      .Veld("gepauzeerd", t.Gepauzeerd)
      .Veld("printers_geladen", t.PrintersGeladen)
      .Veld("printers_fout", t.PrintersFout)
      .Lijst("printers", t.Printers)
      .Lijst("opdrachten", t.Opdrachten)
      .Veld("opstart", t.Opstart)
      .Veld("opstart_kan", t.OpstartKan)
      .Veld("ingebouwd", t.Ingebouwd)
      .Veld("logboek", t.Logboek)
      .Record("bijwerken", t.Bijwerken)
      .Lijst("gevonden", t.Gevonden)
      .Lijst("winkels", t.Winkels)
      .Fout();
}

// ---- the snapshot's own questions ----

std::vector<PrinterRegel> Toestand::Aandacht() const {
  std::vector<PrinterRegel> uit;
  for (const PrinterRegel& p : Printers) {
    if (p.Stand == "let_op" || p.Stand == "fout") uit.push_back(p);
  }
  return uit;
}

std::optional<OpdrachtRegel> Toestand::LaatsteOpdracht() const {
  for (const OpdrachtRegel& o : Opdrachten) {
    if (o.Stand == "geprint") return o;
  }
  return std::nullopt;
}

Menustand MenustandVan(const Toestand& t) {
  Menustand m{.Gekoppeld = t.Gekoppeld,
              .KoppelingWeg = t.KoppelingWeg,
              .Verbinding = t.Verbinding,
              .Winkel = t.Winkel,
              .Gepauzeerd = t.Gepauzeerd,
              .Aandacht = t.Aandacht()};
  for (const PrinterRegel& p : t.Printers) {
    if (!p.Rechtstreeks) ++m.Printers;
  }
  if (auto o = t.LaatsteOpdracht()) m.Laatst = LaatstGeprint{o->Document, o->Tijd};
  for (const OpdrachtRegel& o : t.Opdrachten) {
    if (o.Stand == "fout" && !o.OpnieuwGevraagd) ++m.Mislukt;
  }
  return m;
}

// ---- Melding ----

kern::Fout Meld(std::string tekst) {
  return kern::Fout::Van(Melding(std::move(tekst)));
}

kern::Fout eerste(const kern::Fout& f) {
  return kern::Fout::Van(Melding(eersteLetter(f.Tekst()) + "."), f);
}

std::string eersteLetter(std::string_view tekst) {
  auto teken = eersteTeken(tekst);
  if (!teken) return std::string(tekst);
  auto [cp, lengte] = *teken;
  // One C.UTF-8 locale object for the whole process, made on first use and
  // never changed: towupper_l then knows every script, not only ASCII.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  char32_t groot = cp;
  if (cp < 0x80) {
    if (cp >= 'a' && cp <= 'z') groot = cp - 'a' + 'A';
  } else if (utf8) {
    groot = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
  }
  if (groot == cp) return std::string(tekst);
  return alsUtf8(groot) + std::string(tekst.substr(lengte));
}

// ---- words ----

std::string_view TaalNaam(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNamen{{
      {"pdf", "PDF"},
      {"zpl", "Zebra-taal (ZPL)"},
      {"epl", "Zebra-taal (EPL)"},
      {"dpl", "Datamax-taal (DPL)"},
      {"tspl", "TSC-taal (TSPL)"},
      {"escpos", "Bontaal (ESC/POS)"},
      {"brother", "Brother-raster"},
  }};
  for (const auto& [c, naam] : kNamen) {
    if (c == code) return naam;
  }
  return "Nog onbekend";
}

std::string WinkelNaam(std::string_view naam, std::string_view adres) {
  if (!naam.empty()) return std::string(naam);
  constexpr std::string_view kVeilig = "https://";
  if (adres.substr(0, kVeilig.size()) == kVeilig) adres.remove_prefix(kVeilig.size());
  return std::string(adres);
}

std::string WinkelTekst(const std::vector<std::string>& namen) {
  if (namen.size() > 2) return fmt::format("{} winkels", namen.size());
  if (namen.size() == 2) return namen[0] + " en " + namen[1];
  return namen.empty() ? std::string() : namen[0];
}

int Rang(std::string_view verbinding) {
  // A locked keyring ranks as connecting: the pairing holds and the link
  // comes once it is unlocked.
  static constexpr std::array<std::pair<std::string_view, int>, 8> kRangen{{{"niet_gekoppeld", 0},
                                                                            {"koppeling_weg", 1},
                                                                            {"verbonden", 2},
                                                                            {"verbinden", 3},
                                                                            {"sleutelhanger_op_slot", 3},
                                                                            {"gepauzeerd", 4},
                                                                            {"module_uit", 5},
                                                                            {"geen", 6}}};
  for (const auto& [stand, rang] : kRangen) {
    if (stand == verbinding) return rang;
  }
  return 0;
}

std::pair<std::string, std::string> samengevat(const std::vector<WinkelRegel>& winkels) {
  std::string stand = "niet_gekoppeld", tekst;
  for (const WinkelRegel& w : winkels) {
    if (w.Verbinding == "koppeling_weg" && stand != "niet_gekoppeld") continue;
    if (Rang(w.Verbinding) <= Rang(stand)) continue;
    stand = w.Verbinding;
    tekst = w.VerbindingTekst;
    if (winkels.size() > 1 && !tekst.empty()) tekst = w.Naam + ": " + tekst;
  }
  return {stand, tekst};
}

std::string KlokTijd(const kern::Tijd& ontvangen) {
  return ontvangen.Lokaal().UurMinuut();
}

bool vandaag(const kern::Tijd& t, const kern::Tijd& nu) {
  return t.Lokaal().Datum() == nu.Lokaal().Datum();
}

}  // namespace kavelo::dienst
