// The greeting of embedded mode: the first and only line on standard
// output, which tells the host program where the window server listens.
#include <nlohmann/json.hpp>

#include "app/kavelo/achtergrond.h"
#include "instelling/instellingen.h"
#include "scherm/scherm.h"
#include "versie/versie.h"

namespace kavelo::app {

kern::Fout meldPlek(std::ostream& uit, int poort, const std::string& teken, bool draaitAl) {
  // The keys are in alphabetical order, as a host program may expect.
  nlohmann::ordered_json j;
  j["draait_al"] = draaitAl;
  j["poort"] = poort;
  j["teken"] = teken;
  j["versie"] = std::string(versie::kVersie);
  uit << j.dump() << '\n';
  uit.flush();
  if (!uit) return kern::Fout::Nieuw("write /dev/stdout: de begroeting schrijven lukt niet");
  return {};
}

kern::Fout meldBestaande(const instelling::Map& map, std::ostream& uit) {
  auto teken = scherm::LeesTeken(map);
  if (!teken) return teken.error();
  auto inst = map.Laad();
  if (!inst) return inst.error();
  if (inst->Poort == 0) return kern::Fout::Nieuw("de kavelo die al draait heeft nog geen venster");
  return meldPlek(uit, inst->Poort, *teken, true);
}

}  // namespace kavelo::app
