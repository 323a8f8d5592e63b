// Journal lines from disk are outside input: any bytes must either be
// refused or read as a record that writes back to a line reading the same,
// and the journal's quick reader reads no line otherwise than LeesRegel.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wachtrij/intern/journaalregel.h"
#include "wachtrij/klus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavelo::wachtrij;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto k = LeesRegel(in);
  if (auto snel = detail::LeesJournaalRegel(in)) {
    if (!k || !(*snel == *k) || *Regel(*snel) != *Regel(*k)) __builtin_trap();
  }
  if (!k) return 0;
  auto regel = Regel(*k);
  if (!regel || regel->empty() || regel->back() != '\n') __builtin_trap();
  auto terug = LeesRegel(std::string_view(*regel).substr(0, regel->size() - 1));
  if (!terug || !(*terug == *k) || *Regel(*terug) != *regel) __builtin_trap();
  return 0;
}
