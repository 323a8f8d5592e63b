#include "kern/json.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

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

namespace {

// Writes JSON text exactly as the library's dump(-1) does (its strings by
// SchrijfJsonTekst), several times faster (the library decodes and writes
// a string byte by byte, and a snapshot of a busy day is half a megabyte of
// text): for the values a record has. A float, a binary value, or a
// string that is not valid UTF-8 (which the library writes with U+FFFD in
// its own way) makes it give up, and the caller lets the library write it
// all.
class Schrijver {
 public:
  explicit Schrijver(std::string& uit) : uit_(uit) {}

  bool Waarde(const Json& j) {
    switch (j.type()) {
      case Json::value_t::null:
        uit_ += "null";
        return true;
      case Json::value_t::boolean:
        uit_ += j.get_ref<const Json::boolean_t&>() ? "true" : "false";
        return true;
      case Json::value_t::number_integer:
        getal(j.get_ref<const Json::number_integer_t&>());
        return true;
      case Json::value_t::number_unsigned:
        getal(j.get_ref<const Json::number_unsigned_t&>());
        return true;
      case Json::value_t::string:
        return tekst(j.get_ref<const Json::string_t&>());
      case Json::value_t::array: {
        uit_ += '[';
        bool eerste = true;
        for (const Json& e : j.get_ref<const Json::array_t&>()) {
          if (!eerste) uit_ += ',';
          eerste = false;
          if (!Waarde(e)) return false;
        }
        uit_ += ']';
        return true;
      }
      case Json::value_t::object: {
        uit_ += '{';
        bool eerste = true;
        for (const auto& [sleutel, waarde] : j.get_ref<const Json::object_t&>()) {
          if (!eerste) uit_ += ',';
          eerste = false;
          if (!tekst(sleutel)) return false;
          uit_ += ':';
          if (!Waarde(waarde)) return false;
        }
        uit_ += '}';
        return true;
      }
      default:  // floats, binary values, discarded
        return false;
    }
  }

 private:
  template <class G>
  void getal(G g) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, g);
    uit_.append(b, r.ptr);
  }

  bool tekst(std::string_view s) { return SchrijfJsonTekst(uit_, s); }

  std::string& uit_;
};

}  // namespace

bool SchrijfJsonTekst(std::string& uit, std::string_view s) {
  const auto gewoon = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b != '"' && b != '\\' && b < 0x80;
  };
  // The usual text stands for itself as a whole: quoted and copied in one
  // go. (The size handed to the callback is not used: this library passes
  // the capacity there once the text has grown.)
  std::size_t j = 0;
  while (j < s.size() && gewoon(s[j])) ++j;
  if (j == s.size()) {
    const std::size_t oud = uit.size(), n = oud + s.size() + 2;
    uit.resize_and_overwrite(n, [&](char* p, std::size_t) {
      p[oud] = '"';
      std::copy(s.begin(), s.end(), p + oud + 1);
      p[n - 1] = '"';
      return n;
    });
    return true;
  }
  uit += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of bytes that stand for themselves (the first one found above).
    j = std::max(i, j);
    while (j < s.size() && gewoon(s[j])) ++j;
    uit.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = Utf8Lengte(s.substr(i));
      if (n == 0) return false;
      uit.append(s.data() + i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        uit += "\\\"";
        break;
      case '\\':
        uit += "\\\\";
        break;
      case '\b':
        uit += "\\b";
        break;
      case '\t':
        uit += "\\t";
        break;
      case '\n':
        uit += "\\n";
        break;
      case '\f':
        uit += "\\f";
        break;
      case '\r':
        uit += "\\r";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        uit.append(u, sizeof u);
      }
    }
    ++i;
  }
  uit += '"';
  return true;
}

std::string SchrijfJson(const Json& j) {
  std::string uit;
  if (Schrijver(uit).Waarde(j)) return uit;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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

std::size_t Utf8Lengte(std::string_view t) {
  if (t.empty()) return 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const auto vervolg = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < t.size() && b(k) >= lo && b(k) <= hi;
  };
  const unsigned char c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return vervolg(1) ? 2 : 0;
  if (c == 0xE0) return vervolg(1, 0xA0) && vervolg(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return vervolg(1) && vervolg(2) ? 3 : 0;
  if (c == 0xED) return vervolg(1, 0x80, 0x9F) && vervolg(2) ? 3 : 0;
  if (c == 0xF0) return vervolg(1, 0x90) && vervolg(2) && vervolg(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return vervolg(1) && vervolg(2) && vervolg(3) ? 4 : 0;
  if (c == 0xF4) return vervolg(1, 0x80, 0x8F) && vervolg(2) && vervolg(3) ? 4 : 0;
  return 0;
}

}  // namespace kavelo::kern
