// JSON with the key order kept as written (records whose key order is
// part of a file or wire format), and the helpers that records share.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// Appends s to uit as a JSON string, quotes and escapes exactly as
// SchrijfJson writes a string that is valid UTF-8: for a writer of a
// record's text that does without the tree. False when s is not valid
// UTF-8 (uit then ends in part of it): only the library replaces such
// bytes, so the caller lets SchrijfJson write the whole value instead.
bool SchrijfJsonTekst(std::string& uit, std::string_view s);

// The length of the UTF-8 sequence at the start of t when it is a whole,
// valid one, as the JSON reader and writer take it (no overlong forms, no
// surrogates, at most U+10FFFF); 0 when it is not, or when t is empty.
std::size_t Utf8Lengte(std::string_view t);

// Reads the fields of a record, each in turn, and keeps the first error;
// once there is an error the rest of the chain reads nothing:
//
//   return kern::VeldLezer(j)
//       .Veld("naam", p.Naam)           // string, bool, whole number, list
//       .Nodig("x", p.X, {-10, 10})     // must be there; whole numbers
//                                       // may be bounded
//       .Tijd("vervalt_op", p.VervaltOp)
//       .Record("computer", p.Computer) // the field's VanJson (or a
//                                       // reader passed in)
//       .Lijst("printers", p.Printers)  // a list, of records or of values
//       .Fout();
//
// The rules, the same for every field:
// - a missing or null field leaves its target alone; for Nodig it is
//   "veld <naam> ontbreekt";
// - a field of the wrong type is "veld <naam> heeft een ongeldig type", and
//   the target keeps its value;
// - whole numbers must be whole (1.5 and 1e3 are not) and fit the target's
//   type; bool and string fields take only JSON booleans and strings;
// - a list must be a JSON array; a list of values follows the rules above
//   for each element (a bad element is the same error for the list), a list
//   of records stops at the first record that does not read, with the error
//   "veld <naam>: <the record's error>"; the target is replaced only when
//   the whole list reads;
// - a whole number given bounds must lie within them (both included),
//   else "veld <naam> buiten de grenzen" and the target keeps its value;
// - a record's error is "veld <naam>: <the record's error>"; it is read
//   into its target, so fields it does not have stay as they were;
// - a time is RFC 3339 text; one that does not parse is
//   "veld <naam>: <the parser's error>".
// A value that is not an object has no fields: each record checks that
// itself, with its own words. The lezer refers to obj, so obj must outlive
// it.
class VeldLezer;

namespace detail {

template <class T>
struct IsLijst : std::false_type {};
template <class T, class A>
struct IsLijst<std::vector<T, A>> : std::true_type {};

// A type with its own VanJson(const Json&, T&) -> Fout (found by ADL).
template <class T>
concept IsRecord = requires(const Json& j, T& r) {
  { VanJson(j, r) } -> std::same_as<Fout>;
};

// One value by the rules above; false when it has the wrong type.
template <class T>
bool LeesWaarde(const Json& v, T& uit) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return false;
    uit = v.get<bool>();
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    if (v.is_number_unsigned()) {
      const auto n = v.get<std::uint64_t>();
      if (std::cmp_greater(n, std::numeric_limits<T>::max())) return false;
      uit = static_cast<T>(n);
      return true;
    }
    if (v.is_number_integer()) {
      const auto n = v.get<std::int64_t>();
      if (std::cmp_less(n, std::numeric_limits<T>::min()) || std::cmp_greater(n, std::numeric_limits<T>::max()))
        return false;
      uit = static_cast<T>(n);
      return true;
    }
    return false;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return false;
    uit = v.get_ref<const std::string&>();
    return true;
  } else if constexpr (IsLijst<T>::value) {
    if (!v.is_array()) return false;
    T lijst;
    lijst.reserve(v.size());
    for (const Json& e : v) {
      typename T::value_type x{};
      if (!LeesWaarde(e, x)) return false;
      lijst.push_back(std::move(x));
    }
    uit = std::move(lijst);
    return true;
  } else {
    // Any other type the JSON library reads itself.
    try {
      v.get_to(uit);
    } catch (const nlohmann::json::exception&) {
      return false;
    }
    return true;
  }
}

}  // namespace detail

// The smallest and the largest whole number a field may hold.
template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
struct Grenzen {
  T Min;
  T Max;
};

class VeldLezer {
 public:
  explicit VeldLezer(const Json& obj) : obj_(obj) {}

  // A value field: string, bool, whole number, a list (as Lijst), or any
  // other type the JSON library reads itself (a map of strings).
  template <class T>
  VeldLezer& Veld(std::string_view sleutel, T& uit) {
    if constexpr (detail::IsLijst<T>::value) {
      return Lijst(sleutel, uit);
    } else {
      if (const Json* v = zoek(sleutel)) waarde(sleutel, *v, uit);
      return *this;
    }
  }
  // A whole number within grenzen.
  template <class T>
  VeldLezer& Veld(std::string_view sleutel, T& uit, Grenzen<T> grenzen) {
    if (const Json* v = zoek(sleutel)) waarde(sleutel, *v, uit, grenzen);
    return *this;
  }

  // A value field that must be there and not be null.
  template <class T>
  VeldLezer& Nodig(std::string_view sleutel, T& uit) {
    if (const Json* v = nodig(sleutel)) waarde(sleutel, *v, uit);
    return *this;
  }
  template <class T>
  VeldLezer& Nodig(std::string_view sleutel, T& uit, Grenzen<T> grenzen) {
    if (const Json* v = nodig(sleutel)) waarde(sleutel, *v, uit, grenzen);
    return *this;
  }

  // A time field in RFC 3339 text.
  VeldLezer& Tijd(std::string_view sleutel, kern::Tijd& uit);

  // A nested record, read with its VanJson.
  template <class R>
  VeldLezer& Record(std::string_view sleutel, R& uit) {
    static_assert(detail::IsRecord<R>, "a record field needs VanJson(const Json&, R&)");
    return Record(sleutel, uit, [](const Json& j, R& r) { return VanJson(j, r); });
  }
  // A nested record read by lees (const Json&, R&) -> Fout: for a record
  // whose reading belongs to the package that stores it, not to its type's.
  template <class R, class Lees>
    requires std::is_invocable_r_v<kern::Fout, Lees&, const Json&, R&>
  VeldLezer& Record(std::string_view sleutel, R& uit, Lees&& lees) {
    if (const Json* v = zoek(sleutel)) {
      if (kern::Fout f = lees(*v, uit)) gewikkeld(sleutel, f);
    }
    return *this;
  }

  // A list of records (each with its VanJson) or of values.
  template <class T, class A>
  VeldLezer& Lijst(std::string_view sleutel, std::vector<T, A>& uit) {
    if constexpr (!detail::IsRecord<T>) {
      if (const Json* v = zoek(sleutel); v && !detail::LeesWaarde(*v, uit)) ongeldig(sleutel);
    } else if (const Json* v = zoek(sleutel)) {
      if (!v->is_array()) {
        ongeldig(sleutel);
        return *this;
      }
      std::vector<T, A> lijst;
      lijst.reserve(v->size());
      for (const Json& e : *v) {
        T r{};
        if (kern::Fout f = VanJson(e, r)) {
          gewikkeld(sleutel, f);
          return *this;
        }
        lijst.push_back(std::move(r));
      }
      uit = std::move(lijst);
    }
    return *this;
  }

  // The first error, or no error.
  [[nodiscard]] const kern::Fout& Fout() const { return fout_; }

 private:
  // The field to read: nullptr when it is missing or null, or when an
  // earlier field already failed.
  const Json* zoek(std::string_view sleutel) const;
  // The same, but a missing or null field is an error.
  const Json* nodig(std::string_view sleutel);

  template <class T>
  void waarde(std::string_view sleutel, const Json& v, T& uit) {
    if (!detail::LeesWaarde(v, uit)) ongeldig(sleutel);
  }
  template <class T>
  void waarde(std::string_view sleutel, const Json& v, T& uit, Grenzen<T> grenzen) {
    T n{};
    if (!detail::LeesWaarde(v, n)) {
      ongeldig(sleutel);
    } else if (n < grenzen.Min || n > grenzen.Max) {
      buitenGrenzen(sleutel);
    } else {
      uit = n;
    }
  }

  void ongeldig(std::string_view sleutel);
  void buitenGrenzen(std::string_view sleutel);
  void gewikkeld(std::string_view sleutel, const kern::Fout& oorzaak);

  const Json& obj_;
  kern::Fout fout_;
};

}  // namespace kavelo::kern
