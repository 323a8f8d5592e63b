// versie.json, read into its record.
#include "bijwerken/bijwerken.h"

namespace kavelo::bijwerken {
namespace {

kern::Fout leesBestand(const kern::Json& obj, std::string_view sleutel, std::optional<Bestand>& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_object()) return kern::Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
  Bestand b;
  if (kern::Fout f = kern::VeldUit(*it, "bestand", b.Naam)) return f;
  if (kern::Fout f = kern::VeldUit(*it, "sha256", b.SHA256)) return f;
  if (kern::Fout f = kern::VeldUit(*it, "grootte", b.Grootte)) return f;
  uit = std::move(b);
  return {};
}

}  // namespace

kern::Fout VanJson(const kern::Json& j, Versiebestand& v) {
  if (!j.is_object()) return kern::Fout::Nieuw("versie.json is geen object");
  if (kern::Fout f = kern::VeldUit(j, "versie", v.Versie)) return f;
  if (kern::Fout f = kern::TijdUit(j, "uitgebracht", v.Uitgebracht)) return f;
  if (kern::Fout f = leesBestand(j, "mac", v.Mac)) return f;
  if (kern::Fout f = leesBestand(j, "windows", v.Windows)) return f;
  if (kern::Fout f = leesBestand(j, "linux", v.Linux)) return f;
  return {};
}

kern::Uitkomst<Versiebestand> LeesVersiebestand(std::string_view tekst) {
  auto j = kern::LeesJson(tekst);
  if (!j) return kern::Mis(j.error());
  Versiebestand v;
  if (kern::Fout f = VanJson(*j, v)) return kern::Mis(f);
  return v;
}

}  // namespace kavelo::bijwerken
