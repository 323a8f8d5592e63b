// The shop's answers are outside input: whatever the shop (or whoever
// answers in its place) sends, reading a record must not crash, and a
// record that was read must write out as JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kern/json.h"
#include "motor/berichten.h"

namespace {

using namespace kavelo;

template <class Record>
void lees(const kern::Json& j) {
  Record r;
  if (motor::VanJson(j, r)) return;
  const kern::Json terug = motor::NaarJson(r);
  Record opnieuw;
  if (motor::VanJson(terug, opnieuw)) std::abort();
  if (motor::NaarJson(opnieuw) != terug) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto j = kern::LeesJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!j) return 0;
  // The long poll answers with a list of jobs; every other answer is one record.
  if (j->is_array()) {
    for (const auto& e : *j) lees<motor::Opdracht>(e);
  }
  lees<motor::Opdracht>(*j);
  lees<motor::Computer>(*j);
  lees<motor::Winkel>(*j);
  lees<motor::Koppeling>(*j);
  lees<motor::NieuweSleutel>(*j);
  lees<motor::Apparaat>(*j);
  lees<motor::Printer>(*j);
  lees<motor::PrinterMelding>(*j);
  lees<motor::PrinterInMorvan>(*j);
  lees<motor::InMorvan>(*j);
  return 0;
}
