/*
 * Reduces a printer's reported reasons to one state or one message. Each reason is split into
 * keyword and severity, then the keyword is looked up as Dutch text. Stand and Hapert both walk
 * the list in order and stop at the first error that has a text, but Hapert ignores warnings and
 * lets unreachability count at any severity.
 */
#include "printers/stand.h"

#include <array>
#include <utility>

namespace kavelo::printers {

Reden splitsReden(std::string_view reden) {
  for (std::string_view ernst : {"error", "warning", "report"}) {
    // The size test keeps the index from wrapping below zero when the reason is just "error". One
    // suffix is cut at most: "x-warning-report" becomes "x-warning" with severity "report".
    if (reden.size() > ernst.size() && reden.ends_with(ernst) && reden[reden.size() - ernst.size() - 1] == '-')
      return {std::string(reden.substr(0, reden.size() - ernst.size() - 1)), std::string(ernst), true};
  }
  // The false flag lets tekstVan tell this assumed error from one the printer marked itself.
  return {std::string(reden), "error", false};
}

std::string redenTekst(std::string_view basis, std::string_view soort) {
  std::string_view media = soort == "bon" ? "Bonrol" : (soort == "label" || soort == "etiket") ? "Labels" : "Papier";
  if (basis == "media-low") return std::string(media) + " bijna op";
  if (basis == "media-empty" || basis == "media-needed") return std::string(media) + " op";

  using Paar = std::pair<std::string_view, std::string_view>;
  // Matching is exact and case-sensitive. The size must follow the number of entries: too small
  // does not compile, too large leaves empty pairs.
  static constexpr std::array<Paar, 19> kTeksten{{
      {"paused", "Gepauzeerd"},
      {"offline", "Niet bereikbaar"},
      {"timed-out", "Niet bereikbaar"},
      {"shutdown", "Staat uit"},
      {"door-open", "Klep open"},
      {"cover-open", "Klep open"},
      {"interlock-open", "Klep open"},
      {"media-jam", "Papier vast"},
      {"toner-low", "Toner bijna op"},
      {"toner-empty", "Toner op"},
      {"marker-supply-low", "Inkt bijna op"},
      {"marker-supply-empty", "Inkt op"},
      {"marker-waste-almost-full", "Afvalbak bijna vol"},
      {"marker-waste-full", "Afvalbak vol"},
      {"fuser-over-temp", "Te warm"},
      {"spool-area-full", "Wachtrij vol"},
      {"output-area-full", "Uitvoerbak vol"},
      {"input-tray-missing", "Papierlade ontbreekt"},
      {"cups-missing-filter", "Stuurprogramma ontbreekt"},
  }};
  for (auto [b, tekst] : kTeksten)
    if (basis == b) return std::string(tekst);
  return {};
}

namespace {

// The text a reason shows: its own, or for an unknown keyword marked as an
// error the general "Werkt nu niet".
std::string tekstVan(const Reden& r, std::string_view soort) {
  std::string t = redenTekst(r.basis, soort);
  if (t.empty() && r.achtervoegsel && r.ernst == "error") t = "Werkt nu niet";
  return t;
}

}  // namespace

Staat Stand(int toestand, bool neemtAan, std::span<const std::string> redenen, std::string_view soort) {
  if (toestand == 5) return {"fout", "Gepauzeerd op de Mac"};
  if (!neemtAan) return {"fout", "Neemt geen opdrachten aan"};
  std::string waarschuwing;
  for (const std::string& tekst : redenen) {
    Reden r = splitsReden(tekst);
    // Skipping "none" here matters for "none-error", which tekstVan would otherwise turn into
    // "Werkt nu niet".
    if (r.basis == "none" || r.ernst == "report") continue;
    std::string t = tekstVan(r, soort);
    // A reason without text must not take the place of a later warning that has one.
    if (t.empty()) continue;
    if (r.ernst == "error") return {"fout", t};
    if (waarschuwing.empty()) waarschuwing = t;
  }
  if (!waarschuwing.empty()) return {"let_op", waarschuwing};
  return {"klaar", ""};
}

std::string Hapert(std::span<const std::string> redenen, std::string_view soort) {
  for (const std::string& tekst : redenen) {
    Reden r = splitsReden(tekst);
    // Tested before the severity filter, so "offline-report" counts too. An earlier error with a
    // text has already returned by then.
    if (r.basis == "offline" || r.basis == "timed-out") return "Niet bereikbaar";
    if (r.ernst != "error" || r.basis == "none") continue;
    if (std::string t = tekstVan(r, soort); !t.empty()) return t;
  }
  return {};
}

}  // namespace kavelo::printers
