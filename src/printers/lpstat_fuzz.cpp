// Feeds arbitrary text to the lpstat block reader and the PPD reader: cut-off
// and odd output must never crash, and what they return stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "printers/zoeker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavelo::printers;
  const std::string_view tekst(reinterpret_cast<const char*>(data), size);
  const auto scheiding = tekst.find('\0');
  const std::string_view naam =
      scheiding == std::string_view::npos ? std::string_view("Zebra") : tekst.substr(0, scheiding);
  const std::string_view rest = scheiding == std::string_view::npos ? tekst : tekst.substr(scheiding + 1);
  if (blok(rest, naam).size() > rest.size()) std::abort();
  const PPD ppd = leesPPDTekst(tekst);
  if (ppd.model.size() > size || ppd.dpi < 0) std::abort();
  return 0;
}
