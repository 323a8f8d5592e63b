// Recognising a printer from free text: queue descriptions, driver names and
// Bonjour model strings. These rules decide which language a printer is fed
// and what kind of medium it takes; they never fail and do no input or output.
#pragma once

#include <string>
#include <string_view>

namespace kavelo::printers {

// What a text says about a printer. Empty soort and taal mean no row of the
// recognition table matched; kantoor is then true when the text names a
// known make of office (paper) printer.
struct Herkenning {
  std::string soort;  // "label", "etiket", "bon" or empty
  std::string taal;   // "zpl", "epl", "tspl", "dpl", "escpos", "brother" or empty
  bool kantoor = false;
};

// Classifies a text; "_" counts as a space and case does not matter. The
// first matching row of the table wins, so a Zebra that speaks EPL is told
// apart from the general Zebra row.
Herkenning herken(std::string_view tekst);

// The driver text describes a queue without a driver (empty, "unknown", a
// raw printer or raw queue).
bool rauwStuurprogramma(std::string_view model);

// The driver is one of the generic drivers (its name begins with "generic").
bool algemeenStuurprogramma(std::string_view model);

// The make and model for the user: trimmed, with an AirPrint or driverless
// ending cut off (only when the ending is not the whole text).
std::string modelNaam(std::string_view model);

// The text mentions AirPrint, in any case.
bool airPrint(std::string_view tekst);

// Language and kind from a printer's USB command-set list.
struct OpdrachtTaal {
  std::string taal;   // "zpl", "epl", "tspl", "escpos" or empty
  std::string soort;  // "label", "bon" or empty
};
OpdrachtTaal taalVanOpdrachten(std::string_view opdrachten);

}  // namespace kavelo::printers
