#include "motor/berichten.h"

namespace kavelo::motor {
namespace {

using kern::Json;

// A record is an object; null is the empty record.
kern::Fout moetObject(const Json& j) {
  if (j.is_object() || j.is_null()) return {};
  return kern::Fout::Nieuw("een object verwacht");
}

}  // namespace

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
  return kern::VeldLezer(j)
      .Veld("id", o.ID)
      .Veld("printer", o.Printer)
      .Veld("document", o.Document)
      .Veld("soort", o.Soort)
      .Veld("formaat", o.Formaat)
      .Veld("papier", o.Papier)
      .Veld("grootte", o.Grootte)
      .Veld("aantal", o.Aantal)
      .Tijd("gemaakt_op", o.GemaaktOp)
      .Veld("door", o.Door)
      .Fout();
}

kern::Fout VanJson(const Json& j, Computer& c) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("id", c.ID)
      .Veld("naam", c.Naam)
      .Fout();
}

kern::Fout VanJson(const Json& j, Winkel& w) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("naam", w.Naam)
      .Fout();
}

kern::Fout VanJson(const Json& j, Koppeling& k) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("sleutel", k.Sleutel)
      .Tijd("vervalt_op", k.VervaltOp)
      .Record("computer", k.Computer)
      .Record("winkel", k.Winkel)
      .Fout();
}

kern::Fout VanJson(const Json& j, NieuweSleutel& n) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("sleutel", n.Sleutel)
      .Tijd("vervalt_op", n.VervaltOp)
      .Tijd("oude_geldig_tot", n.OudeGeldigTot)
      .Fout();
}

kern::Fout VanJson(const Json& j, Apparaat& a) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("naam", a.Naam)
      .Veld("platform", a.Platform)
      .Veld("app_versie", a.AppVersie)
      .Fout();
}

kern::Fout VanJson(const Json& j, Printer& p) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("sleutel", p.Sleutel)
      .Veld("naam", p.Naam)
      .Veld("os_naam", p.OSNaam)
      .Veld("model", p.Model)
      .Veld("soort", p.Soort)
      .Veld("papier", p.Papier)
      .Veld("breedte_mm", p.BreedteMM)
      .Veld("hoogte_mm", p.HoogteMM)
      .Veld("dpi", p.DPI)
      .Veld("taal", p.Taal)
      .Veld("verbinding", p.Verbinding)
      .Veld("standaard", p.Standaard)
      .Veld("stand", p.Stand)
      .Veld("stand_tekst", p.StandTekst)
      .Veld("uitleg", p.Uitleg)
      .Fout();
}

kern::Fout VanJson(const Json& j, PrinterMelding& m) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("systeem", m.Systeem)
      .Veld("gepauzeerd", m.Gepauzeerd)
      .Lijst("printers", m.Printers)
      .Fout();
}

kern::Fout VanJson(const Json& j, PrinterInMorvan& p) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Veld("sleutel", p.Sleutel)
      .Veld("id", p.ID)
      .Veld("naam", p.Naam)
      .Fout();
}

kern::Fout VanJson(const Json& j, InMorvan& m) {
  if (kern::Fout f = moetObject(j); f || j.is_null()) return f;
  return kern::VeldLezer(j)
      .Lijst("printers", m.Printers)
      .Record("computer", m.Computer)
      .Record("winkel", m.Winkel)
      .Fout();
}

}  // namespace kavelo::motor
