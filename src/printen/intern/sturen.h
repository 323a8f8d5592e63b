// Inside the output layer: the pieces of sending and of the test page that
// only this package uses (and its tests read directly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brother/brother.h"
#include "printen/document.h"
#include "zebra/zebra.h"

namespace kavelo::printen {

// The first flag that holds a Zebra up, as the user reads it, in the order
// the user should deal with them (an open head hides everything behind
// it); empty when none is set.
std::string zebraReden(const zebra::ZebraStand& z);

// What one status answer of a Zebra says about the jobs handed over to it
// before it was asked: nothing in the receive buffer (no format half in
// either) and no labels left in the batch (or, when the printer does not
// tell its labels, no formats) means they all came out ("geprint"); while
// it still has some and its head is open, its labels or ribbon are out or
// it is paused, they wait with the text the window shows for it; otherwise
// they are printing.
Gevolgd zebraGevolgd(const zebra::ZebraStand& z);

// The same for a Brother QL status: "printing completed", or the waiting
// phase without an error, means printed; an error (not the mere sign that
// it is busy) waits with its text; anything else (an error without a text
// of its own among it) is printing.
Gevolgd brotherGevolgd(const brother::Stand& b);

// The Brother statuses among what a printer sent back on a job's
// connection, in order: every 32 bytes that read as one.
std::vector<brother::Stand> brotherStanden(std::string_view terug);

// True when a Brother said on the job's own connection that it printed it:
// "printing completed", with no error told after it (a label came out, and
// the next one found the labels out).
bool brotherKlaarGemeld(std::string_view terug);

// The job number in lp's output: the queue name, taken literally, then "-",
// digits and a word boundary, as in "request id is Zebra-57 (1 file(s))".
// 0 when there is none.
std::int64_t lpNummer(std::string_view uitvoer, std::string_view wachtrij);

// The name on IPP jobs and questions: the login name of the current user,
// or "kavelo" when there is none.
std::string gebruiker();

// The test page: resolution r, the lines of text, the page in mm. Without
// bar code (proefZonderCode) when that does not fit.
std::string proefPagina(std::int64_t r, const std::vector<std::string>& regels, double breedteMM, double hoogteMM);

// The test page without bar code: border (line width 1) at inzet, title,
// subtitle and the lines from tekstrand, stopping where the page ends.
// Sizes in points.
std::string proefZonderCode(double breedte, double hoogte, const std::vector<std::string>& regels, double inzet,
                            double tekstrand, double titel, double ondertitel, double tekst);

}  // namespace kavelo::printen
