/*
 * Turns the state snapshot and its rows into JSON and back, and holds the rules that word and
 * summarise that state. Each type's keys stand once in a list function, which hands key and value
 * to a visitor: Boom builds a Json tree from them, Tekst appends them straight to a string.
 * JsonTekst takes the text route and falls back to the tree when a text proves not to be valid
 * UTF-8. The VanJson overloads spell out the same keys again for reading, so a key changed in a
 * list must be changed there too. Apart from one locale object made on first use, nothing here
 * keeps state between calls.
 */
#include "dienst/toestand.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <type_traits>
#include <utility>

#include <locale.h>
#include <wctype.h>

#include <fmt/format.h>

namespace kavelo::dienst {
namespace {

using kern::Json;

// A field of a row for its JSON: copied out of a row the caller keeps
// (R an lvalue reference), moved out of one it hands over.
template <class R, class V>
decltype(auto) neem(V& veld) {
  // R is what a forwarding reference deduces: `const PrinterRegel&` for a row kept, plain
  // `PrinterRegel` for one handed over. The decltype(auto) return keeps the result a reference
  // either way, so nothing is copied or moved until the visitor uses it.
  if constexpr (std::is_lvalue_reference_v<R>) {
    return static_cast<const V&>(veld);
  } else {
    return std::move(veld);
  }
}

// An empty Fout means success, which is why callers can test the result as a condition. Each
// VanJson asks this first, so a null, list or bare value in place of a row is refused before a
// field is read.
kern::Fout moetObject(const Json& j) {
  if (j.is_object()) return {};
  return kern::Fout::Nieuw("een object verwacht");
}

// The first code point of a UTF-8 text and its length in bytes; nullopt
// when the text does not begin with a well-formed sequence.
std::optional<std::pair<char32_t, std::size_t>> eersteTeken(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // The cast matters where char is signed: byte 0xC3 would otherwise be negative and pass the test
  // for ASCII below.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t cp = 0;
  if (c < 0x80) return std::pair{char32_t{c}, std::size_t{1}};
  // The high bits of the first byte give the length n, and its remaining low bits are the top bits
  // of the code point.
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
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a sequence.
    return std::nullopt;
  }
  // Must come before the loop, which reads up to b(n - 1) without a bound check of its own.
  if (s.size() < n) return std::nullopt;
  // Each further byte adds six bits. For "é", bytes C3 A9, cp starts as 0x03 and becomes (0x03 <<
  // 6) | 0x29 = 0xE9.
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Indexed by length, the lowest code point that needs that many bytes. It rejects overlong
  // forms: C0 80 decodes to 0 with n = 2, below 0x80. Surrogates and values above 0x10FFFF are
  // refused as well, since they are no characters.
  static constexpr std::array<char32_t, 5> kMinimum{0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, n};
}

// The reverse of eersteTeken: 0xC9 gives 0xC0 | 3 = C3 and 0x80 | 0x09 = 89. It checks nothing, so
// cp must be a valid code point already.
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

// ---- the fields of each row, in their JSON order ----
//
// Each row's fields are listed here once and handed, key and value, to a
// Lid: the JSON tree (NaarJson, class Boom) and the JSON text (SchrijfJson,
// class Tekst) are both made from these lists, so the two cannot differ in
// a key or in its place.

template <class R, class Lid>
void printerVelden(R&& p, Lid& lid) {
  // The order of these calls is the order of the keys in the JSON. Name each member once only: for
  // a row handed over, the visitor may have moved its value away by the next call.
  lid("sleutel", neem<R>(p.Sleutel));
  lid("naam", neem<R>(p.Naam));
  lid("naam_in_morvan", neem<R>(p.NaamInMorvan));
  lid("wachtrij", neem<R>(p.Wachtrij));
  lid("soort", neem<R>(p.Soort));
  lid("taal", neem<R>(p.Taal));
  lid("papier", neem<R>(p.Papier));
  lid("verbinding", neem<R>(p.Verbinding));
  lid("standaard", neem<R>(p.Standaard));
  lid("stand", neem<R>(p.Stand));
  lid("stand_tekst", neem<R>(p.StandTekst));
  lid("uitleg", neem<R>(p.Uitleg));
  lid("rechtstreeks", neem<R>(p.Rechtstreeks));
  lid("proef", neem<R>(p.Proef));
  lid("herstel", neem<R>(p.Herstel));
  lid("hersteld", neem<R>(p.Hersteld));
}

template <class R, class Lid>
void opdrachtVelden(R&& o, Lid& lid) {
  lid("sleutel", neem<R>(o.Sleutel));
  lid("tijd", neem<R>(o.Tijd));
  lid("document", neem<R>(o.Document));
  lid("door", neem<R>(o.Door));
  lid("printer", neem<R>(o.Printer));
  lid("stand", neem<R>(o.Stand));
  lid("melding", neem<R>(o.Melding));
  lid("eigen", neem<R>(o.Eigen));
  lid("opnieuw", neem<R>(o.Opnieuw));
  lid("winkel", neem<R>(o.Winkel));
  lid("opnieuw_gevraagd", neem<R>(o.OpnieuwGevraagd));
  lid("voorbeeld", neem<R>(o.Voorbeeld));
  lid("maat", neem<R>(o.Maat));
}

template <class R, class Lid>
void winkelVelden(R&& w, Lid& lid) {
  lid("nummer", neem<R>(w.Nummer));
  lid("naam", neem<R>(w.Naam));
  lid("adres", neem<R>(w.Adres));
  lid("verbinding", neem<R>(w.Verbinding));
  lid("verbinding_tekst", neem<R>(w.VerbindingTekst));
  lid("koppeling_weg", neem<R>(w.KoppelingWeg));
  lid("weg_tekst", neem<R>(w.WegTekst));
}

template <class R, class Lid>
void gevondenVelden(R&& g, Lid& lid) {
  lid("id", neem<R>(g.ID));
  lid("naam", neem<R>(g.Naam));
  lid("model", neem<R>(g.Model));
  lid("soort", neem<R>(g.Soort));
  lid("taal", neem<R>(g.Taal));
  lid("papier", neem<R>(g.Papier));
  lid("waar", neem<R>(g.Waar));
}

template <class R, class Lid>
void bijwerkVelden(R&& b, Lid& lid) {
  lid("aan", neem<R>(b.Aan));
  lid("stand", neem<R>(b.Stand));
  lid("nieuw", neem<R>(b.Nieuw));
  lid("tekst", neem<R>(b.Tekst));
}

// A list of rows as a field of the snapshot, and what it is when empty:
// null (leegIsNull) or []. V is the list as neem gives it: a reference to
// a list kept, or to one handed over.
template <class V>
struct Lijst {
  // V is itself a reference type, so a Lijst owns no rows and must not outlive the snapshot it was
  // made from. It is meant to live for one lid call.
  V rijen;
  bool leegIsNull;
};
template <class R, class Rijen>
auto lijstVan(Rijen& rijen, bool leegIsNull) {
  // The decltype gives `const vector&` or `vector&&`. Initialising the member only binds that
  // reference; the vector itself is not moved here.
  return Lijst<decltype(neem<R>(rijen))>{neem<R>(rijen), leegIsNull};
}

template <class R, class Lid>
void toestandVelden(R&& t, Lid& lid) {
  lid("versie", neem<R>(t.Versie));
  lid("systeem", neem<R>(t.Systeem));
  lid("proef", neem<R>(t.Proef));
  lid("gekoppeld", neem<R>(t.Gekoppeld));
  lid("koppeling_weg", neem<R>(t.KoppelingWeg));
  lid("weg_tekst", neem<R>(t.WegTekst));
  lid("nog_in_morvan", neem<R>(t.NogInMorvan));
  lid("adres", neem<R>(t.Adres));
  lid("winkel", neem<R>(t.Winkel));
  lid("computer", neem<R>(t.Computer));
  lid("computer_voorstel", neem<R>(t.ComputerVoorstel));
  lid("verbinding", neem<R>(t.Verbinding));
  lid("verbinding_tekst", neem<R>(t.VerbindingTekst));
  lid("gepauzeerd", neem<R>(t.Gepauzeerd));
  lid("printers_geladen", neem<R>(t.PrintersGeladen));
  lid("printers_fout", neem<R>(t.PrintersFout));
  lid("printers", lijstVan<R>(t.Printers, true));
  lid("opdrachten", lijstVan<R>(t.Opdrachten, true));
  lid("opstart", neem<R>(t.Opstart));
  lid("opstart_kan", neem<R>(t.OpstartKan));
  lid("ingebouwd", neem<R>(t.Ingebouwd));
  lid("logboek", neem<R>(t.Logboek));
  // Bijwerken is a row type too, so both visitors find it through kIsRij and make it a nested
  // object.
  lid("bijwerken", neem<R>(t.Bijwerken));
  lid("gevonden", lijstVan<R>(t.Gevonden, false));
  lid("winkels", lijstVan<R>(t.Winkels, false));
}

template <class T>
inline constexpr bool kIsLijst = false;
template <class V>
inline constexpr bool kIsLijst<Lijst<V>> = true;

// The fields of any row (or of the update state), handed to lid.
template <class Rij, class Lid>
void velden(Rij&& r, Lid& lid) {
  using T = std::remove_cvref_t<Rij>;
  // Forwarding r keeps its value category, from which the list function deduces R and so whether
  // fields are copied or moved.
  if constexpr (std::is_same_v<T, PrinterRegel>) {
    printerVelden(std::forward<Rij>(r), lid);
  } else if constexpr (std::is_same_v<T, OpdrachtRegel>) {
    opdrachtVelden(std::forward<Rij>(r), lid);
  } else if constexpr (std::is_same_v<T, WinkelRegel>) {
    winkelVelden(std::forward<Rij>(r), lid);
  } else if constexpr (std::is_same_v<T, GevondenRegel>) {
    gevondenVelden(std::forward<Rij>(r), lid);
  } else {
    // A row type without a branch of its own stops the build here instead of being written with
    // the wrong keys.
    static_assert(std::is_same_v<T, BijwerkRegel>);
    bijwerkVelden(std::forward<Rij>(r), lid);
  }
}

// Keep in step with the branches of velden: Boom treats a type that is not named here as a plain
// value, and Tekst has no overload for it.
template <class T>
inline constexpr bool kIsRij =
    std::is_same_v<T, PrinterRegel> || std::is_same_v<T, OpdrachtRegel> || std::is_same_v<T, WinkelRegel> ||
    std::is_same_v<T, GevondenRegel> || std::is_same_v<T, BijwerkRegel>;

// The JSON tree of an object, member by member, in order, each value moved
// in. The initializer-list form copies every value once more on its way
// in; for a snapshot that is its list of today's jobs, 2 000 objects and
// more.
class Boom {
 public:
  // Sixteen is the number of fields of a PrinterRegel, the widest row, so a row's object does not
  // grow while it is filled. The snapshot passes its own count, 25.
  explicit Boom(std::size_t leden = 16) { leden_().reserve(leden); }
  template <class V>
  void operator()(const char* sleutel, V&& waarde) {
    // Members are appended at the end without looking for an equal key, which keeps the list
    // order. The lists must therefore hold no key twice.
    leden_().emplace_back(sleutel, van(std::forward<V>(waarde)));
  }
  // Moves the tree out, so call it once, after the last field.
  Json Af() { return std::move(j_); }

 private:
  template <class V>
  static Json van(V&& w) {
    using T = std::remove_cvref_t<V>;
    // Three kinds of value: a list becomes an array or its empty form, a row becomes an object
    // through a Boom of its own, and anything else goes to Json's constructor, which can take over
    // a string that was moved in.
    if constexpr (kIsLijst<T>) {
      if (w.rijen.empty()) return w.leegIsNull ? Json(nullptr) : Json::array();
      Json j = Json::array();
      j.get_ref<Json::array_t&>().reserve(w.rijen.size());
      // decltype(w.rijen) is the declared reference type of the member: `const vector&` makes neem
      // give each row as const, `vector&&` makes it give the row up. The named variable r alone
      // would always be an lvalue and so be copied.
      for (auto& r : w.rijen) j.push_back(van(neem<decltype(w.rijen)>(r)));
      return j;
    } else if constexpr (kIsRij<T>) {
      Boom b;
      velden(std::forward<V>(w), b);
      return b.Af();
    } else {
      return Json(std::forward<V>(w));
    }
  }

  // get_ref throws when the value is not an object. j_ starts as an empty object, not as null,
  // because the constructor already reserves through this.
  Json::object_t& leden_() { return j_.get_ref<Json::object_t&>(); }
  Json j_ = Json::object();
};

// The JSON text of an object, written as kern::SchrijfJson writes its tree.
// Af is false when a text was not valid UTF-8 (see kern::SchrijfJsonTekst).
class Tekst {
 public:
  // The opening brace is written here and the closing one by Af, so each Tekst needs exactly one
  // Af. The string is held by reference and must outlive the object.
  explicit Tekst(std::string& uit) : uit_(uit) { uit_ += '{'; }
  template <class V>
  void operator()(const char* sleutel, const V& waarde) {
    // The keys are the plain lower-case words of the lists above: written
    // as they are, with the comma before and the colon after them in one
    // go (a snapshot of a busy day has some 30 000).
    const std::string_view k(sleutel);
    char kop[64];
    // Besides the key, the buffer must hold a comma, two quotes and a colon, hence + 4: keys up to
    // 60 characters fit. "sleutel" as a later field takes 7 + 4 = 11 bytes. A longer key takes the
    // slower branch, which writes the same text.
    if (k.size() + 4 > sizeof kop) {
      if (!eerste_) uit_ += ',';
      uit_ += '"';
      uit_ += k;
      uit_ += "\":";
    } else {
      char* p = kop;
      if (!eerste_) *p++ = ',';
      *p++ = '"';
      p = std::copy(k.begin(), k.end(), p);
      *p++ = '"';
      *p++ = ':';
      uit_.append(kop, static_cast<std::size_t>(p - kop));
    }
    eerste_ = false;
    schrijf(waarde);
  }
  // The brace is closed even after a bad text. A false result tells the caller to discard what was
  // written.
  bool Af() {
    uit_ += '}';
    return goed_;
  }

 private:
  void schrijf(const std::string& s) {
    // Once false, goed_ stays false. Writing simply goes on, because the outcome is judged once,
    // at Af.
    if (!kern::SchrijfJsonTekst(uit_, s)) goed_ = false;
  }
  void schrijf(bool b) { b ? uit_.append("true", 4) : uit_.append("false", 5); }
  void schrijf(std::int64_t n) {
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char b[24];
    uit_.append(b, std::to_chars(b, b + sizeof b, n).ptr);
  }
  template <class V>
  void schrijf(const Lijst<V>& l) {
    // Must give the same empty forms as Boom::van, as the page tells null and [] apart by key.
    if (l.rijen.empty()) {
      uit_ += l.leegIsNull ? "null" : "[]";
      return;
    }
    uit_ += '[';
    // Commas between rows, kept apart from the member eerste_, which is about the fields of the
    // enclosing object.
    bool eerste = true;
    for (const auto& r : l.rijen) {
      if (!eerste) uit_ += ',';
      eerste = false;
      schrijf(r);
    }
    uit_ += ']';
  }
  template <class Rij>
  requires kIsRij<Rij>
  void schrijf(const Rij& r) {
    // The nested writer appends to the same string but has its own first-field flag. Its result is
    // folded into goed_, so a bad text in a single row reaches the outermost Af.
    Tekst t(uit_);
    velden(r, t);
    if (!t.Af()) goed_ = false;
  }

  std::string& uit_;
  bool eerste_ = true;
  bool goed_ = true;
};

}  // namespace

// ---- JSON ----

Json NaarJson(const PrinterRegel& p) {
  Boom b;
  velden(p, b);
  return b.Af();
}
Json NaarJson(const OpdrachtRegel& o) {
  Boom b;
  velden(o, b);
  return b.Af();
}
Json NaarJson(const WinkelRegel& w) {
  Boom b;
  velden(w, b);
  return b.Af();
}
Json NaarJson(const GevondenRegel& g) {
  Boom b;
  velden(g, b);
  return b.Af();
}
Json NaarJson(const BijwerkRegel& b) {
  Boom boom;
  velden(b, boom);
  return boom.Af();
}
Json NaarJson(const Toestand& t) {
  Boom b(25);
  toestandVelden(t, b);
  return b.Af();
}
Json NaarJson(Toestand&& t) {
  // std::move makes R a plain Toestand, so strings are moved into the tree one by one. The lists
  // of t keep their length, but the texts of their rows have been moved from: do not read t
  // afterwards.
  Boom b(25);
  toestandVelden(std::move(t), b);
  return b.Af();
}

// The reserve is an estimate, not a limit: 2 000 jobs and 4 printers give 2048 + 256 * 2004 = 515
// 072 bytes, and a longer text still grows as usual.
std::string JsonTekst(const Toestand& t) {
  std::string uit;
  // About what a row takes, so that the text is seldom copied as it grows.
  uit.reserve(2048 + 256 * (t.Opdrachten.size() + t.Printers.size() + t.Gevonden.size() + t.Winkels.size()));
  Tekst tekst(uit);
  toestandVelden(t, tekst);
  if (tekst.Af()) return uit;
  // Some text was not valid UTF-8: the string made so far is dropped, and kern::SchrijfJson
  // decides what such a text becomes. The result thus stays equal to that of the tree route.
  return kern::SchrijfJson(NaarJson(t));
}

// When j is not an object, p is left untouched. Otherwise the chain writes straight into its
// members and Fout() at the end gives the outcome of the reading.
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

// The four lists go through the same Lijst call, although NaarJson writes an empty "printers" or
// "opdrachten" as null and an empty "gevonden" or "winkels" as [].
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
  // The rows are copied, so the result may outlive the snapshot.
  std::vector<PrinterRegel> uit;
  for (const PrinterRegel& p : Printers) {
    if (p.Stand == "let_op" || p.Stand == "fout") uit.push_back(p);
  }
  return uit;
}

std::optional<OpdrachtRegel> Toestand::LaatsteOpdracht() const {
  // No times are compared: the first match is the latest only because Opdrachten runs from newest
  // to oldest.
  for (const OpdrachtRegel& o : Opdrachten) {
    if (o.Stand == "geprint") return o;
  }
  return std::nullopt;
}

// The designated initialisers must follow the order in which Menustand declares its members, or
// this does not compile. The counters start at zero and are filled in below.
Menustand MenustandVan(const Toestand& t) {
  Menustand m{.Gekoppeld = t.Gekoppeld,
              .KoppelingWeg = t.KoppelingWeg,
              .Verbinding = t.Verbinding,
              .Winkel = t.Winkel,
              .Gepauzeerd = t.Gepauzeerd,
              .Aandacht = t.Aandacht()};
  for (const PrinterRegel& p : t.Printers) {
    // The conditional yields the counter itself, so each printer adds to exactly one: three
    // printers of which one is direct give Printers 2 and Rechtstreeks 1.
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

// The full stop is added without looking at the end of the text, so f's text should come without
// one: "geen verbinding" becomes "Geen verbinding."
kern::Fout eerste(const kern::Fout& f) {
  return kern::Fout::Van(Melding(eersteLetter(f.Tekst()) + "."), f);
}

std::string eersteLetter(std::string_view tekst) {
  auto teken = eersteTeken(tekst);
  // An empty text, or one that does not begin with well-formed UTF-8, comes back as it is.
  if (!teken) return std::string(tekst);
  auto [cp, lengte] = *teken;
  // One C.UTF-8 locale object for the whole process, made on first use and
  // never changed: towupper_l then knows every script, not only ASCII.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // Starts equal to cp, so that whatever has no capital, or cannot be looked up because newlocale
  // gave no locale, falls through to the unchanged return.
  char32_t groot = cp;
  // ASCII is done by arithmetic and so works without the locale: 'p' is 0x70 and gives 0x50, 'P'.
  if (cp < 0x80) {
    if (cp >= 'a' && cp <= 'z') groot = cp - 'a' + 'A';
  } else if (utf8) {
    // Maps one code point to one, so a letter whose capital would need two, such as "ß", cannot be
    // expanded here.
    groot = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
  }
  if (groot == cp) return std::string(tekst);
  // lengte is the length of the old character, so the rest starts right after it even when the
  // capital takes another number of bytes.
  return alsUtf8(groot) + std::string(tekst.substr(lengte));
}

// ---- words ----

std::string_view TaalNaam(std::string_view code) {
  // The match is exact and case-sensitive: "ZPL" gives "Nog onbekend". The views returned point at
  // string literals, so they stay valid for good.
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
  // substr shortens itself to what is there, so an address shorter than the prefix simply compares
  // unequal. adres is a view passed by value: removing the prefix leaves the caller's text alone.
  if (adres.substr(0, kVeilig.size()) == kVeilig) adres.remove_prefix(kVeilig.size());
  return std::string(adres);
}

std::string WinkelTekst(const std::vector<std::string>& namen) {
  if (namen.size() > 2) return fmt::format("{} winkels", namen.size());
  if (namen.size() == 2) return namen[0] + " en " + namen[1];
  // Zero or one name is left here; namen[0] may be read only after the empty test.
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
  // With rank 0 an unknown state can never displace another in samengevat, which takes strictly
  // higher ranks only.
  return 0;
}

std::pair<std::string, std::string> samengevat(const std::vector<WinkelRegel>& winkels) {
  std::string stand = "niet_gekoppeld", tekst;
  for (const WinkelRegel& w : winkels) {
    if (w.Verbinding == "koppeling_weg" && stand != "niet_gekoppeld") continue;
    // The <= lets the earlier row win a tie. Rows "verbonden", "koppeling_weg", "verbinden" go
    // from rank 0 to 2, skip the second and end at 3, "verbinden". With no rows, or only unknown
    // states, the result stays "niet_gekoppeld" with an empty text.
    if (Rang(w.Verbinding) <= Rang(stand)) continue;
    stand = w.Verbinding;
    tekst = w.VerbindingTekst;
    // The name tells which shop the text is about. An empty text stays empty, so that no lone
    // "name: " is shown.
    if (winkels.size() > 1 && !tekst.empty()) tekst = w.Naam + ": " + tekst;
  }
  return {stand, tekst};
}

std::string KlokTijd(const kern::Tijd& ontvangen) {
  return ontvangen.Lokaal().UurMinuut();
}

// Compares calendar dates, not a span of 24 hours: 23:59 and 00:01 are two minutes apart but on
// different days.
bool vandaag(const kern::Tijd& t, const kern::Tijd& nu) {
  return t.Lokaal().Datum() == nu.Lokaal().Datum();
}

}  // namespace kavelo::dienst
