/*
 * Works out from free text, such as a queue name, description or driver name, what kind of printer
 * it is and which language it takes. Text is first brought to one letter case, and herken then
 * also turns underscores into spaces and tries an ordered table of patterns, where the first match
 * wins. Only when no row matches is the text checked for office printers. The patterns are
 * compiled once, on first use, and shared by all threads; the other functions are plain text tests
 * that keep no state.
 */
#include "printers/herken.h"

#include <array>

#include <re2/re2.h>

#include "printers/tekst.h"

namespace kavelo::printers {
namespace {

// One row of the table. The language may be empty when the kind is known but no language is, as in
// the last row.
struct Regel {
  const char* patroon;
  const char* soort;
  const char* taal;
};

// Tried in this order: the EPL row must come before the general Zebra row.
constexpr std::array<Regel, 7> kRegels{{
    {R"(\b(zebra|zdesigner)\b.*\bepl2?\b|\bepl2?\b.*\b(zebra|zdesigner)\b)", "label", "epl"},
    {R"(\b(zebra|zdesigner)\b)", "label", "zpl"},
    {R"(\btsc\b|\btspl)", "label", "tspl"},
    {R"(\bdatamax\b|\bdpl\b)", "label", "dpl"},
    {R"(\btm-[a-z]*\d|\breceipt\b|\bbonprinter\b|\besc/?pos\b|\bstar (tsp|mc|sp)\d*|\bbixolon\b|\bcitizen ct-)", "bon",
     "escpos"},
    {R"(\bql-\d|\bpt-p\d)", "etiket", "brother"},
    {R"(\bdymo\b|\blabelwriter\b)", "etiket", ""},
}};

constexpr const char* kKantoor =
    R"(laserjet|officejet|deskjet|\benvy\b|\bmfc-|\bdcp-|\bhl-|\bet-\d|\bxp-\d|\bwf-\d|ecotank|workforce|pixma|)"
    R"(imageclass|i-sensys|kyocera|ecosys|ricoh|xerox|lexmark|samsung|\boki\b|bizhub|konica|\bsharp\b|canon|epson|)"
    R"(brother|\bhp\b)";

// The patterns compiled once; RE2 objects are safe to share between threads.
struct Patronen {
  std::array<RE2, kRegels.size()> regels;
  RE2 kantoor;
};

// RE2 objects can't be copied, so the array is built in place by expanding the indexes, one
// pattern for each row. A new row needs only the array size in kRegels changed.
template <std::size_t... I>
std::array<RE2, sizeof...(I)> maakRegels(std::index_sequence<I...>) {
  return {RE2(kRegels[I].patroon)...};
}

const Patronen& patronen() {
  // A local static is set up exactly once, even when several threads arrive together; latecomers
  // wait until it is ready.
  static const Patronen p{maakRegels(std::make_index_sequence<kRegels.size()>()), RE2(kKantoor)};
  return p;
}

}  // namespace

Herkenning herken(std::string_view tekst) {
  std::string t = kleineLetters(tekst);
  // An underscore counts as a letter for \b, so "zebra_zd420" wouldn't match \bzebra\b. As "zebra
  // zd420" it does and gives zpl.
  for (char& c : t)
    if (c == '_') c = ' ';
  const Patronen& p = patronen();
  for (std::size_t i = 0; i < kRegels.size(); ++i)
    if (RE2::PartialMatch(t, p.regels[i])) return {kRegels[i].soort, kRegels[i].taal, false};
  // Reached only when no row matched. "Brother QL-820NWB" is therefore a label printer through its
  // ql- row, although "brother" is in the office pattern as well.
  return {"", "", RE2::PartialMatch(t, p.kantoor)};
}

bool rauwStuurprogramma(std::string_view model) {
  std::string m = kleineLetters(bijgesneden(model));
  // A queue without a model has no driver known to convert its data, so empty counts as raw too.
  return m.empty() || m == "unknown" || m.find("raw printer") != std::string::npos ||
         m.find("raw queue") != std::string::npos;
}

bool algemeenStuurprogramma(std::string_view model) {
  return kleineLetters(bijgesneden(model)).starts_with("generic");
}

std::string modelNaam(std::string_view model) {
  std::string_view m = bijgesneden(model);
  for (std::string_view einde : {"-AirPrint", " AirPrint", ", driverless"}) {
    auto p = m.find(einde);
    // The test p > 0 keeps a name that begins with such an ending from becoming empty. "Model X,
    // driverless" becomes "Model X". The match is case-sensitive.
    if (p != std::string_view::npos && p > 0) m = m.substr(0, p);
  }
  return std::string(bijgesneden(m));
}

bool airPrint(std::string_view tekst) {
  return kleineLetters(tekst).find("airprint") != std::string::npos;
}

OpdrachtTaal taalVanOpdrachten(std::string_view opdrachten) {
  std::string t = hoofdletters(opdrachten);
  auto heeft = [&t](std::string_view w) { return t.find(w) != std::string::npos; };
  // When several languages are listed the order here decides: "EPL,ZPL" gives zpl. Without any
  // known language both fields stay at their defaults.
  if (heeft("ZPL")) return {"zpl", "label"};
  if (heeft("EPL")) return {"epl", "label"};
  if (heeft("TSPL")) return {"tspl", "label"};
  if (heeft("ESC/POS") || heeft("ESCPOS")) return {"escpos", "bon"};
  return {};
}

}  // namespace kavelo::printers
