// versie.json, read into its record.
#include "bijwerken/bijwerken.h"

namespace kavelo::bijwerken {
namespace {

// An archive entry; the version file without one leaves it empty.
kern::Fout leesBestand(const kern::Json& j, std::optional<Bestand>& uit) {
  if (!j.is_object()) return kern::Fout::Nieuw("een object verwacht");
  // Read into a local record and moved out only when the reader reports no error, so a failed read
  // leaves uit as it was.
  Bestand b;
  if (kern::Fout f = kern::VeldLezer(j)
                         .Veld("bestand", b.Naam)
                         .Veld("sha256", b.SHA256)
                         .Veld("grootte", b.Grootte)
                         .Fout()) {
    return f;
  }
  uit = std::move(b);
  return {};
}

}  // namespace

kern::Fout VanJson(const kern::Json& j, Versiebestand& v) {
  if (!j.is_object()) return kern::Fout::Nieuw("versie.json is geen object");
  // The reader calls are chained and yield one Fout at the end, empty on success. The archive
  // records are read through leesBestand, which demands an object.
  return kern::VeldLezer(j)
      .Veld("versie", v.Versie)
      .Tijd("uitgebracht", v.Uitgebracht)
      .Record("mac", v.Mac, leesBestand)
      .Record("windows", v.Windows, leesBestand)
      .Record("linux", v.Linux, leesBestand)
      .Fout();
}

kern::Uitkomst<Versiebestand> LeesVersiebestand(std::string_view tekst) {
  auto j = kern::LeesJson(tekst);
  if (!j) return kern::Mis(j.error());
  Versiebestand v;
  // On an error the partly read record is dropped, so a caller gets a record only when the whole
  // read succeeded.
  if (kern::Fout f = VanJson(*j, v)) return kern::Mis(f);
  return v;
}

}  // namespace kavelo::bijwerken
