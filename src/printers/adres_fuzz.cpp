// Device URIs come from the print service and addresses from the settings
// file; neither may crash the address rules, and a usable address must
// always give a host and port that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printers/adres.h"
#include "printers/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view tekst(reinterpret_cast<const char*>(data), size);
  using namespace kavelo::printers;
  Verbinding v = verbindingVan(tekst, tekst);
  if (v.tekst.empty()) std::abort();
  Adres a = adresVan(tekst);
  if (a.ok) {
    if (a.hostEnPoort.empty()) std::abort();
    // A decoded IPv6 zone ("%en0") is no longer valid URL text.
    if (a.hostEnPoort.find('%') != std::string::npos) return 0;
    Adres terug = adresVan("socket://" + a.hostEnPoort);
    if (!terug.ok || terug.hostEnPoort != a.hostEnPoort) std::abort();
  }
  return 0;
}
