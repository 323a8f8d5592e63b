/*
 * Checks the headers and JSON bodies of requests and collects every problem in a map the caller
 * owns, instead of stopping at the first one. The header check and the body checks can share that
 * map: both use "lichaam" for the body as a whole. For a body, call Object first and go on to the
 * getters only when it returns true, passing the same path so that nested problems get their full
 * name. An absent result from a getter means the problem has already been noted, so the caller
 * need not add one.
 */
#include "proefwinkel/controle.h"

#include <cctype>

namespace kavelo::proefwinkel {

namespace {

// Lower-case letters and digits only, not empty: "linux", "amd64".
bool Woord(std::string_view s) {
  // The loop alone would accept empty text, and "linux/" or "/amd64" would then pass as a
  // platform.
  if (s.empty()) return false;
  for (char c : s) {
    // islower and isdigit are undefined for negative values, which a plain char can hold for bytes
    // from 0x80 up.
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))) return false;
  }
  return true;
}

// A version without spaces or control characters: "1.6.0".
bool Versie(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    // Brackets and slashes are refused because they separate the parts of the User-Agent in which
    // the version is repeated. The cast keeps UTF-8 bytes above the space; as negative chars they
    // would be refused.
    if (static_cast<unsigned char>(c) <= ' ' || c == '(' || c == ')' || c == '/') return false;
  }
  return true;
}

const char* Soort(const kern::Json& j) {
  if (j.is_string()) return "tekst";
  if (j.is_boolean()) return "waar/onwaar";
  if (j.is_number()) return "getal";
  if (j.is_array()) return "lijst";
  if (j.is_object()) return "object";
  return "null";
}

}  // namespace

void ControleerKoppen(const httplib::Request& q, const KopEisen& eisen, Velden& v) {
  // Returns nothing both for an absent header and for a repeated one, but has already noted the
  // repeated one. Callers therefore note "ontbreekt" with try_emplace, which leaves that earlier
  // note standing; plain assignment would overwrite it.
  auto kop = [&](const char* naam) -> std::optional<std::string> {
    if (!q.has_header(naam)) return std::nullopt;
    if (q.get_header_value_count(naam) > 1) {
      v[naam] = "staat er meer dan eens";
      return std::nullopt;
    }
    return q.get_header_value(naam);
  };

  auto versie = kop("X-Kavelo-Versie");
  if (!versie) {
    v.try_emplace("X-Kavelo-Versie", "ontbreekt");
  } else if (!Versie(*versie)) {
    v["X-Kavelo-Versie"] = "is geen versie";
  }

  auto platform = kop("X-Kavelo-Platform");
  std::string os, cpu;
  // The npos test must come first, since p + 1 would wrap round to 0. A second slash fails too:
  // "linux/amd64/v2" leaves "amd64/v2", which Woord refuses.
  if (!platform) {
    v.try_emplace("X-Kavelo-Platform", "ontbreekt");
  } else if (auto p = platform->find('/');
             p == std::string::npos || !Woord(platform->substr(0, p)) || !Woord(platform->substr(p + 1))) {
    v["X-Kavelo-Platform"] = "moet systeem/processor zijn, zoals linux/amd64";
  } else {
    // Both parts are non-empty here, so a filled os tells the agent check below that the platform
    // was right.
    os = platform->substr(0, p);
    cpu = platform->substr(p + 1);
  }

  auto agent = kop("User-Agent");
  if (!agent) {
    v.try_emplace("User-Agent", "ontbreekt");
  } else if (versie && !os.empty()) {
    // Version 1.6.0 on linux/amd64 must give exactly "Morvan-Kavelo/1.6.0 (linux; amd64)".
    std::string verwacht = "Morvan-Kavelo/" + *versie + " (" + os + "; " + cpu + ")";
    if (*agent != verwacht) v["User-Agent"] = "moet " + verwacht + " zijn";
  } else if (agent->rfind("Morvan-Kavelo/", 0) != 0) {
    // Without a version or a valid platform there is nothing to compare the rest with, so only the
    // prefix is tested.
    v["User-Agent"] = "moet met Morvan-Kavelo/ beginnen";
  }

  // When a key is allowed, this call matters only for noting a repeated header. When none is
  // allowed, has_header also catches the repeated one, for which kop returns nothing.
  auto sleutel = kop("Authorization");
  if (!eisen.sleutel && (sleutel || q.has_header("Authorization"))) v["Authorization"] = "hoort hier niet";
  // A missing or unknown key is a 401, decided by the key check.

  if (eisen.accept) {
    auto accept = kop("Accept");
    if (!accept) {
      v.try_emplace("Accept", "ontbreekt");
    } else if (*accept != "application/json") {
      v["Accept"] = "moet application/json zijn";
    }
  }

  if (eisen.lichaam) {
    auto soort = kop("Content-Type");
    if (!soort) {
      v.try_emplace("Content-Type", "ontbreekt");
    } else if (*soort != "application/json; charset=utf-8") {
      v["Content-Type"] = "moet application/json; charset=utf-8 zijn";
    }
    if (q.body.empty()) v["lichaam"] = "ontbreekt";
  } else if (!q.body.empty()) {
    v["lichaam"] = "hoort leeg te zijn";
  }
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so "é", C3 A9, counts once. It does
// not check that the text is valid UTF-8.
std::size_t Tekens(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string JsonControle::Pad(const std::string& pad, std::string_view sleutel) {
  if (pad.empty()) return std::string(sleutel);
  return pad + "." + std::string(sleutel);
}

// The first problem of a path stays; later ones for the same path are dropped.
void JsonControle::Noteer(const std::string& pad, std::string probleem) {
  v_.try_emplace(pad, std::move(probleem));
}

// False means only that j is no object. Unknown keys are noted but still give true, so the getters
// can add their own problems; missing keys are left to them.
bool JsonControle::Object(const kern::Json& j, const std::string& pad,
                          std::initializer_list<std::string_view> sleutels) {
  if (!j.is_object()) {
    Noteer(pad.empty() ? "lichaam" : pad, std::string("moet een object zijn, geen ") + Soort(j));
    return false;
  }
  for (const auto& [sleutel, waarde] : j.items()) {
    bool bekend = false;
    for (auto s : sleutels) bekend = bekend || s == sleutel;
    if (!bekend) Noteer(Pad(pad, sleutel), "onbekend veld");
  }
  return true;
}

// The pointer refers into obj and holds only while obj lives unchanged. A JSON null counts as
// present, so the typed getters report it as a wrong type.
const kern::Json* JsonControle::Kind(const kern::Json& obj, const std::string& pad, std::string_view sleutel) {
  auto it = obj.find(sleutel);
  if (it == obj.end()) {
    Noteer(Pad(pad, sleutel), "ontbreekt");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> JsonControle::Tekst(const kern::Json& obj, const std::string& pad, std::string_view sleutel,
                                               bool nietLeeg) {
  const kern::Json* k = Kind(obj, pad, sleutel);
  if (!k) return std::nullopt;
  if (!k->is_string()) {
    Noteer(Pad(pad, sleutel), std::string("moet tekst zijn, geen ") + Soort(*k));
    return std::nullopt;
  }
  const auto& s = k->get_ref<const std::string&>();
  if (nietLeeg && s.empty()) {
    Noteer(Pad(pad, sleutel), "is leeg");
    return std::nullopt;
  }
  return s;
}

std::optional<std::int64_t> JsonControle::Geheel(const kern::Json& obj, const std::string& pad,
                                                 std::string_view sleutel, std::int64_t min) {
  const kern::Json* k = Kind(obj, pad, sleutel);
  if (!k) return std::nullopt;
  if (!k->is_number_integer()) {
    Noteer(Pad(pad, sleutel), std::string("moet een geheel getal zijn, geen ") + Soort(*k));
    return std::nullopt;
  }
  std::int64_t n = 0;
  // The JSON library keeps non-negative parsed integers as unsigned. Converted directly,
  // 9223372036854775808 would turn negative and be reported as too small instead of too large.
  if (k->is_number_unsigned()) {
    auto u = k->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) {
      Noteer(Pad(pad, sleutel), "is te groot");
      return std::nullopt;
    }
    n = static_cast<std::int64_t>(u);
  } else {
    n = k->get<std::int64_t>();
  }
  if (n < min) {
    Noteer(Pad(pad, sleutel), "is kleiner dan " + std::to_string(min));
    return std::nullopt;
  }
  return n;
}

std::optional<bool> JsonControle::Waarheid(const kern::Json& obj, const std::string& pad, std::string_view sleutel) {
  const kern::Json* k = Kind(obj, pad, sleutel);
  if (!k) return std::nullopt;
  if (!k->is_boolean()) {
    Noteer(Pad(pad, sleutel), std::string("moet waar/onwaar zijn, geen ") + Soort(*k));
    return std::nullopt;
  }
  return k->get<bool>();
}

}  // namespace kavelo::proefwinkel
