// The queue's small rules as pure functions: no locks, no clocks of their
// own, no input or output, so each can be checked case by case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/tijd.h"
#include "wachtrij/klus.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::wachtrij {

// Whether the content is what the shop said it is, judged by its first
// bytes; a Weigering with the Dutch message when it is not (or when the
// format is one the kavelo does not print).
kern::Fout controleer(std::string_view formaat, std::string_view inhoud);

// The next local job number: minus the time in microseconds since 1970,
// but always strictly below the number handed out last.
std::int64_t eigenNummerNa(std::int64_t microsNu, std::int64_t laatste);

// Whether the reporter should report this record now: a new or changed
// state at once; an unchanged state of an unfinished job again once
// hartslag has passed since the last report; a finished job whose state
// was accepted never again. Records of other links, local and closed
// records are the caller's to skip.
bool teMeldenNu(const Klus& k, const kern::Tijd& nu, kern::Duur hartslag);

// Entry min(n, last) of a back-off table (failures counted from 0).
kern::Duur terugval(const std::vector<kern::Duur>& tabel, int n);

// The wait after the n-th failed poll in a row: the back-off table, or what
// the shop asked for in "Retry-After" when that is longer, at most 60 s.
kern::Duur ophaalPauze(const Tijden& t, int n, const kern::Fout& fout);

// The longest wait a shop can ask for with "Retry-After".
inline constexpr kern::Duur kLangsteNa = std::chrono::seconds(60);

// The longest text of a job the shop's offer may fill (title, printer key,
// who made it, ...): far below what one journal line holds, whatever the
// JSON escaping, so a job that was accepted is always read back.
inline constexpr std::size_t kLangsteTekst = 4096;

// The text as it is when it has at most max bytes; else cut to at most max
// bytes ending in "…", on a character boundary so that a UTF-8 text stays
// UTF-8.
std::string ingekort(std::string_view tekst, std::size_t max = kLangsteTekst);

// What the connection state of a shop link says to the user about a failed
// call to the shop: one Dutch sentence (motor::Zin), bounded; the call's
// own words go to the log.
std::string verbindingZin(const kern::Fout& fout);

// The first cause in the chain whose words the error's own text leaves out
// (the technical account behind a sentence), for the log; empty when there
// is none.
std::string oorzaakVan(const kern::Fout& fout);

// A duration as log lines show it: "200ms", "1.5s", "1m0s".
std::string duurTekst(kern::Duur d);

}  // namespace kavelo::wachtrij
