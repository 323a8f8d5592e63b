#include "kern/json.h"

namespace kavelo::kern {

Uitkomst<Json> LeesJson(std::string_view tekst) {
  Json j = Json::parse(tekst.begin(), tekst.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Mis(Fout::Nieuw("ongeldige JSON"));
  return j;
}

std::string SchrijfJson(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

Fout TijdUit(const Json& obj, std::string_view sleutel, Tijd& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
  auto t = Tijd::Ontleed(it->get_ref<const std::string&>());
  if (!t) return Fout::Wikkel("veld " + std::string(sleutel), t.error());
  uit = *t;
  return {};
}

}  // namespace kavelo::kern
