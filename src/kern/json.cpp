#include "kern/json.h"

namespace kavelo::kern {

Uitkomst<Json> LeesJson(std::string_view tekst) {
  try {
    return Json::parse(tekst.begin(), tekst.end());
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view w = e.what();
    if (auto p = w.find("] "); !w.empty() && w[0] == '[' && p != std::string_view::npos) w.remove_prefix(p + 2);
    return Mis(Fout::Nieuw(std::string(w)));
  }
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
