#include "motor/berichten.h"

#include <limits>

namespace kavelo::motor {
namespace {

using kern::Json;

kern::Fout typeFout(std::string_view sleutel) {
  return kern::Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
}

// The value under sleutel, or nullptr when it is missing or null.
const Json* veld(const Json& j, std::string_view sleutel) {
  auto it = j.find(sleutel);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

kern::Fout lees(const Json& j, std::string_view sleutel, std::string& uit) {
  const Json* v = veld(j, sleutel);
  if (!v) return {};
  if (!v->is_string()) return typeFout(sleutel);
  uit = v->get<std::string>();
  return {};
}

kern::Fout lees(const Json& j, std::string_view sleutel, bool& uit) {
  const Json* v = veld(j, sleutel);
  if (!v) return {};
  if (!v->is_boolean()) return typeFout(sleutel);
  uit = v->get<bool>();
  return {};
}

// Whole numbers only, and only when they fit: 1.5 or 2^70 is a broken
// answer, not a number to round.
template <class Geheel>
kern::Fout leesGeheel(const Json& j, std::string_view sleutel, Geheel& uit) {
  const Json* v = veld(j, sleutel);
  if (!v) return {};
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Geheel>::max())) return typeFout(sleutel);
    uit = static_cast<Geheel>(n);
    return {};
  }
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n < std::numeric_limits<Geheel>::min() || n > std::numeric_limits<Geheel>::max()) return typeFout(sleutel);
    uit = static_cast<Geheel>(n);
    return {};
  }
  return typeFout(sleutel);
}

kern::Fout lees(const Json& j, std::string_view sleutel, std::int64_t& uit) {
  return leesGeheel(j, sleutel, uit);
}
kern::Fout lees(const Json& j, std::string_view sleutel, int& uit) {
  return leesGeheel(j, sleutel, uit);
}
kern::Fout lees(const Json& j, std::string_view sleutel, kern::Tijd& uit) {
  return kern::TijdUit(j, sleutel, uit);
}

template <class Record>
kern::Fout leesRecord(const Json& j, std::string_view sleutel, Record& uit) {
  const Json* v = veld(j, sleutel);
  if (!v) return {};
  if (kern::Fout f = VanJson(*v, uit)) return kern::Fout::Wikkel("veld " + std::string(sleutel), f);
  return {};
}

template <class Record>
kern::Fout leesLijst(const Json& j, std::string_view sleutel, std::vector<Record>& uit) {
  const Json* v = veld(j, sleutel);
  if (!v) return {};
  if (!v->is_array()) return typeFout(sleutel);
  std::vector<Record> lijst;
  lijst.reserve(v->size());
  for (const Json& e : *v) {
    Record r;
    if (kern::Fout f = VanJson(e, r)) return kern::Fout::Wikkel("veld " + std::string(sleutel), f);
    lijst.push_back(std::move(r));
  }
  uit = std::move(lijst);
  return {};
}

// Runs the readers in order and stops at the first error.
template <class... F>
kern::Fout eerste(F&&... lezers) {
  kern::Fout f;
  ((f ? void() : void(f = lezers())), ...);
  return f;
}

// A record is an object; null is the empty record.
kern::Fout moetObject(const Json& j) {
  if (j.is_object() || j.is_null()) return {};
  return kern::Fout::Nieuw("een object verwacht");
}

}  // namespace

kern::Fout LeesVeld(const Json& j, std::string_view sleutel, std::int64_t& uit) {
  return lees(j, sleutel, uit);
}
kern::Fout LeesVeld(const Json& j, std::string_view sleutel, std::string& uit) {
  return lees(j, sleutel, uit);
}

Json NaarJson(const Opdracht& o) {
  return Json{{"id", o.ID},           {"printer", o.Printer}, {"document", o.Document},
              {"soort", o.Soort},     {"formaat", o.Formaat}, {"papier", o.Papier},
              {"grootte", o.Grootte}, {"aantal", o.Aantal},   {"gemaakt_op", o.GemaaktOp.RFC3339()},
              {"door", o.Door}};
}

Json NaarJson(const Computer& c) {
  return Json{{"id", c.ID}, {"naam", c.Naam}};
}

Json NaarJson(const Winkel& w) {
  return Json{{"naam", w.Naam}};
}

Json NaarJson(const Koppeling& k) {
  return Json{{"sleutel", k.Sleutel},
              {"vervalt_op", k.VervaltOp.RFC3339()},
              {"computer", NaarJson(k.Computer)},
              {"winkel", NaarJson(k.Winkel)}};
}

Json NaarJson(const NieuweSleutel& n) {
  return Json{
      {"sleutel", n.Sleutel}, {"vervalt_op", n.VervaltOp.RFC3339()}, {"oude_geldig_tot", n.OudeGeldigTot.RFC3339()}};
}

Json NaarJson(const Apparaat& a) {
  return Json{{"naam", a.Naam}, {"platform", a.Platform}, {"app_versie", a.AppVersie}};
}

Json NaarJson(const Printer& p) {
  return Json{{"sleutel", p.Sleutel},
              {"naam", p.Naam},
              {"os_naam", p.OSNaam},
              {"model", p.Model},
              {"soort", p.Soort},
              {"papier", p.Papier},
              {"breedte_mm", p.BreedteMM},
              {"hoogte_mm", p.HoogteMM},
              {"dpi", p.DPI},
              {"taal", p.Taal},
              {"verbinding", p.Verbinding},
              {"standaard", p.Standaard},
              {"stand", p.Stand},
              {"stand_tekst", p.StandTekst},
              {"uitleg", p.Uitleg}};
}

Json NaarJson(const PrinterMelding& m) {
  Json printers = Json::array();
  for (const Printer& p : m.Printers) printers.push_back(NaarJson(p));
  return Json{{"systeem", m.Systeem}, {"gepauzeerd", m.Gepauzeerd}, {"printers", std::move(printers)}};
}

Json NaarJson(const PrinterInMorvan& p) {
  return Json{{"sleutel", p.Sleutel}, {"id", p.ID}, {"naam", p.Naam}};
}

Json NaarJson(const InMorvan& m) {
  Json printers = Json::array();
  for (const PrinterInMorvan& p : m.Printers) printers.push_back(NaarJson(p));
  return Json{{"printers", std::move(printers)}, {"computer", NaarJson(m.Computer)}, {"winkel", NaarJson(m.Winkel)}};
}

kern::Fout VanJson(const Json& j, Opdracht& o) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "id", o.ID); }, [&] { return lees(j, "printer", o.Printer); },
                [&] { return lees(j, "document", o.Document); }, [&] { return lees(j, "soort", o.Soort); },
                [&] { return lees(j, "formaat", o.Formaat); }, [&] { return lees(j, "papier", o.Papier); },
                [&] { return lees(j, "grootte", o.Grootte); }, [&] { return lees(j, "aantal", o.Aantal); },
                [&] { return lees(j, "gemaakt_op", o.GemaaktOp); }, [&] { return lees(j, "door", o.Door); });
}

kern::Fout VanJson(const Json& j, Computer& c) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "id", c.ID); }, [&] { return lees(j, "naam", c.Naam); });
}

kern::Fout VanJson(const Json& j, Winkel& w) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return lees(j, "naam", w.Naam);
}

kern::Fout VanJson(const Json& j, Koppeling& k) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "sleutel", k.Sleutel); }, [&] { return lees(j, "vervalt_op", k.VervaltOp); },
                [&] { return leesRecord(j, "computer", k.Computer); },
                [&] { return leesRecord(j, "winkel", k.Winkel); });
}

kern::Fout VanJson(const Json& j, NieuweSleutel& n) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "sleutel", n.Sleutel); }, [&] { return lees(j, "vervalt_op", n.VervaltOp); },
                [&] { return lees(j, "oude_geldig_tot", n.OudeGeldigTot); });
}

kern::Fout VanJson(const Json& j, Apparaat& a) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "naam", a.Naam); }, [&] { return lees(j, "platform", a.Platform); },
                [&] { return lees(j, "app_versie", a.AppVersie); });
}

kern::Fout VanJson(const Json& j, Printer& p) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "sleutel", p.Sleutel); }, [&] { return lees(j, "naam", p.Naam); },
                [&] { return lees(j, "os_naam", p.OSNaam); }, [&] { return lees(j, "model", p.Model); },
                [&] { return lees(j, "soort", p.Soort); }, [&] { return lees(j, "papier", p.Papier); },
                [&] { return lees(j, "breedte_mm", p.BreedteMM); }, [&] { return lees(j, "hoogte_mm", p.HoogteMM); },
                [&] { return lees(j, "dpi", p.DPI); }, [&] { return lees(j, "taal", p.Taal); },
                [&] { return lees(j, "verbinding", p.Verbinding); }, [&] { return lees(j, "standaard", p.Standaard); },
                [&] { return lees(j, "stand", p.Stand); }, [&] { return lees(j, "stand_tekst", p.StandTekst); },
                [&] { return lees(j, "uitleg", p.Uitleg); });
}

kern::Fout VanJson(const Json& j, PrinterMelding& m) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "systeem", m.Systeem); }, [&] { return lees(j, "gepauzeerd", m.Gepauzeerd); },
                [&] { return leesLijst(j, "printers", m.Printers); });
}

kern::Fout VanJson(const Json& j, PrinterInMorvan& p) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return lees(j, "sleutel", p.Sleutel); }, [&] { return lees(j, "id", p.ID); },
                [&] { return lees(j, "naam", p.Naam); });
}

kern::Fout VanJson(const Json& j, InMorvan& m) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return eerste([&] { return leesLijst(j, "printers", m.Printers); },
                [&] { return leesRecord(j, "computer", m.Computer); },
                [&] { return leesRecord(j, "winkel", m.Winkel); });
}

}  // namespace kavelo::motor
