// JSON with the key order kept as written (records whose key order is
// part of a file or wire format), and the helpers that records share.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kern/fout.h"
#include "kern/tijd.h"

namespace kavelo::kern {

using Json = nlohmann::ordered_json;

// Parses text; a syntax error becomes an error value, never an exception.
Uitkomst<Json> LeesJson(std::string_view tekst);

// Compact JSON text like Go's encoder: no spaces, and "<", ">", "&" and
// U+2028/U+2029 kept as they are (nlohmann never escapes them).
std::string SchrijfJson(const Json& j);

// Reads an optional field of an object; a field of the wrong type is an
// error with the key's name, a missing or null field leaves uit alone.
template <class T>
Fout VeldUit(const Json& obj, std::string_view sleutel, T& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  try {
    it->get_to(uit);
  } catch (const nlohmann::json::exception&) {
    return Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type");
  }
  return {};
}

// A time field in RFC 3339 text.
Fout TijdUit(const Json& obj, std::string_view sleutel, Tijd& uit);

}  // namespace kavelo::kern
