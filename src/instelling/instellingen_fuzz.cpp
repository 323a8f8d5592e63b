// The settings file may have been edited by hand or cut short: reading it
// must not crash, and settings that were read must write out as JSON that
// reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instelling/instellingen.h"
#include "kern/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavelo;
  auto j = kern::LeesJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!j) return 0;
  instelling::Instellingen inst;
  if (instelling::VanJson(*j, inst)) return 0;
  const kern::Json terug = instelling::NaarJson(inst);
  instelling::Instellingen opnieuw;
  if (instelling::VanJson(terug, opnieuw)) std::abort();
  if (instelling::NaarJson(opnieuw) != terug) std::abort();
  return 0;
}
