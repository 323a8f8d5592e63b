/*
 * Turns media names, page names and side lengths into sizes, printer kinds and texts for the user.
 * mediaMaat reads the sides in millimetres, soortVanMaat derives the kind from them, and
 * papierTekst words both with sides rounded by heleMM. puntenNaarMedia works the other way and
 * writes a name that mediaMaat can read. Input that does not fit gives zero, an empty string or ok
 * false instead of an error.
 */
#include "printers/papier.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "printers/tekst.h"

namespace kavelo::printers {
namespace {

using Paar = std::pair<std::string_view, std::string_view>;

constexpr std::array<Paar, 5> kPaginas{{
    {"A4", "iso_a4_210x297mm"},
    {"A3", "iso_a3_297x420mm"},
    {"A5", "iso_a5_148x210mm"},
    {"Letter", "na_letter_8.5x11in"},
    {"Legal", "na_legal_8.5x14in"},
}};

constexpr std::array<Paar, 5> kPapiernamen{{
    {"iso_a4", "A4"},
    {"iso_a3", "A3"},
    {"iso_a5", "A5"},
    {"na_letter", "Letter"},
    {"na_legal", "Legal"},
}};

constexpr std::string_view kKeer = "\u00d7";  // the multiplication sign between sides

// A decimal number as the patterns below let through; 0 when it does not
// parse (it always does for their digits).
double getal(std::string_view s) {
  double d = 0;
  auto [eind, fout] = std::from_chars(s.data(), s.data() + s.size(), d);
  // A number too large for a double also ends here as 0, which makes mediaMaat report the size as
  // not ok.
  if (fout != std::errc() || eind != s.data() + s.size()) return 0;
  return d;
}

}  // namespace

Mediamaat mediaMaat(std::string_view media) {
  // The underscore in front and the end anchor pick the real size: in "na_index-4x6_4x6in" the
  // first 4x6 is skipped.
  static const RE2 patroon(R"(_(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)(mm|in)$)");
  std::string b, h, eenheid;
  if (!RE2::PartialMatch(media, patroon, &b, &h, &eenheid)) return {};
  double factor = eenheid == "in" ? 25.4 : 1.0;
  Mediamaat m{getal(b) * factor, getal(h) * factor, false};
  m.ok = m.breedte > 0 && m.hoogte > 0;
  return m;
}

std::string soortVanMaat(double breedte, double hoogte) {
  // Sorting the sides makes the kind independent of orientation.
  double kort = std::min(breedte, hoogte), lang = std::max(breedte, hoogte);
  if (kort >= 140) return "a4";
  if (kort >= 95) return "label";
  // Only sides under 95 get here, so length separates a roll from a small label: 80 x 3276 is
  // "bon", 80 x 150 is "etiket".
  if (kort >= 54 && lang >= 200) return "bon";
  return "etiket";
}

int heleMM(double mm) {
  // Sizes come from bounded patterns, but keep the conversion defined for
  // any double.
  if (!std::isfinite(mm)) return 0;
  double r = std::round(mm);
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  if (r >= 1e9) return 1'000'000'000;
  if (r <= -1e9) return -1'000'000'000;
  return static_cast<int>(r);
}

std::string papierTekst(std::string_view soort, std::string_view media, std::span<const std::string> ondersteund,
                        double breedte, double hoogte) {
  int b = heleMM(breedte), h = heleMM(hoogte);
  // A roll is named by its shorter side, whichever way it is given: 3000 by 57.5 gives 58 mm.
  if (soort == "bon") return fmt::format("Bonrol {} mm", std::min(b, h));
  if (soort == "label") return fmt::format("Labels {} {} {} mm", b, kKeer, h);
  if (soort == "a4") {
    std::string tekst = fmt::format("{} {} {} mm", b, kKeer, h);
    for (auto [voorvoegsel, naam] : kPapiernamen) {
      // The underscore must follow directly, so "iso_a4-extra_..." keeps its measurements instead
      // of being called A4.
      if (media.starts_with(voorvoegsel) && media.substr(voorvoegsel.size()).starts_with('_')) {
        tekst = naam;
        break;
      }
    }
    if (tekst != "A3" &&
        std::ranges::any_of(ondersteund, [](const std::string& m) { return m.starts_with("iso_a3_"); }))
      tekst += " en A3";
    return tekst;
  }
  return fmt::format("Etiketten {} {} {} mm", b, kKeer, h);
}

std::string papierOnbekend(std::string_view soort) {
  if (soort == "a4") return "Papier, maat nog onbekend";
  if (soort == "bon") return "Bonrol, breedte nog onbekend";
  if (soort == "label") return "Labels, maat nog onbekend";
  if (soort == "etiket") return "Etiketten, maat nog onbekend";
  return "Nog onbekend";
}

std::string puntenNaarMedia(std::string_view w, std::string_view h) {
  // A point is 1/72 inch: 288 points are 288 * 25.4 / 72 = 101.6 mm.
  return fmt::format("custom_w{}h{}_{:.1f}x{:.1f}mm", w, h, getal(w) * 25.4 / 72, getal(h) * 25.4 / 72);
}

std::string mediaVanPagina(std::string_view pagina) {
  for (auto [naam, media] : kPaginas)
    if (pagina == naam) return std::string(media);
  return {};
}

int dpiUit(std::string_view tekst) {
  static const RE2 patroon(R"(^(\d+)(x\d+)?dpi$)");
  std::string eerste;
  if (!RE2::PartialMatch(tekst, patroon, &eerste)) return 0;
  // Only the first number counts, so "300x600dpi" gives 300; a negative result becomes 0.
  return std::max(geheelGetal(eerste), 0);
}

}  // namespace kavelo::printers
