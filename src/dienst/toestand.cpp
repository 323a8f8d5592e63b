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

// Runs the readers in order and stops at the first error.
template <class... F>
kern::Fout opVolgorde(F&&... lezers) {
  kern::Fout f;
  ((f ? void() : void(f = lezers())), ...);
  return f;
}

template <class Regel>
kern::Fout leesLijst(const Json& j, std::string_view sleutel, std::vector<Regel>& uit) {
  auto it = j.find(sleutel);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_array()) return kern::Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
  std::vector<Regel> regels;
  regels.reserve(it->size());
  for (const Json& e : *it) {
    Regel r;
    if (kern::Fout f = VanJson(e, r)) return kern::Fout::Wikkel("veld " + std::string(sleutel), f);
    regels.push_back(std::move(r));
  }
  uit = std::move(regels);
  return {};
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
  return Json{{"sleutel", o.Sleutel}, {"tijd", o.Tijd},    {"document", o.Document}, {"door", o.Door},
              {"printer", o.Printer}, {"stand", o.Stand},  {"melding", o.Melding},   {"eigen", o.Eigen},
              {"opnieuw", o.Opnieuw}, {"winkel", o.Winkel}};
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
  using kern::VeldUit;
  return opVolgorde(
      [&] { return VeldUit(j, "sleutel", p.Sleutel); }, [&] { return VeldUit(j, "naam", p.Naam); },
      [&] { return VeldUit(j, "naam_in_morvan", p.NaamInMorvan); }, [&] { return VeldUit(j, "wachtrij", p.Wachtrij); },
      [&] { return VeldUit(j, "soort", p.Soort); }, [&] { return VeldUit(j, "taal", p.Taal); },
      [&] { return VeldUit(j, "papier", p.Papier); }, [&] { return VeldUit(j, "verbinding", p.Verbinding); },
      [&] { return VeldUit(j, "standaard", p.Standaard); }, [&] { return VeldUit(j, "stand", p.Stand); },
      [&] { return VeldUit(j, "stand_tekst", p.StandTekst); }, [&] { return VeldUit(j, "uitleg", p.Uitleg); },
      [&] { return VeldUit(j, "rechtstreeks", p.Rechtstreeks); }, [&] { return VeldUit(j, "proef", p.Proef); },
      [&] { return VeldUit(j, "herstel", p.Herstel); }, [&] { return VeldUit(j, "hersteld", p.Hersteld); });
}

kern::Fout VanJson(const Json& j, OpdrachtRegel& o) {
  if (kern::Fout f = moetObject(j)) return f;
  using kern::VeldUit;
  return opVolgorde([&] { return VeldUit(j, "sleutel", o.Sleutel); }, [&] { return VeldUit(j, "tijd", o.Tijd); },
                    [&] { return VeldUit(j, "document", o.Document); }, [&] { return VeldUit(j, "door", o.Door); },
                    [&] { return VeldUit(j, "printer", o.Printer); }, [&] { return VeldUit(j, "stand", o.Stand); },
                    [&] { return VeldUit(j, "melding", o.Melding); }, [&] { return VeldUit(j, "eigen", o.Eigen); },
                    [&] { return VeldUit(j, "opnieuw", o.Opnieuw); }, [&] { return VeldUit(j, "winkel", o.Winkel); });
}

kern::Fout VanJson(const Json& j, WinkelRegel& w) {
  if (kern::Fout f = moetObject(j)) return f;
  using kern::VeldUit;
  return opVolgorde(
      [&] { return VeldUit(j, "nummer", w.Nummer); }, [&] { return VeldUit(j, "naam", w.Naam); },
      [&] { return VeldUit(j, "adres", w.Adres); }, [&] { return VeldUit(j, "verbinding", w.Verbinding); },
      [&] { return VeldUit(j, "verbinding_tekst", w.VerbindingTekst); },
      [&] { return VeldUit(j, "koppeling_weg", w.KoppelingWeg); }, [&] { return VeldUit(j, "weg_tekst", w.WegTekst); });
}

kern::Fout VanJson(const Json& j, GevondenRegel& g) {
  if (kern::Fout f = moetObject(j)) return f;
  using kern::VeldUit;
  return opVolgorde([&] { return VeldUit(j, "id", g.ID); }, [&] { return VeldUit(j, "naam", g.Naam); },
                    [&] { return VeldUit(j, "model", g.Model); }, [&] { return VeldUit(j, "soort", g.Soort); },
                    [&] { return VeldUit(j, "taal", g.Taal); }, [&] { return VeldUit(j, "papier", g.Papier); },
                    [&] { return VeldUit(j, "waar", g.Waar); });
}

kern::Fout VanJson(const Json& j, BijwerkRegel& b) {
  if (kern::Fout f = moetObject(j)) return f;
  using kern::VeldUit;
  return opVolgorde([&] { return VeldUit(j, "aan", b.Aan); }, [&] { return VeldUit(j, "stand", b.Stand); },
                    [&] { return VeldUit(j, "nieuw", b.Nieuw); }, [&] { return VeldUit(j, "tekst", b.Tekst); });
}

kern::Fout VanJson(const Json& j, Toestand& t) {
  if (kern::Fout f = moetObject(j)) return f;
  using kern::VeldUit;
  auto bijwerken = [&]() -> kern::Fout {
    auto it = j.find("bijwerken");
    if (it == j.end() || it->is_null()) return {};
    if (kern::Fout f = VanJson(*it, t.Bijwerken)) return kern::Fout::Wikkel("veld bijwerken", f);
    return {};
  };
  return opVolgorde(
      [&] { return VeldUit(j, "versie", t.Versie); }, [&] { return VeldUit(j, "systeem", t.Systeem); },
      [&] { return VeldUit(j, "proef", t.Proef); }, [&] { return VeldUit(j, "gekoppeld", t.Gekoppeld); },
      [&] { return VeldUit(j, "koppeling_weg", t.KoppelingWeg); }, [&] { return VeldUit(j, "weg_tekst", t.WegTekst); },
      [&] { return VeldUit(j, "nog_in_morvan", t.NogInMorvan); }, [&] { return VeldUit(j, "adres", t.Adres); },
      [&] { return VeldUit(j, "winkel", t.Winkel); }, [&] { return VeldUit(j, "computer", t.Computer); },
      [&] { return VeldUit(j, "computer_voorstel", t.ComputerVoorstel); },
      [&] { return VeldUit(j, "verbinding", t.Verbinding); },
      [&] { return VeldUit(j, "verbinding_tekst", t.VerbindingTekst); },
      [&] { return VeldUit(j, "gepauzeerd", t.Gepauzeerd); },
      [&] { return VeldUit(j, "printers_geladen", t.PrintersGeladen); },
      [&] { return VeldUit(j, "printers_fout", t.PrintersFout); }, [&] { return leesLijst(j, "printers", t.Printers); },
      [&] { return leesLijst(j, "opdrachten", t.Opdrachten); }, [&] { return VeldUit(j, "opstart", t.Opstart); },
      [&] { return VeldUit(j, "opstart_kan", t.OpstartKan); }, [&] { return VeldUit(j, "ingebouwd", t.Ingebouwd); },
      [&] { return VeldUit(j, "logboek", t.Logboek); }, bijwerken, [&] { return leesLijst(j, "gevonden", t.Gevonden); },
      [&] { return leesLijst(j, "winkels", t.Winkels); });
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
  static constexpr std::array<std::string_view, 7> kVolgorde{
      "niet_gekoppeld", "koppeling_weg", "verbonden", "verbinden", "gepauzeerd", "module_uit", "geen"};
  for (std::size_t i = 0; i < kVolgorde.size(); ++i) {
    if (kVolgorde[i] == verbinding) return static_cast<int>(i);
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
