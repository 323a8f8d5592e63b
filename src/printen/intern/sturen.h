// Inside the output layer: the pieces of sending and of the test page that
// only this package uses (and its tests read directly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zebra/zebra.h"

namespace kavelo::printen {

// The first flag that holds a Zebra up, as the user reads it, in the order
// the user should deal with them (an open head hides everything behind
// it); empty when none is set.
std::string zebraReden(const zebra::ZebraStand& z);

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
