// Shared modules that travel inside the program file. The program updates
// itself by swapping its one executable, so a library beside it would not
// be updated with it: code that needs heavy libraries (GTK, WebKitGTK) is
// built as a module, its bytes are built into the program (kavelo_moduul in
// cmake/kavelo.cmake), and the program loads it from memory only when it is
// used. A module that will not load leaves the program running without it.
//
// A module exports exactly two names (with KERN_MODUUL_UIT):
//   const int kavelo_moduul_versie   the version of its interface, checked
//                                    by Laad against the program's own
//   one factory function             fetched with Functie
// Program and module come from one build (same compiler, same flags), so
// C++ types cross between them; the version guards the interface itself.
// A module carries its own copy of the packages it links and shares no
// state with the program except the objects handed to it: it does not
// compare shared error values by identity across the boundary.
#pragma once

#include <bit>
#include <string>
#include <string_view>

#include "kern/fout.h"

#define KERN_MODUUL_UIT extern "C" __attribute__((visibility("default")))

namespace kavelo::kern {

// A loaded module. Move-only; the destructor gives up the program's
// reference, but the code stays mapped until the process ends: what the
// module made (windows, queued callbacks, GTK's own threads) may outlive
// the handle, and GTK cannot be unloaded safely.
class Moduul {
 public:
  // Writes inhoud into an anonymous memory file and loads it from there.
  // naam is for messages. An error holds dlerror's text, or says that the
  // version is not versie.
  static Uitkomst<Moduul> Laad(std::string_view naam, std::string_view inhoud, int versie);

  Moduul(Moduul&& ander) noexcept;
  Moduul& operator=(Moduul&& ander) noexcept;
  Moduul(const Moduul&) = delete;
  Moduul& operator=(const Moduul&) = delete;
  ~Moduul();

  // The module's function `symbool`, of type F (a function type).
  template <class F>
  Uitkomst<F*> Functie(const char* symbool) const {
    auto p = zoek(symbool);
    if (!p) return std::unexpected(p.error());
    return std::bit_cast<F*>(*p);
  }

 private:
  Moduul(std::string naam, void* handvat) : naam_(std::move(naam)), handvat_(handvat) {}
  Uitkomst<void*> zoek(const char* symbool) const;

  std::string naam_;
  void* handvat_ = nullptr;
};

}  // namespace kavelo::kern
