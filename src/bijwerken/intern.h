// Helpers shared by the files of the package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bijwerken/bijwerken.h"

namespace kavelo::bijwerken {

// The work folder of a replacement, beside the app: this and six random
// letters or digits (mkdtemp).
inline constexpr std::string_view kWerkmapBegin = ".kavelo-nieuw-";
// Inside it: the file whose exclusive flock the replacement holds while
// it works.
inline constexpr std::string_view kWerkslot = "bezig.slot";

// Without white space at either end.
std::string_view Trim(std::string_view s);
// Strict standard base64 ("=" padding, line ends skipped); nothing when
// the text is not.
std::optional<std::string> Basis64(std::string_view tekst);
// The text escaped as one URL path segment.
std::string PadSegment(std::string_view naam);
// 64 hexadecimal digits of either case, in lower case; nothing otherwise.
std::optional<std::string> KleineHex(std::string_view hex);
// The checks of one archive entry of versie.json: plain name, digest,
// size; the error texts of versie.json.
kern::Fout ControleerBestand(const Bestand& b);

}  // namespace kavelo::bijwerken
