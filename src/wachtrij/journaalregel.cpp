#include "wachtrij/intern/journaalregel.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "kern/json.h"

namespace kavelo::wachtrij::detail {
namespace {

using namespace std::string_view_literals;

// One pass over the line. Every method returns false on anything outside
// the written form; the line is then left to the general reader, which
// either reads it after all or refuses it.
class Lezer {
 public:
  explicit Lezer(std::string_view s) : s_(s) {}

  bool Klaar() const { return i_ == s_.size(); }

  bool Teken(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  // A key as Regel writes them: plain ASCII, no escapes.
  bool Sleutel(std::string_view& uit) {
    if (!Teken('"')) return false;
    const std::size_t begin = i_;
    while (i_ < s_.size() && gewoon(s_[i_])) ++i_;
    if (!Teken('"')) return false;
    uit = s_.substr(begin, i_ - 1 - begin);
    return true;
  }

  // A string: the escapes Regel writes, UTF-8 as the JSON reader accepts it.
  bool Tekst(std::string& uit) {
    if (!Teken('"')) return false;
    uit.clear();
    for (;;) {
      const std::size_t begin = i_;
      while (i_ < s_.size() && gewoon(s_[i_])) ++i_;
      uit.append(s_.substr(begin, i_ - begin));
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;  // a control character must be escaped
      if (c >= 0x80) {
        const std::size_t n = kern::Utf8Lengte(s_.substr(i_));
        if (n == 0) return false;
        uit.append(s_.substr(i_, n));
        i_ += n;
        continue;
      }
      // A backslash. \u (only control characters, in what Regel writes) is
      // left to the general reader.
      if (i_ + 1 >= s_.size()) return false;
      switch (s_[i_ + 1]) {
        case '"':
          uit.push_back('"');
          break;
        case '\\':
          uit.push_back('\\');
          break;
        case '/':
          uit.push_back('/');
          break;
        case 'b':
          uit.push_back('\b');
          break;
        case 'f':
          uit.push_back('\f');
          break;
        case 'n':
          uit.push_back('\n');
          break;
        case 'r':
          uit.push_back('\r');
          break;
        case 't':
          uit.push_back('\t');
          break;
        default:
          return false;
      }
      i_ += 2;
    }
  }

  // A whole number as JSON writes it, of at most 18 digits (so it fits).
  bool Getal(std::int64_t& uit) {
    const bool min = Teken('-');
    const std::size_t begin = i_;
    std::int64_t n = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      // Past 18 digits the line is refused below; stop adding before n overflows.
      if (i_ - begin < 18) n = n * 10 + (s_[i_] - '0');
      ++i_;
    }
    const std::size_t cijfers = i_ - begin;
    if (cijfers == 0 || cijfers > 18) return false;
    if (s_[begin] == '0' && cijfers > 1) return false;  // not JSON
    // A fraction or exponent is not a whole number here.
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
    uit = min ? -n : n;
    return true;
  }

  bool Waarheid(bool& uit) {
    if (s_.substr(i_, 4) == "true") {
      i_ += 4;
      uit = true;
      return true;
    }
    if (s_.substr(i_, 5) == "false") {
      i_ += 5;
      uit = false;
      return true;
    }
    return false;
  }

  bool Tijd(kern::Tijd& uit) {
    // A time as Regel writes it has nothing to unescape: it is read where
    // it stands, without a copy.
    std::string_view tekst;
    const std::size_t begin = i_;
    if (Teken('"')) {
      while (i_ < s_.size() && gewoon(s_[i_])) ++i_;
      if (i_ < s_.size() && s_[i_] == '"') {
        tekst = s_.substr(begin + 1, i_ - begin - 1);
        ++i_;
      } else {
        i_ = begin;
      }
    }
    if (i_ == begin) {
      if (!Tekst(tijd_)) return false;
      tekst = tijd_;
    }
    auto t = kern::Tijd::Ontleed(tekst);
    if (!t) return false;
    uit = *t;
    return true;
  }

  // The members of an object after its "{", up to and with its "}": each
  // key is read and handed to lid (key) -> bool, which reads the value.
  template <class Lid>
  bool Leden(Lid lid) {
    if (Teken('}')) return true;
    std::string_view sleutel;
    do {
      if (!Sleutel(sleutel) || !Teken(':') || !lid(sleutel)) return false;
    } while (Teken(','));
    return Teken('}');
  }

 private:
  // A byte that stands for itself in a JSON string.
  static bool gewoon(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string tijd_;
};

// Each key once: a key seen twice is left to the general reader.
class Gezien {
 public:
  bool Eerst(unsigned bit) {
    const std::uint32_t m = std::uint32_t{1} << bit;
    if (gezien_ & m) return false;
    gezien_ |= m;
    return true;
  }

 private:
  std::uint32_t gezien_ = 0;
};

bool leesVerzonden(Lezer& l, Verzonden& v) {
  if (!l.Teken('{')) return false;
  Gezien g;
  return l.Leden([&](std::string_view s) {
    if (s == "route"sv) return g.Eerst(0) && l.Tekst(v.Route);
    if (s == "job"sv) return g.Eerst(1) && l.Getal(v.Job);
    if (s == "wachtrij"sv) return g.Eerst(2) && l.Tekst(v.Wachtrij);
    if (s == "ipp"sv) return g.Eerst(3) && l.Tekst(v.IPP);
    if (s == "soort"sv) return g.Eerst(4) && l.Tekst(v.Soort);
    if (s == "socket"sv) return g.Eerst(5) && l.Tekst(v.Socket);
    if (s == "taal"sv) return g.Eerst(6) && l.Tekst(v.Taal);
    return false;
  });
}

// Every field back to its value in a fresh Klus; the texts keep their
// memory.
void wis(Klus& k) {
  k.ID = 0;
  k.Koppeling.clear();
  k.Printer.clear();
  k.Document.clear();
  k.Soort.clear();
  k.Formaat.clear();
  k.Papier.clear();
  k.Grootte = 0;
  k.Aantal = 0;
  k.Door.clear();
  k.GemaaktOp = {};
  k.Ontvangen = {};
  k.Stap.clear();
  k.Stand.clear();
  k.Melding.clear();
  k.Verzonden.Route.clear();
  k.Verzonden.Job = 0;
  k.Verzonden.Wachtrij.clear();
  k.Verzonden.IPP.clear();
  k.Verzonden.Soort.clear();
  k.Verzonden.Socket.clear();
  k.Verzonden.Taal.clear();
  k.Gemeld.clear();
  k.GemeldOp = {};
  k.Gesloten = false;
  k.Bijgewerkt = {};
}

}  // namespace

std::optional<Klus> LeesJournaalRegel(std::string_view regel) {
  Klus k;
  if (!LeesJournaalRegel(regel, k)) return std::nullopt;
  return k;
}

bool LeesJournaalRegel(std::string_view regel, Klus& k) {
  wis(k);
  Lezer l(regel);
  Gezien g;
  if (!l.Teken('{')) return false;
  const bool goed = l.Leden([&](std::string_view s) {
    // In the order Regel writes them, so the usual line tries few.
    if (s == "id"sv) return g.Eerst(0) && l.Getal(k.ID);
    if (s == "koppeling"sv) return g.Eerst(1) && l.Tekst(k.Koppeling);
    if (s == "printer"sv) return g.Eerst(2) && l.Tekst(k.Printer);
    if (s == "document"sv) return g.Eerst(3) && l.Tekst(k.Document);
    if (s == "soort"sv) return g.Eerst(4) && l.Tekst(k.Soort);
    if (s == "formaat"sv) return g.Eerst(5) && l.Tekst(k.Formaat);
    if (s == "papier"sv) return g.Eerst(6) && l.Tekst(k.Papier);
    if (s == "grootte"sv) return g.Eerst(7) && l.Getal(k.Grootte);
    if (s == "aantal"sv) return g.Eerst(8) && l.Getal(k.Aantal);
    if (s == "door"sv) return g.Eerst(9) && l.Tekst(k.Door);
    if (s == "gemaakt_op"sv) return g.Eerst(10) && l.Tijd(k.GemaaktOp);
    if (s == "ontvangen"sv) return g.Eerst(11) && l.Tijd(k.Ontvangen);
    if (s == "stap"sv) return g.Eerst(12) && l.Tekst(k.Stap);
    if (s == "stand"sv) return g.Eerst(13) && l.Tekst(k.Stand);
    if (s == "melding"sv) return g.Eerst(14) && l.Tekst(k.Melding);
    if (s == "verzonden"sv) return g.Eerst(15) && leesVerzonden(l, k.Verzonden);
    if (s == "gemeld"sv) return g.Eerst(16) && l.Tekst(k.Gemeld);
    if (s == "gemeld_op"sv) return g.Eerst(17) && l.Tijd(k.GemeldOp);
    if (s == "gesloten"sv) return g.Eerst(18) && l.Waarheid(k.Gesloten);
    if (s == "bijgewerkt"sv) return g.Eerst(19) && l.Tijd(k.Bijgewerkt);
    return false;  // a key this reader does not know
  });
  return goed && l.Klaar();
}

}  // namespace kavelo::wachtrij::detail
