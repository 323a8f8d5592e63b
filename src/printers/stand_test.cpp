/*
 * Pins down the reason handling with one table per function: the state, the hold-up message, the
 * suffix split and the texts. Because the state and hold-up tables run through the split and the
 * text lookup as well, a fault in those two shows up in several tests at once; the last two tables
 * then tell which step is to blame.
 */
#include "printers/stand.h"

#include <vector>

#include <gtest/gtest.h>

namespace kavelo::printers {
namespace {

// Joins the reasons for the failure messages, so that a failing row can be recognised in its
// table.
std::string tekst(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& r : v) s += r + " ";
  return s;
}

// Covers the order in which Stand decides: stopped queue, refused jobs, first error with a text,
// first warning with a text, ready.
TEST(Stand, Tabel) {
  struct Geval {
    int toestand;
    bool neemtAan;
    std::vector<std::string> redenen;
    std::string soort;
    Staat staat;
  };
  // The kind varies along with the reasons because it picks the medium word: the same
  // "media-empty-error" reads "Labels op" for a label printer and "Bonrol op" for a receipt
  // printer. The last row uses printer state 0 to show that only state 5 decides by itself, and
  // that of two errors the first one wins.
  const Geval gevallen[] = {
      // A stopped queue or one that refuses jobs wins over any reason.
      {5, true, {}, "label", {"fout", "Gepauzeerd op de Mac"}},
      {5, false, {"media-empty-error"}, "label", {"fout", "Gepauzeerd op de Mac"}},
      {3, false, {"media-empty-error"}, "label", {"fout", "Neemt geen opdrachten aan"}},
      {3, true, {}, "label", {"klaar", ""}},
      {3, true, {"none"}, "label", {"klaar", ""}},
      {3, true, {"media-empty-error"}, "label", {"fout", "Labels op"}},
      {4, true, {"media-empty-error"}, "bon", {"fout", "Bonrol op"}},
      {4, true, {"media-needed-error"}, "a4", {"fout", "Papier op"}},
      {3, true, {"toner-low-warning"}, "a4", {"let_op", "Toner bijna op"}},
      {3, true, {"media-low-warning"}, "etiket", {"let_op", "Labels bijna op"}},
      // Reports say nothing, whatever their keyword.
      {3, true, {"media-empty-report", "offline-report"}, "label", {"klaar", ""}},
      // An unknown keyword only counts when it is marked as an error.
      {3, true, {"frobnicate-error"}, "label", {"fout", "Werkt nu niet"}},
      {3, true, {"frobnicate"}, "label", {"klaar", ""}},
      {3, true, {"frobnicate-warning"}, "label", {"klaar", ""}},
      {3, true, {"none-error"}, "label", {"klaar", ""}},
      // A known keyword without suffix is an error.
      {3, true, {"media-empty"}, "etiket", {"fout", "Labels op"}},
      {3, true, {"paused"}, "a4", {"fout", "Gepauzeerd"}},
      // An error anywhere beats a warning before it; the first warning is kept.
      {3, true, {"toner-low-warning", "media-jam-error"}, "a4", {"fout", "Papier vast"}},
      {3, true, {"toner-low-warning", "media-low-warning"}, "a4", {"let_op", "Toner bijna op"}},
      {3, true, {"frobnicate-warning", "cups-missing-filter-warning"}, "a4", {"let_op", "Stuurprogramma ontbreekt"}},
      {0, true, {"cover-open-error", "media-jam-error"}, "label", {"fout", "Klep open"}},
  };
  // Word and text are compared separately, so a failure shows which of the two is off.
  for (const Geval& g : gevallen) {
    Staat s = Stand(g.toestand, g.neemtAan, g.redenen, g.soort);
    EXPECT_EQ(s.Stand, g.staat.Stand) << g.toestand << " " << g.neemtAan << " " << tekst(g.redenen);
    EXPECT_EQ(s.Tekst, g.staat.Tekst) << g.toestand << " " << g.neemtAan << " " << tekst(g.redenen);
  }
}

// Hapert takes no printer state and no accepting flag, so its rows hold reasons only. A warning
// such as "toner-low-warning" gives an empty text here, where Stand gives "let_op".
TEST(Hapert, Tabel) {
  struct Geval {
    std::vector<std::string> redenen;
    std::string soort, tekst;
  };
  // The last row fixes the order: the media error comes first in the list and returns before the
  // unreachable report is seen. With the two swapped the answer would be "Niet bereikbaar".
  const Geval gevallen[] = {
      {{}, "label", ""},
      {{"none"}, "label", ""},
      // Unreachable counts at any severity, also as a report.
      {{"offline-report"}, "label", "Niet bereikbaar"},
      {{"timed-out"}, "a4", "Niet bereikbaar"},
      {{"toner-low-warning"}, "a4", ""},
      {{"media-empty-error"}, "label", "Labels op"},
      {{"media-jam"}, "a4", "Papier vast"},
      {{"frobnicate-error"}, "a4", "Werkt nu niet"},
      {{"frobnicate", "none-error"}, "a4", ""},
      {{"toner-low-warning", "cover-open-error"}, "a4", "Klep open"},
      {{"media-empty-error", "offline-report"}, "bon", "Bonrol op"},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(Hapert(g.redenen, g.soort), g.tekst) << tekst(g.redenen);
}

// The severity alone cannot show whether a suffix was present, since a bare reason also gets
// "error"; the flag is therefore checked in each row.
TEST(SplitsReden, Achtervoegsels) {
  struct Geval {
    std::string reden, basis, ernst;
    bool achtervoegsel;
  };
  // The edges of the suffix rule: "-error" leaves an empty keyword, "error" has no hyphen and
  // stays whole, and "media-errors" does not end in a severity word.
  const Geval gevallen[] = {
      {"media-empty-error", "media-empty", "error", true},
      {"toner-low-warning", "toner-low", "warning", true},
      {"x-warning-report", "x-warning", "report", true},
      {"-error", "", "error", true},
      {"error", "error", "error", false},
      {"media-errors", "media-errors", "error", false},
      {"none", "none", "error", false},
  };
  for (const Geval& g : gevallen) {
    Reden r = splitsReden(g.reden);
    EXPECT_EQ(r.basis, g.basis) << g.reden;
    EXPECT_EQ(r.ernst, g.ernst) << g.reden;
    EXPECT_EQ(r.achtervoegsel, g.achtervoegsel) << g.reden;
  }
}

// The texts are shown to the user as they are; every keyword once.
TEST(RedenTekst, Tabel) {
  // The kind is part of each case, though only the media-low, media-empty and media-needed texts
  // depend on it; "media-jam" says "Papier vast" even for labels.
  struct Geval {
    std::string basis, soort, tekst;
  };
  // A kind without its own medium word, such as "onbekend", falls back to "Papier". The closing
  // rows expect an empty text for "none", for other capitals and for an empty keyword.
  const Geval gevallen[] = {
      {"paused", "a4", "Gepauzeerd"},
      {"offline", "a4", "Niet bereikbaar"},
      {"timed-out", "a4", "Niet bereikbaar"},
      {"shutdown", "a4", "Staat uit"},
      {"door-open", "a4", "Klep open"},
      {"cover-open", "a4", "Klep open"},
      {"interlock-open", "a4", "Klep open"},
      {"media-jam", "label", "Papier vast"},
      {"media-low", "bon", "Bonrol bijna op"},
      {"media-low", "label", "Labels bijna op"},
      {"media-low", "etiket", "Labels bijna op"},
      {"media-low", "a4", "Papier bijna op"},
      {"media-empty", "onbekend", "Papier op"},
      {"media-needed", "bon", "Bonrol op"},
      {"toner-low", "a4", "Toner bijna op"},
      {"toner-empty", "a4", "Toner op"},
      {"marker-supply-low", "a4", "Inkt bijna op"},
      {"marker-supply-empty", "a4", "Inkt op"},
      {"marker-waste-almost-full", "a4", "Afvalbak bijna vol"},
      {"marker-waste-full", "a4", "Afvalbak vol"},
      {"fuser-over-temp", "a4", "Te warm"},
      {"spool-area-full", "a4", "Wachtrij vol"},
      {"output-area-full", "a4", "Uitvoerbak vol"},
      {"input-tray-missing", "a4", "Papierlade ontbreekt"},
      {"cups-missing-filter", "a4", "Stuurprogramma ontbreekt"},
      {"none", "a4", ""},
      {"Media-Empty", "a4", ""},
      {"", "a4", ""},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(redenTekst(g.basis, g.soort), g.tekst) << g.basis << " " << g.soort;
}

}  // namespace
}  // namespace kavelo::printers
