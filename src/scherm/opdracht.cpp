// The commands of the page: the body read within its bound, the command run
// on the service, and the answer {"ok": true, ...} or {"fout": sentence}.
#include <array>
#include <functional>

#include "dienst/toestand.h"
#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

using kern::Json;

// What a command gives back on success: nothing, or one key for the answer.
struct Gedaan {
  kern::Fout fout;
  std::string sleutel;  // empty: nothing to add
  Json waarde;
};

// Beyond this the connection is not worth keeping: reading stops.
constexpr std::size_t kMaxWeg = std::size_t{1} << 20;

Gedaan alleen(kern::Fout f) {
  return {std::move(f), {}, {}};
}

Gedaan met(const char* sleutel, kern::Uitkomst<std::string> u) {
  if (!u) return {u.error(), {}, {}};
  return {{}, sleutel, std::move(*u)};
}

// What the page says when the log cannot be opened; why (xdg-open's exit
// status, no desktop) is for the log file only.
constexpr std::string_view kGeenLogboek = "Het logboek openen lukt hier niet.";

// The page's sentence for a failed command. A Melding is one already. The
// service's other errors are its own lower-case Dutch phrases; words of a
// system or a library reach it only as the cause of a Melding.
std::string zinVoor(const kern::Fout& f) {
  if (const dienst::Melding* m = f.Als<dienst::Melding>()) return m->Tekst();
  return zin(f.Tekst());
}

// The first cause whose words the error's own text leaves out (the detail
// behind a Melding), for the log; empty when there is none.
std::string oorzaak(const kern::Fout& f) {
  for (kern::Fout c = f.Oorzaak(); c; c = c.Oorzaak()) {
    if (f.Tekst().find(c.Tekst()) == std::string::npos) return c.Tekst();
  }
  return {};
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kWit = " \t\r\n\v\f";
  auto b = s.find_first_not_of(kWit);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWit) - b + 1);
}

}  // namespace

std::string zin(std::string_view tekst) {
  tekst = trim(tekst);
  if (tekst.empty()) return "Dat lukte niet.";
  std::string uit = dienst::eersteLetter(tekst);
  if (uit.back() != '.' && uit.back() != '?') uit += '.';
  return uit;
}

kern::Uitkomst<Verzoek> LeesVerzoek(std::string_view lichaam) {
  Verzoek v;
  if (lichaam.empty()) return v;
  auto j = kern::LeesJson(lichaam);
  if (!j) return kern::Mis(j.error());
  if (j->is_null()) return v;
  if (!j->is_object()) return kern::Mis(kern::Fout::Nieuw("een object verwacht"));
  const kern::Fout f = kern::VeldLezer(*j)
                           .Veld("adres", v.adres)
                           .Veld("code", v.code)
                           .Veld("naam", v.naam)
                           .Veld("aan", v.aan)
                           .Veld("sleutel", v.sleutel)
                           .Veld("nummer", v.nummer)
                           .Fout();
  if (f) return kern::Mis(f);
  return v;
}

void Server::Binnen::Opdracht(std::string_view naam, const httplib::Request&, httplib::Response& r,
                              const httplib::ContentReader& lezer) {
  // 1. At most kMaxLichaam bytes count; the rest is read and dropped, so the
  // connection stays usable, up to the server's payload limit.
  std::string lichaam;
  std::size_t gelezen = 0;
  const bool heel = lezer([&](const char* data, std::size_t n) {
    if (lichaam.size() < kMaxLichaam) lichaam.append(data, std::min(n, kMaxLichaam - lichaam.size()));
    gelezen += n;
    return gelezen <= kMaxWeg;
  });
  auto verzoek = LeesVerzoek(lichaam);
  if (!heel || !verzoek) {
    schrijf(r, 400, Json{{"fout", "Het verzoek klopt niet."}});
    return;
  }
  const Verzoek& v = *verzoek;

  // 2. The command table.
  using Actie = std::function<Gedaan()>;
  const std::array<std::pair<std::string_view, Actie>, 14> kOpdrachten{{
      {"naam",
       [&] {
         if (kern::Fout f = bron.ZetNaam(v.naam)) return alleen(f);
         return Gedaan{{}, "naam", bron.Toestand().Computer};
       }},
      {"zoek",
       [&] {
         bron.ZoekOpnieuw();
         return alleen({});
       }},
      {"pauze", [&] { return alleen(bron.Pauzeer(v.aan)); }},
      {"proef", [&] { return alleen(bron.Proefafdruk(v.sleutel)); }},
      // Bound to the server's context, not to this request's: a pairing the
      // shop has made must be finished here (key stored, loop started), also
      // when the page goes away meanwhile (a reload, the window closed), or
      // the shop would keep a computer and a key that nothing here holds. The
      // pairing has its own time limits, and the server's context ends only
      // when the program stops.
      {"koppel", [&] { return met("winkel", bron.Koppel(Ctx(), v.adres, v.code, v.naam)); }},
      {"opnieuw", [&] { return alleen(bron.Opnieuw(v.sleutel)); }},
      {"opnieuw_mislukt",
       [&] {
         auto n = bron.OpnieuwMislukt();
         if (!n) return alleen(n.error());
         return Gedaan{{}, "aantal", *n};
       }},
      {"opstart", [&] { return alleen(bron.ZetOpstart(v.aan)); }},
      {"logboek",
       [&] {
         if (!logboek) return alleen(dienst::Meld(std::string(kGeenLogboek)));
         kern::Fout f = logboek();
         if (!f) return alleen({});
         return alleen(kern::Fout::Van(dienst::Melding(std::string(kGeenLogboek)), f));
       }},
      {"herstel", [&] { return met("naam", bron.Herstel(v.sleutel)); }},
      {"weghalen", [&] { return met("naam", bron.Weghalen(v.sleutel)); }},
      {"toevoegen", [&] { return met("naam", bron.Toevoegen(v.sleutel)); }},
      {"bijwerken", [&] { return alleen(bron.ZetBijwerken(v.aan)); }},
      {"loskoppelen", [&] { return alleen(bron.Loskoppelen(v.nummer)); }},
  }};
  const Actie* actie = nullptr;
  for (const auto& [n, a] : kOpdrachten) {
    if (n == naam) actie = &a;
  }
  if (!actie) {
    Tekst(r, 404, "404 page not found");
    return;
  }

  Gedaan g = (*actie)();
  if (g.fout) {
    // 4. The error as a sentence for the user; its detail goes to the log.
    logboek::Velden velden{{"opdracht", std::string(naam)}, {"fout", g.fout}};
    if (std::string o = oorzaak(g.fout); !o.empty()) velden.push_back({"oorzaak", std::move(o)});
    log.Waarschuw("opdracht uit het venster lukte niet", velden);
    schrijf(r, 400, Json{{"fout", zinVoor(g.fout)}});
    return;
  }
  // 3. Success.
  Json antwoord{{"ok", true}};
  if (!g.sleutel.empty()) antwoord[g.sleutel] = g.waarde;
  schrijf(r, 200, antwoord);
}

}  // namespace kavelo::scherm
