#include "instelling/instelling.h"

#include "kern/bestand.h"

namespace kavelo::instelling {
namespace {
// A settings file is a few kilobytes; anything far larger is not ours.
constexpr std::size_t kMaxGrootte = 16u << 20;
}  // namespace

kern::Uitkomst<Instellingen> Map::Laad() const {
  const std::string pad = Bestand(kInstellingenBestand);
  // Read at every start: a FIFO or a device in its place must end the start
  // with an error, not hold it.
  auto tekst = kern::LeesGewoonBestand(pad, kMaxGrootte);
  if (!tekst) {
    if (tekst.error().Is(kern::FoutBestaatNiet())) return Instellingen{};
    return kern::Mis(tekst.error());
  }
  auto j = kern::LeesJson(*tekst);
  Instellingen inst;
  kern::Fout f = j ? VanJson(*j, inst) : j.error();
  if (f) return kern::Mis(kern::Fout::Wikkel(pad + " klopt niet", f));
  inst.zetOm();
  return inst;
}

kern::Fout Map::Bewaar(const Instellingen& inst) const {
  return SchrijfVeilig(Bestand(kInstellingenBestand),
                       NaarJson(inst).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
}

}  // namespace kavelo::instelling
