// Feeds arbitrary bytes to what the window server reads from a request: the
// command body and the inner path. Nothing may crash, and a cleaned path
// never climbs out of the page's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scherm/binnen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tekst(reinterpret_cast<const char*>(data), size);
  auto verzoek = kavelo::scherm::LeesVerzoek(tekst);
  if (tekst.empty() && !verzoek) std::abort();

  const std::string pad = kavelo::scherm::Schoon(tekst);
  if (!pad.empty() && (pad.front() == '/' || pad.back() == '/')) std::abort();
  for (std::size_t begin = 0; begin <= pad.size();) {
    std::size_t eind = pad.find('/', begin);
    if (eind == std::string::npos) eind = pad.size();
    const std::string_view deel = std::string_view(pad).substr(begin, eind - begin);
    if (!pad.empty() && (deel.empty() || deel == "." || deel == "..")) std::abort();
    begin = eind + 1;
  }
  (void)kavelo::scherm::zin(tekst);
  return 0;
}
