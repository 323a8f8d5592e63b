#include "dienst/toestand.h"

#include <type_traits>
#include <utility>

#include <array>

#include <locale.h>
#include <wctype.h>

#include <fmt/format.h>

namespace kavelo::dienst {
namespace {

using kern::Json;

// A JSON object made member by member, in order, each value moved in. The
// initializer-list form copies every value once more on its way in; for a
// snapshot that is its list of today's jobs, 2 000 objects and more, and
// most of what the snapshot's JSON cost.
class Object {
 public:
  explicit Object(std::size_t leden) { leden_().reserve(leden); }
  template <class Waarde>
  Object& Lid(const char* sleutel, Waarde&& waarde) {
    leden_().emplace_back(sleutel, Json(std::forward<Waarde>(waarde)));
    return *this;
  }
  Json Af() { return std::move(j_); }

 private:
  Json::object_t& leden_() { return j_.get_ref<Json::object_t&>(); }
  Json j_ = Json::object();
};

// A field of a row for its JSON: copied out of a row the caller keeps
// (R an lvalue reference), moved out of one it hands over.
template <class R, class V>
decltype(auto) neem(V& veld) {
  if constexpr (std::is_lvalue_reference_v<R>) {
    return static_cast<const V&>(veld);
  } else {
    return std::move(veld);
  }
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

template <class R>
Json printerJson(R&& p) {
  return Object(16)
      .Lid("sleutel", neem<R>(p.Sleutel))
      .Lid("naam", neem<R>(p.Naam))
      .Lid("naam_in_morvan", neem<R>(p.NaamInMorvan))
      .Lid("wachtrij", neem<R>(p.Wachtrij))
      .Lid("soort", neem<R>(p.Soort))
      .Lid("taal", neem<R>(p.Taal))
      .Lid("papier", neem<R>(p.Papier))
      .Lid("verbinding", neem<R>(p.Verbinding))
      .Lid("standaard", neem<R>(p.Standaard))
      .Lid("stand", neem<R>(p.Stand))
      .Lid("stand_tekst", neem<R>(p.StandTekst))
      .Lid("uitleg", neem<R>(p.Uitleg))
      .Lid("rechtstreeks", neem<R>(p.Rechtstreeks))
      .Lid("proef", neem<R>(p.Proef))
      .Lid("herstel", neem<R>(p.Herstel))
      .Lid("hersteld", neem<R>(p.Hersteld))
      .Af();
}

template <class R>
Json opdrachtJson(R&& o) {
  return Object(13)
      .Lid("sleutel", neem<R>(o.Sleutel))
      .Lid("tijd", neem<R>(o.Tijd))
      .Lid("document", neem<R>(o.Document))
      .Lid("door", neem<R>(o.Door))
      .Lid("printer", neem<R>(o.Printer))
      .Lid("stand", neem<R>(o.Stand))
      .Lid("melding", neem<R>(o.Melding))
      .Lid("eigen", neem<R>(o.Eigen))
      .Lid("opnieuw", neem<R>(o.Opnieuw))
      .Lid("winkel", neem<R>(o.Winkel))
      .Lid("opnieuw_gevraagd", neem<R>(o.OpnieuwGevraagd))
      .Lid("voorbeeld", neem<R>(o.Voorbeeld))
      .Lid("maat", neem<R>(o.Maat))
      .Af();
}

template <class R>
Json winkelJson(R&& w) {
  return Object(7)
      .Lid("nummer", neem<R>(w.Nummer))
      .Lid("naam", neem<R>(w.Naam))
      .Lid("adres", neem<R>(w.Adres))
      .Lid("verbinding", neem<R>(w.Verbinding))
      .Lid("verbinding_tekst", neem<R>(w.VerbindingTekst))
      .Lid("koppeling_weg", neem<R>(w.KoppelingWeg))
      .Lid("weg_tekst", neem<R>(w.WegTekst))
      .Af();
}

template <class R>
Json gevondenJson(R&& g) {
  return Object(7)
      .Lid("id", neem<R>(g.ID))
      .Lid("naam", neem<R>(g.Naam))
      .Lid("model", neem<R>(g.Model))
      .Lid("soort", neem<R>(g.Soort))
      .Lid("taal", neem<R>(g.Taal))
      .Lid("papier", neem<R>(g.Papier))
      .Lid("waar", neem<R>(g.Waar))
      .Af();
}

template <class R>
Json bijwerkJson(R&& b) {
  return Object(4)
      .Lid("aan", neem<R>(b.Aan))
      .Lid("stand", neem<R>(b.Stand))
      .Lid("nieuw", neem<R>(b.Nieuw))
      .Lid("tekst", neem<R>(b.Tekst))
      .Af();
}

// The rows of the lists, kept or handed over.
Json json(const PrinterRegel& r) {
  return printerJson(r);
}
Json json(PrinterRegel&& r) {
  return printerJson(std::move(r));
}
Json json(const OpdrachtRegel& r) {
  return opdrachtJson(r);
}
Json json(OpdrachtRegel&& r) {
  return opdrachtJson(std::move(r));
}
Json json(const WinkelRegel& r) {
  return winkelJson(r);
}
Json json(WinkelRegel&& r) {
  return winkelJson(std::move(r));
}
Json json(const GevondenRegel& r) {
  return gevondenJson(r);
}
Json json(GevondenRegel&& r) {
  return gevondenJson(std::move(r));
}

template <class Lijst>
Json lijst(Lijst&& regels, bool leegIsNull) {
  if (regels.empty()) return leegIsNull ? Json(nullptr) : Json::array();
  Json j = Json::array();
  j.get_ref<Json::array_t&>().reserve(regels.size());
  for (auto& r : regels) j.push_back(json(neem<Lijst>(r)));
  return j;
}

template <class R>
Json toestandJson(R&& t) {
  return Object(25)
      .Lid("versie", neem<R>(t.Versie))
      .Lid("systeem", neem<R>(t.Systeem))
      .Lid("proef", neem<R>(t.Proef))
      .Lid("gekoppeld", neem<R>(t.Gekoppeld))
      .Lid("koppeling_weg", neem<R>(t.KoppelingWeg))
      .Lid("weg_tekst", neem<R>(t.WegTekst))
      .Lid("nog_in_morvan", neem<R>(t.NogInMorvan))
      .Lid("adres", neem<R>(t.Adres))
      .Lid("winkel", neem<R>(t.Winkel))
      .Lid("computer", neem<R>(t.Computer))
      .Lid("computer_voorstel", neem<R>(t.ComputerVoorstel))
      .Lid("verbinding", neem<R>(t.Verbinding))
      .Lid("verbinding_tekst", neem<R>(t.VerbindingTekst))
      .Lid("gepauzeerd", neem<R>(t.Gepauzeerd))
      .Lid("printers_geladen", neem<R>(t.PrintersGeladen))
      .Lid("printers_fout", neem<R>(t.PrintersFout))
      .Lid("printers", lijst(neem<R>(t.Printers), true))
      .Lid("opdrachten", lijst(neem<R>(t.Opdrachten), true))
      .Lid("opstart", neem<R>(t.Opstart))
      .Lid("opstart_kan", neem<R>(t.OpstartKan))
      .Lid("ingebouwd", neem<R>(t.Ingebouwd))
      .Lid("logboek", neem<R>(t.Logboek))
      .Lid("bijwerken", bijwerkJson(neem<R>(t.Bijwerken)))
      .Lid("gevonden", lijst(neem<R>(t.Gevonden), false))
      .Lid("winkels", lijst(neem<R>(t.Winkels), false))
      .Af();
}
}  // namespace

// ---- JSON ----

Json NaarJson(const PrinterRegel& p) {
  return printerJson(p);
}
Json NaarJson(const OpdrachtRegel& o) {
  return opdrachtJson(o);
}
Json NaarJson(const WinkelRegel& w) {
  return winkelJson(w);
}
Json NaarJson(const GevondenRegel& g) {
  return gevondenJson(g);
}
Json NaarJson(const BijwerkRegel& b) {
  return bijwerkJson(b);
}
Json NaarJson(const Toestand& t) {
  return toestandJson(t);
}
Json NaarJson(Toestand&& t) {
  return toestandJson(std::move(t));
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
    ++(p.Rechtstreeks ? m.Rechtstreeks : m.Printers);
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
