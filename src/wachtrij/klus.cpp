#include "wachtrij/klus.h"

#include <limits>

namespace kavelo::wachtrij {
namespace {

using kern::Fout;
using kern::Json;

Fout verkeerdType(std::string_view sleutel) {
  return Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
}

// Text fields must be JSON strings; a number is not silently turned into text.
Fout tekstUit(const Json& obj, std::string_view sleutel, std::string& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return verkeerdType(sleutel);
  uit = it->get<std::string>();
  return {};
}

// Whole numbers only: 1.5, 1e3 and numbers beyond 64 bits are refused
// rather than rounded or wrapped into another job number.
Fout getalUit(const Json& obj, std::string_view sleutel, std::int64_t& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return verkeerdType(sleutel);
    uit = static_cast<std::int64_t>(u);
    return {};
  }
  if (!it->is_number_integer()) return verkeerdType(sleutel);
  uit = it->get<std::int64_t>();
  return {};
}

Fout waarheidUit(const Json& obj, std::string_view sleutel, bool& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return verkeerdType(sleutel);
  uit = it->get<bool>();
  return {};
}

}  // namespace

std::string Klus::Sleutel() const {
  return Koppeling + "#" + std::to_string(ID);
}

Json NaarJson(const Verzonden& v) {
  Json j = Json::object();
  j["route"] = v.Route;
  if (v.Job != 0) j["job"] = v.Job;
  if (!v.Wachtrij.empty()) j["wachtrij"] = v.Wachtrij;
  if (!v.IPP.empty()) j["ipp"] = v.IPP;
  if (!v.Soort.empty()) j["soort"] = v.Soort;
  return j;
}

Json NaarJson(const Klus& k) {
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
  if (!k.Verzonden.IsLeeg()) j["verzonden"] = NaarJson(k.Verzonden);
  if (!k.Gemeld.empty()) j["gemeld"] = k.Gemeld;
  if (!k.GemeldOp.IsNul()) j["gemeld_op"] = k.GemeldOp.RFC3339();
  if (k.Gesloten) j["gesloten"] = true;
  j["bijgewerkt"] = k.Bijgewerkt.RFC3339();
  return j;
}

kern::Uitkomst<Verzonden> LeesVerzonden(const Json& j) {
  if (!j.is_object()) return kern::Mis(Fout::Nieuw("verzonden is geen object"));
  Verzonden v;
  for (Fout f : {tekstUit(j, "route", v.Route), getalUit(j, "job", v.Job), tekstUit(j, "wachtrij", v.Wachtrij),
                 tekstUit(j, "ipp", v.IPP), tekstUit(j, "soort", v.Soort)}) {
    if (f) return kern::Mis(f);
  }
  return v;
}

kern::Uitkomst<Klus> LeesKlus(const Json& j) {
  if (!j.is_object()) return kern::Mis(Fout::Nieuw("een opdracht is een object"));
  Klus k;
  for (Fout f : {
           getalUit(j, "id", k.ID),
           tekstUit(j, "koppeling", k.Koppeling),
           tekstUit(j, "printer", k.Printer),
           tekstUit(j, "document", k.Document),
           tekstUit(j, "soort", k.Soort),
           tekstUit(j, "formaat", k.Formaat),
           tekstUit(j, "papier", k.Papier),
           getalUit(j, "grootte", k.Grootte),
           getalUit(j, "aantal", k.Aantal),
           tekstUit(j, "door", k.Door),
           kern::TijdUit(j, "gemaakt_op", k.GemaaktOp),
           kern::TijdUit(j, "ontvangen", k.Ontvangen),
           tekstUit(j, "stap", k.Stap),
           tekstUit(j, "stand", k.Stand),
           tekstUit(j, "melding", k.Melding),
           tekstUit(j, "gemeld", k.Gemeld),
           kern::TijdUit(j, "gemeld_op", k.GemeldOp),
           waarheidUit(j, "gesloten", k.Gesloten),
           kern::TijdUit(j, "bijgewerkt", k.Bijgewerkt),
       }) {
    if (f) return kern::Mis(f);
  }
  if (auto it = j.find("verzonden"); it != j.end() && !it->is_null()) {
    auto v = LeesVerzonden(*it);
    if (!v) return kern::Mis(Fout::Wikkel("veld verzonden", v.error()));
    k.Verzonden = std::move(*v);
  }
  return k;
}

kern::Uitkomst<std::string> Regel(const Klus& k) {
  // SchrijfJson replaces bytes that are not UTF-8 instead of throwing; the
  // guard is for anything else the encoder might still refuse.
  try {
    std::string regel = kern::SchrijfJson(NaarJson(k));
    regel.push_back('\n');
    return regel;
  } catch (const nlohmann::json::exception& e) {
    return kern::Mis(Fout::Nieuw(std::string("de opdracht kan niet als JSON: ") + e.what()));
  }
}

kern::Uitkomst<Klus> LeesRegel(std::string_view regel) {
  auto j = kern::LeesJson(regel);
  if (!j) return kern::Mis(j.error());
  return LeesKlus(*j);
}

}  // namespace kavelo::wachtrij
