/*
 * Parses command-line words into variables that the caller registered beforehand. Each
 * registration stores the default in its variable and keeps a setter that converts text and
 * reports whether it was valid; Ontleed finds the option by name and calls that setter. Errors go
 * through faal, which prints the message and then the usage, while a request for help prints the
 * usage only. A failed parse does not undo options that were already set.
 */
#include "kern/vlaggen.h"

#include <charconv>
#include <optional>
#include <iostream>

#include "kern/aanhalen.h"

namespace kavelo::kern {

// One shared object, so callers can recognise a help request with Is instead of comparing text.
const Fout& FoutHulp() {
  static const Fout f = Fout::Nieuw("flag: help requested");
  return f;
}

namespace {

bool leesSchakelaar(const std::string& s, bool& uit) {
  // The comma stores the value and then returns true for "understood"; the second line therefore
  // also returns true while storing false.
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return uit = true, true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return uit = false, true;
  return false;
}

template <class T>
bool leesGetal(const std::string& s, T& uit) {
  T v{};
  const char* eind = s.data() + s.size();
  // from_chars takes no leading plus, so it is skipped here. The whole word must be used up: "3x"
  // fails, as does a number out of range, and the variable keeps its value.
  auto [p, ec] = std::from_chars(s.data() + (!s.empty() && s[0] == '+'), eind, v);
  if (ec != std::errc() || p != eind || s.empty()) return false;
  uit = v;
  return true;
}

std::string kommaTekst(double d) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, p) : std::to_string(d);
}

}  // namespace

Vlaggen::Vlaggen(std::string naam) : naam_(std::move(naam)), uit_(&std::cerr) {}

// Registering a name again replaces the earlier option.
void Vlaggen::voegToe(std::string naam, Optie o) { opties_[std::move(naam)] = std::move(o); }

void Vlaggen::Tekst(std::string naam, std::string* doel, std::string standaard, std::string uitleg) {
  *doel = standaard;
  // The default is moved away here, so it had to be copied to the variable first.
  voegToe(std::move(naam), {"string", std::move(uitleg), std::move(standaard), [doel](const std::string& w) {
                              *doel = w;
                              return true;
                            }});
}

void Vlaggen::Schakelaar(std::string naam, bool* doel, bool standaard, std::string uitleg) {
  *doel = standaard;
  voegToe(std::move(naam), {"bool", std::move(uitleg), standaard ? "true" : "false",
                            [doel](const std::string& w) { return leesSchakelaar(w, *doel); }});
}

void Vlaggen::Getal(std::string naam, int* doel, int standaard, std::string uitleg) {
  *doel = standaard;
  voegToe(std::move(naam), {"int", std::move(uitleg), std::to_string(standaard),
                            [doel](const std::string& w) { return leesGetal(w, *doel); }});
}

void Vlaggen::Kommagetal(std::string naam, double* doel, double standaard, std::string uitleg) {
  *doel = standaard;
  voegToe(std::move(naam), {"float", std::move(uitleg), kommaTekst(standaard),
                            [doel](const std::string& w) { return leesGetal(w, *doel); }});
}

bool Vlaggen::Gezet(const std::string& naam) const {
  auto it = opties_.find(naam);
  return it != opties_.end() && it->second.gezet;
}

void Vlaggen::ToonStandaarden() const {
  for (const auto& [naam, o] : opties_) {
    std::string regel = "  -" + naam;
    if (o.soort != "bool") regel += " " + (o.soort == "float" ? std::string("float") : o.soort == "int" ? "int" : "string");
    regel += "\n    \t" + o.uitleg;
    // Zero-like defaults are left out of the list. A float default of zero is caught too, since
    // kommaTekst writes it as "0".
    const bool nulwaarde = o.standaard.empty() || o.standaard == "false" || o.standaard == "0";
    if (!nulwaarde) regel += " (default " + (o.soort == "string" ? Aanhalen(o.standaard) : o.standaard) + ")";
    *uit_ << regel << "\n";
  }
}

void Vlaggen::gebruik() {
  if (gebruik_) {
    gebruik_();
    return;
  }
  *uit_ << "Usage of " << naam_ << ":\n";
  ToonStandaarden();
}

Fout Vlaggen::faal(Fout f) {
  *uit_ << f.Tekst() << "\n";
  gebruik();
  return f;
}

Fout Vlaggen::Ontleed(const std::vector<std::string>& woorden) {
  // Filled again only at the very end, so after an error or a help request Rest() is empty.
  rest_.clear();
  std::size_t i = 0;
  for (; i < woorden.size(); ++i) {
    const std::string& w = woorden[i];
    // A lone "-" is an ordinary word and ends the options; unlike "--" it stays in the rest.
    if (w.size() < 2 || w[0] != '-') break;
    std::size_t streepjes = 1;
    if (w[1] == '-') {
      streepjes = 2;
      if (w.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string naam = w.substr(streepjes);
    if (naam.empty() || naam[0] == '-' || naam[0] == '=') return faal(Fout::Nieuw("bad flag syntax: " + w));
    std::optional<std::string> waarde;
    // Splits at the first "=" only: "-map=/a=b" gives the name map and the value /a=b.
    if (auto is = naam.find('='); is != std::string::npos) {
      waarde = naam.substr(is + 1);
      naam.resize(is);
    }
    auto it = opties_.find(naam);
    if (it == opties_.end()) {
      // Reached only when the name is not registered, so a program can define its own -h.
      if (naam == "help" || naam == "h") {
        gebruik();
        return FoutHulp();
      }
      return faal(Fout::Nieuw("flag provided but not defined: -" + naam));
    }
    Optie& o = it->second;
    if (o.soort == "bool") {
      if (!o.zet(waarde.value_or("true"))) {
        // The value is present here: without one the setter got "true", which it accepts.
        return faal(Fout::Nieuw("invalid boolean value " + Aanhalen(*waarde) + " for -" + naam + ": parse error"));
      }
    } else {
      if (!waarde) {
        if (i + 1 >= woorden.size()) return faal(Fout::Nieuw("flag needs an argument: -" + naam));
        // Takes the next word whatever it looks like, so "-dpi -5" works, and moves i past it.
        waarde = woorden[++i];
      }
      if (!o.zet(*waarde)) {
        return faal(Fout::Nieuw("invalid value " + Aanhalen(*waarde) + " for flag -" + naam + ": parse error"));
      }
    }
    // Set only after the value was accepted, so Gezet tells a given default from an untouched one.
    o.gezet = true;
  }
  rest_.assign(woorden.begin() + static_cast<std::ptrdiff_t>(i), woorden.end());
  return {};
}

}  // namespace kavelo::kern
