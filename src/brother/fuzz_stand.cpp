// Feeds arbitrary bytes to the status parser and every reading of the
// result: nothing may crash, and only genuine answers are accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brother/brother.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view antwoord(reinterpret_cast<const char*>(data), size);
  auto stand = kavelo::brother::Lees(antwoord);
  if (!stand) {
    if (stand.error().Tekst() != "dit is geen antwoord van een Brother QL") std::abort();
    return 0;
  }
  if (size != 32 || data[0] != 0x80 || data[1] != 0x20 || data[2] != 0x42) std::abort();
  if (stand->BreedteMM < 0 || stand->BreedteMM > 255 || stand->LengteMM < 0 || stand->LengteMM > 255) std::abort();
  (void)stand->Probleem();
  (void)stand->ModelNaam();
  (void)stand->Rol();
  (void)stand->Breed();
  (void)stand->Compressie();
  return 0;
}
