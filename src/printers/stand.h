// Printer state from what IPP and CUPS report: printer-state,
// printer-is-accepting-jobs and printer-state-reasons become one of the
// state words "klaar", "let_op", "fout" (or "onbekend", set by callers that
// could not ask) and a short Dutch text for the user.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kavelo::printers {

// A state word with its text; the text is empty when the printer is ready.
struct Staat {
  std::string Stand;
  std::string Tekst;
  friend bool operator==(const Staat&, const Staat&) = default;
};

// The state of a queue or IPP printer. toestand is the IPP printer-state
// (3 idle, 4 processing, 5 stopped); soort picks the word for the medium
// ("Labels op", "Bonrol op"). A stopped queue or one that refuses jobs is
// "fout" before any reason is looked at; the first error reason decides,
// else the first warning gives "let_op".
Staat Stand(int toestand, bool neemtAan, std::span<const std::string> redenen, std::string_view soort);

// Why a printer holds up a job, or empty when nothing in the reasons stops
// it: unreachable, or the text of the first error reason.
std::string Hapert(std::span<const std::string> redenen, std::string_view soort);

// One printer-state-reason split into its keyword and its severity.
struct Reden {
  std::string basis;           // the IPP keyword, such as "media-empty"
  std::string ernst;           // "error", "warning" or "report"
  bool achtervoegsel = false;  // the severity was written as a suffix
};
// A reason without "-error", "-warning" or "-report" keeps its whole text as
// keyword and counts as an error.
Reden splitsReden(std::string_view reden);

// The Dutch text of a state-reason keyword; empty for keywords that mean
// nothing to the user.
std::string redenTekst(std::string_view basis, std::string_view soort);

}  // namespace kavelo::printers
