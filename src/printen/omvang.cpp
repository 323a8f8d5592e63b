// The bound on one job, and its refusal.
#include "printen/omvang.h"

#include "printen/document.h"

namespace kavelo::printen {

// The shift turns the byte limit into whole MiB, so the sentence says 256.
kern::Fout TeGroot() {
  return Weiger(
      "Deze opdracht is te groot om te printen: alle exemplaren samen worden meer dan {} MiB. Print minder "
      "exemplaren tegelijk of verdeel de pagina's over meer opdrachten.",
      kMaxOpdracht >> 20);
}

// Dividing the limit avoids the overflow that bytes * n could give; with 3 copies, 89478485 bytes
// still pass. Raising aantal to 1 prevents division by zero.
kern::Fout Begrens(std::uint64_t bytes, std::int64_t aantal) {
  const std::uint64_t n = aantal < 1 ? 1 : static_cast<std::uint64_t>(aantal);
  if (bytes > kMaxOpdracht / n) return TeGroot();
  return {};
}

}  // namespace kavelo::printen
