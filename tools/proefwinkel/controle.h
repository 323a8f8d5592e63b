// The checks a strict shop makes on what the kavelo sends: the headers every
// request carries, and the fields of the JSON bodies. Each problem is noted
// under the name of the header or the path of the field ("apparaat.naam",
// "printers[2].dpi"), and the shop refuses the request with all of them in
// the error's "velden".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "kern/json.h"

namespace kavelo::proefwinkel {

using Velden = std::map<std::string, std::string>;

// What a request must carry besides the kavelo headers.
struct KopEisen {
  bool sleutel = true;   // "Authorization: Bearer <key>" (else: none at all)
  bool accept = true;    // "Accept: application/json"
  bool lichaam = false;  // a JSON body with its content type (else: no body)
};

// Checks "X-Kavelo-Versie", "X-Kavelo-Platform", the "User-Agent" made from
// them, "Accept", "Content-Type" and the body's presence; problems go to v.
void ControleerKoppen(const httplib::Request& q, const KopEisen& eisen, Velden& v);

// Number of Unicode characters of UTF-8 text.
std::size_t Tekens(std::string_view utf8);

// Field checks on a parsed body. Every getter notes a missing field or one
// of the wrong type and returns nothing then.
class JsonControle {
 public:
  explicit JsonControle(Velden& v) : v_(v) {}

  // The object itself must be an object with only these keys.
  bool Object(const kern::Json& j, const std::string& pad, std::initializer_list<std::string_view> sleutels);
  const kern::Json* Kind(const kern::Json& obj, const std::string& pad, std::string_view sleutel);
  std::optional<std::string> Tekst(const kern::Json& obj, const std::string& pad, std::string_view sleutel,
                                   bool nietLeeg = false);
  std::optional<std::int64_t> Geheel(const kern::Json& obj, const std::string& pad, std::string_view sleutel,
                                     std::int64_t min = 0);
  std::optional<bool> Waarheid(const kern::Json& obj, const std::string& pad, std::string_view sleutel);
  void Noteer(const std::string& pad, std::string probleem);

 private:
  static std::string Pad(const std::string& pad, std::string_view sleutel);
  Velden& v_;
};

}  // namespace kavelo::proefwinkel
