// Inside the journal: reading its lines quickly at opening.
//
// Decoding the lines is most of what opening a journal costs, and at
// warehouse scale (some 100 000 records, several lines each) the general
// road (LeesRegel: a JSON tree, then the record from the tree) takes
// seconds. LeesJournaalRegel reads the form that Regel writes straight
// into a record, without a tree: the compact object with known keys, each
// once, no white space, whole numbers, text without \u escapes.
#pragma once

#include <optional>
#include <string_view>

#include "wachtrij/klus.h"

namespace kavelo::wachtrij::detail {

// The record of a line in the form Regel writes (without its line feed).
// nullopt for every other line, valid or not: the caller then reads it
// with LeesRegel. A record returned is always the one LeesRegel reads from
// the same line.
std::optional<Klus> LeesJournaalRegel(std::string_view regel);

// The same into k, which is overwritten whole (a field the line leaves out
// ends up empty) but keeps what its texts have allocated: reading many
// lines into one record costs no memory allocation per line. False, and k
// unspecified, where the other returns nullopt.
bool LeesJournaalRegel(std::string_view regel, Klus& k);

}  // namespace kavelo::wachtrij::detail
