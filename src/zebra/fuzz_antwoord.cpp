// Feeds arbitrary bytes to both answer parsers: they must never crash,
// and whatever they accept must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zebra/zebra.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view antwoord(reinterpret_cast<const char*>(data), size);
  auto stand = kavelo::zebra::Lees(antwoord);
  if (!stand && stand.error().Tekst().rfind("het antwoord van de printer klopt niet: ", 0) != 0) std::abort();
  auto id = kavelo::zebra::LeesID(antwoord);
  if (id) {
    if (id->DPI != 152 && id->DPI != 203 && id->DPI != 300 && id->DPI != 600) std::abort();
    if (id->Model.size() > size) std::abort();
  } else if (!id.error().Is(kavelo::zebra::FoutNietWie())) {
    std::abort();
  }
  return 0;
}
