// Messages as values: building requests and reading attributes.
#include <cups/ipp.h>

#include <fmt/format.h>

#include "ipp/ipp.h"

namespace kavelo::ipp {

namespace {

// Returns a view into s, so s must outlive it. Without the early return a text of white space
// alone would make substr throw. For "  goed zo \n" b is 2 and the last kept index 8, so 8 - 2 + 1
// = 7 characters remain.
std::string_view bijgesneden(std::string_view s) {
  constexpr std::string_view kWit = " \t\n\v\f\r";
  const std::size_t b = s.find_first_not_of(kWit);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWit) - b + 1);
}

Attribuut tekstAttribuut(Tag soort, std::string naam, std::string waarde) {
  Waarde w;
  w.Soort = soort;
  w.Tekst = std::move(waarde);
  return Attribuut{std::move(naam), {std::move(w)}};
}

}  // namespace

std::string Waarde::AlsTekst() const {
  switch (Soort) {
    case Tag::Geheel:
    case Tag::Opsomming:
      return std::to_string(Getal);
    case Tag::Waarheid:
      return Getal ? "true" : "false";
    case Tag::Bereik:
      return fmt::format("{}-{}", Getal, Getal2);
    case Tag::Resolutie:
      // Unit 4 is dots per centimetre; other values are shown as dpi.
      return fmt::format("{}x{}{}", Getal, Getal2, Eenheid == 4 ? "dpcm" : "dpi");
    case Tag::Datum: {
      if (Tekst.size() != 11) return Tekst;
      // Through unsigned char, or bytes from 0x80 up would be negative where char is signed. Year
      // bytes 0x07 0xEA give 7 * 256 + 234 = 2026. Byte 7, the tenths of a second, is left out
      // below.
      const auto b = [&](std::size_t i) { return static_cast<unsigned char>(Tekst[i]); };
      return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", b(0) * 256 + b(1), b(2), b(3), b(4), b(5),
                         b(6), Tekst[8] == '-' ? '-' : '+', b(9), b(10));
    }
    case Tag::Verzameling: {
      std::string uit = "{";
      for (const Attribuut& a : Leden) {
        // Longer than the opening brace means a member is already there, so a space goes in
        // between. Nested collections recurse through AlsTekst.
        if (uit.size() > 1) uit += ' ';
        uit += a.Naam + "=";
        for (std::size_t i = 0; i < a.Waarden.size(); ++i) {
          if (i > 0) uit += ',';
          uit += a.Waarden[i].AlsTekst();
        }
      }
      return uit + "}";
    }
    case Tag::GeenSteun:
      return "unsupported";
    case Tag::Onbekend:
      return "unknown";
    case Tag::GeenWaarde:
      return "no-value";
    default:
      return Tekst;
  }
}

// Looks at the last group only, so the order of calls shapes the message: Printer, Job, Printer
// gives three groups. Two adjacent groups of the same tag must be pushed onto Groepen directly.
void Bericht::Voeg(Tag groep, Attribuut a) {
  if (Groepen.empty() || Groepen.back().Tag != groep) Groepen.push_back(Groep{groep, {}});
  Groepen.back().Attributen.push_back(std::move(a));
}

const Attributen& Bericht::Eerste(Tag groep) const {
  // A shared empty list, so that a caller can search the result without checking whether the group
  // exists.
  static const Attributen kLeeg;
  for (const Groep& g : Groepen) {
    if (g.Tag == groep) return g.Attributen;
  }
  return kLeeg;
}

std::vector<const Attributen*> Bericht::Alle(Tag groep) const {
  // Pointers into this message, not copies: they must not outlive it.
  std::vector<const Attributen*> uit;
  for (const Groep& g : Groepen) {
    if (g.Tag == groep) uit.push_back(&g.Attributen);
  }
  return uit;
}

Attribuut Uri(std::string naam, std::string waarde) {
  return tekstAttribuut(Tag::Adres, std::move(naam), std::move(waarde));
}
Attribuut Naam(std::string naam, std::string waarde) {
  return tekstAttribuut(Tag::Naam, std::move(naam), std::move(waarde));
}
Attribuut Trefwoord(std::string naam, std::string waarde) {
  return tekstAttribuut(Tag::Trefwoord, std::move(naam), std::move(waarde));
}
Attribuut Mime(std::string naam, std::string waarde) {
  return tekstAttribuut(Tag::Mime, std::move(naam), std::move(waarde));
}

Attribuut Trefwoorden(std::string naam, std::vector<std::string> waarden) {
  Attribuut a{std::move(naam), {}};
  for (std::string& w : waarden) {
    Waarde v;
    v.Soort = Tag::Trefwoord;
    v.Tekst = std::move(w);
    a.Waarden.push_back(std::move(v));
  }
  return a;
}

Attribuut Geheel(std::string naam, std::int32_t waarde) {
  Waarde v;
  v.Soort = Tag::Geheel;
  v.Getal = waarde;
  return Attribuut{std::move(naam), {std::move(v)}};
}

const Attribuut* Zoek(const Attributen& attributen, std::string_view naam) {
  for (const Attribuut& a : attributen) {
    // With duplicate names the first one counts, and so for Tekst, Teksten and Getal, which search
    // through here.
    if (a.Naam == naam) return &a;
  }
  return nullptr;
}

std::string Tekst(const Attributen& attributen, std::string_view naam) {
  const Attribuut* a = Zoek(attributen, naam);
  // Absent, without values and blank text come out alike as ""; a caller that must tell them apart
  // uses Zoek.
  if (!a || a->Waarden.empty()) return "";
  return std::string(bijgesneden(a->Waarden.front().AlsTekst()));
}

std::vector<std::string> Teksten(const Attributen& attributen, std::string_view naam) {
  std::vector<std::string> uit;
  if (const Attribuut* a = Zoek(attributen, naam)) {
    // Not trimmed, unlike Tekst.
    for (const Waarde& w : a->Waarden) uit.push_back(w.AlsTekst());
  }
  return uit;
}

std::optional<std::int32_t> Getal(const Attributen& attributen, std::string_view naam) {
  const Attribuut* a = Zoek(attributen, naam);
  if (!a || a->Waarden.empty()) return std::nullopt;
  const Waarde& w = a->Waarden.front();
  // Other kinds use the same field for something else, such as the lower bound of a range or a
  // boolean's 0 or 1, so the kind is checked first.
  if (w.Soort != Tag::Geheel && w.Soort != Tag::Opsomming) return std::nullopt;
  return w.Getal;
}

Bericht Verzoek(std::uint16_t operatie) {
  Bericht b;
  b.Versie = 2;
  b.Onderversie = 0;
  b.Code = operatie;
  b.ID = 1;
  // IPP wants charset and language as the first two operation attributes, in this order. Further
  // operation attributes added with Voeg right after this land in the same group.
  b.Voeg(Tag::Operatie, tekstAttribuut(Tag::Tekenset, "attributes-charset", "utf-8"));
  b.Voeg(Tag::Operatie, tekstAttribuut(Tag::Taal, "attributes-natural-language", "nl"));
  return b;
}

std::string StatusNaam(std::uint16_t status) {
  // libcups names every registered code and writes "0x%04x" for the rest.
  return ippErrorString(static_cast<ipp_status_t>(status));
}

std::string Fout::Tekst() const {
  std::string naam = StatusNaam(Status);
  return Bericht.empty() ? naam : naam + ": " + Bericht;
}

}  // namespace kavelo::ipp
