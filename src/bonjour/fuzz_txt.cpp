// Feeds arbitrary bytes to the TXT and address-list readers: they must
// never crash, and what they return must stay within the input and be
// valid text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bonjour/bonjour.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavelo::bonjour;
  const std::string_view invoer(reinterpret_cast<const char*>(data), size);
  std::size_t totaal = 0;
  for (const auto& [k, w] : leesTXT(invoer)) {
    if (k.empty() || geldigeUTF8(k) != k || geldigeUTF8(w) != w) std::abort();
    for (char c : k)
      if (c >= 'A' && c <= 'Z') std::abort();
    totaal += k.size() + w.size();
  }
  if (totaal > 3 * size) std::abort();  // U+FFFD is three bytes for one bad byte
  std::size_t lang = 0;
  bool v6 = false;
  for (const auto& a : adressen(invoer)) {
    if (a.empty() || a.find(',') != std::string_view::npos) std::abort();
    const bool is6 = a.find(':') != std::string_view::npos;
    if (v6 && !is6) std::abort();  // IPv4 first
    v6 = v6 || is6;
    lang += a.size();
  }
  if (lang > size) std::abort();
  return 0;
}
