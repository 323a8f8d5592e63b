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

const Json* VeldLezer::zoek(std::string_view sleutel) const {
  if (fout_) return nullptr;
  auto it = obj_.find(sleutel);
  if (it == obj_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json* VeldLezer::nodig(std::string_view sleutel) {
  const Json* v = zoek(sleutel);
  if (!v && !fout_) fout_ = kern::Fout::Nieuw("veld " + std::string(sleutel) + " ontbreekt");
  return v;
}

void VeldLezer::buitenGrenzen(std::string_view sleutel) {
  fout_ = kern::Fout::Nieuw("veld " + std::string(sleutel) + " buiten de grenzen");
}

void VeldLezer::ongeldig(std::string_view sleutel) {
  fout_ = kern::Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
}

void VeldLezer::gewikkeld(std::string_view sleutel, const kern::Fout& oorzaak) {
  fout_ = kern::Fout::Wikkel("veld " + std::string(sleutel), oorzaak);
}

VeldLezer& VeldLezer::Tijd(std::string_view sleutel, kern::Tijd& uit) {
  const Json* v = zoek(sleutel);
  if (!v) return *this;
  if (!v->is_string()) {
    ongeldig(sleutel);
    return *this;
  }
  auto t = kern::Tijd::Ontleed(v->get_ref<const std::string&>());
  if (!t) {
    gewikkeld(sleutel, t.error());
    return *this;
  }
  uit = *t;
  return *this;
}

}  // namespace kavelo::kern
