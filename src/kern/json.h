// JSON with the key order kept as written (records whose key order is
// part of a file or wire format), and the helpers that records share.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kern/fout.h"
#include "kern/tijd.h"

namespace kavelo::kern {

using Json = nlohmann::ordered_json;

// Parses text; a syntax error becomes an error value, never an exception.
Uitkomst<Json> LeesJson(std::string_view tekst);

// Compact JSON text (no spaces); bytes that are not UTF-8 become U+FFFD
// instead of failing.
std::string SchrijfJson(const Json& j);

// Reads an optional field of an object; a field of the wrong type is an
// error with the key's name, a missing or null field leaves uit alone.
// Whole numbers must be whole and fit the field's type.
template <class T>
Fout VeldUit(const Json& obj, std::string_view sleutel, T& uit) {
  auto it = obj.find(sleutel);
  if (it == obj.end() || it->is_null()) return {};
  const auto ongeldig = [&] { return Fout::Nieuw("veld " + std::string(sleutel) + " heeft een ongeldig type"); };
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (it->is_number_unsigned()) {
      const auto v = it->template get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return ongeldig();
      uit = static_cast<T>(v);
    } else if (it->is_number_integer()) {
      const auto v = it->template get<std::int64_t>();
      if (std::cmp_less(v, std::numeric_limits<T>::min()) || std::cmp_greater(v, std::numeric_limits<T>::max()))
        return ongeldig();
      uit = static_cast<T>(v);
    } else {
      return ongeldig();
    }
    return {};
  } else {
    try {
      it->get_to(uit);
    } catch (const nlohmann::json::exception&) {
      return ongeldig();
    }
    return {};
  }
}

// A time field in RFC 3339 text.
Fout TijdUit(const Json& obj, std::string_view sleutel, Tijd& uit);

}  // namespace kavelo::kern
