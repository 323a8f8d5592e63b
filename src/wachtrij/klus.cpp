/*
 * Turns a Klus into one journal line and back, and builds the key it is filed under. Writing goes
 * from Regel through NaarJson to text; reading goes from LeesRegel through LeesJson and LeesKlus
 * to a record. The two field lists must stay in step: a key written but not read is lost at the
 * next load, since unknown keys are ignored. Nothing here keeps state between calls.
 */
#include "wachtrij/klus.h"

#include <charconv>
#include <iterator>

namespace kavelo::wachtrij {
namespace {

using kern::Fout;
using kern::Json;

// Fills v in place, the form that Record in LeesKlus takes as a callback; LeesVerzonden wraps the
// same reader for callers outside.
Fout leesVerzonden(const Json& j, Verzonden& v) {
  if (!j.is_object()) return Fout::Nieuw("verzonden is geen object");
  return kern::VeldLezer(j)
      .Veld("route", v.Route)
      .Veld("job", v.Job)
      .Veld("wachtrij", v.Wachtrij)
      .Veld("ipp", v.IPP)
      .Veld("soort", v.Soort)
      .Veld("socket", v.Socket)
      .Veld("taal", v.Taal)
      .Fout();
}

}  // namespace

std::string Klus::Sleutel() const {
  std::string s;
  SleutelIn(s);
  return s;
}

void Klus::SleutelIn(std::string& uit) const {
  // The longest 64-bit number, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room and its error code needs no check.
  char cijfers[24];
  const auto getal = std::to_chars(std::begin(cijfers), std::end(cijfers), ID);
  // Room for the whole key at once: a Koppeling of 35 characters with ID 812 needs 35 + 1 + 3 =
  // 39.
  uit.reserve(Koppeling.size() + 1 + static_cast<std::size_t>(getal.ptr - cijfers));
  uit.assign(Koppeling);
  uit += '#';
  uit.append(cijfers, getal.ptr);
}

Json NaarJson(const Verzonden& v) {
  Json j = Json::object();
  // The route is written even when empty: a hand-over with only Job 3 becomes
  // {"route":"","job":3}.
  j["route"] = v.Route;
  if (v.Job != 0) j["job"] = v.Job;
  if (!v.Wachtrij.empty()) j["wachtrij"] = v.Wachtrij;
  if (!v.IPP.empty()) j["ipp"] = v.IPP;
  if (!v.Soort.empty()) j["soort"] = v.Soort;
  if (!v.Socket.empty()) j["socket"] = v.Socket;
  if (!v.Taal.empty()) j["taal"] = v.Taal;
  return j;
}

Json NaarJson(const Klus& k) {
  // Keys appear in the line in the order they are assigned here, so moving a statement changes the
  // stored bytes.
  Json j = Json::object();
  j["id"] = k.ID;
  if (!k.Koppeling.empty()) j["koppeling"] = k.Koppeling;
  j["printer"] = k.Printer;
  j["document"] = k.Document;
  if (!k.Soort.empty()) j["soort"] = k.Soort;
  j["formaat"] = k.Formaat;
  if (!k.Papier.empty()) j["papier"] = k.Papier;
  if (k.Grootte != 0) j["grootte"] = k.Grootte;
  j["aantal"] = k.Aantal;
  if (!k.Door.empty()) j["door"] = k.Door;
  if (!k.GemaaktOp.IsNul()) j["gemaakt_op"] = k.GemaaktOp.RFC3339();
  j["ontvangen"] = k.Ontvangen.RFC3339();
  j["stap"] = k.Stap;
  j["stand"] = k.Stand;
  if (!k.Melding.empty()) j["melding"] = k.Melding;
  // IsLeeg looks at the whole hand-over, not just its route, so a lone job number or socket is
  // still stored.
  if (!k.Verzonden.IsLeeg()) j["verzonden"] = NaarJson(k.Verzonden);
  if (!k.Gemeld.empty()) j["gemeld"] = k.Gemeld;
  if (!k.GemeldOp.IsNul()) j["gemeld_op"] = k.GemeldOp.RFC3339();
  if (k.Gesloten) j["gesloten"] = true;
  j["bijgewerkt"] = k.Bijgewerkt.RFC3339();
  return j;
}

kern::Uitkomst<Verzonden> LeesVerzonden(const Json& j) {
  Verzonden v;
  if (Fout f = leesVerzonden(j, v)) return kern::Mis(f);
  return v;
}

kern::Uitkomst<Klus> LeesKlus(const Json& j) {
  if (!j.is_object()) return kern::Mis(Fout::Nieuw("een opdracht is een object"));
  // Starts from the defaults, which is what makes leaving out empty fields harmless: an absent
  // "grootte" reads back as 0.
  Klus k;
  // Text fields must be JSON strings and whole numbers whole: 1.5, 1e3 and
  // numbers beyond 64 bits are refused rather than rounded or wrapped into
  // another job number.
  const Fout f = kern::VeldLezer(j)
                     .Veld("id", k.ID)
                     .Veld("koppeling", k.Koppeling)
                     .Veld("printer", k.Printer)
                     .Veld("document", k.Document)
                     .Veld("soort", k.Soort)
                     .Veld("formaat", k.Formaat)
                     .Veld("papier", k.Papier)
                     .Veld("grootte", k.Grootte)
                     .Veld("aantal", k.Aantal)
                     .Veld("door", k.Door)
                     .Tijd("gemaakt_op", k.GemaaktOp)
                     .Tijd("ontvangen", k.Ontvangen)
                     .Veld("stap", k.Stap)
                     .Veld("stand", k.Stand)
                     .Veld("melding", k.Melding)
                     .Veld("gemeld", k.Gemeld)
                     .Tijd("gemeld_op", k.GemeldOp)
                     .Veld("gesloten", k.Gesloten)
                     .Tijd("bijgewerkt", k.Bijgewerkt)
                     .Record("verzonden", k.Verzonden, leesVerzonden)
                     .Fout();
  if (f) return kern::Mis(f);
  return k;
}

kern::Uitkomst<std::string> Regel(const Klus& k) {
  // SchrijfJson replaces bytes that are not UTF-8 instead of throwing; the
  // guard is for anything else the encoder might still refuse.
  try {
    std::string regel = kern::SchrijfJson(NaarJson(k));
    // The only raw line feed in the line: one inside a text field is escaped by JSON, so a record
    // never spans two lines.
    regel.push_back('\n');
    return regel;
  } catch (const nlohmann::json::exception& e) {
    return kern::Mis(Fout::Nieuw(std::string("de opdracht kan niet als JSON: ") + e.what()));
  }
}

kern::Uitkomst<Klus> LeesRegel(std::string_view regel) {
  auto j = kern::LeesJson(regel);
  // Text that is not JSON stops here with the parser's error; valid JSON of the wrong shape, such
  // as [1], is refused by LeesKlus.
  if (!j) return kern::Mis(j.error());
  return LeesKlus(*j);
}

}  // namespace kavelo::wachtrij
