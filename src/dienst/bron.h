// Bron: the service as the window server and the menu bar see it.
//
// The service object implements this interface; the window server and the
// menu bar hold only a Bron, so they build and test against a fake without
// the service and everything it owns. Every operation may be called from
// any thread at any time (each request of the window runs in a thread of
// its own); the service locks itself.
//
// Errors: every error an operation returns is for the user. One whose
// chain holds a Melding carries a sentence, shown as it is; any other is a
// lower-case Dutch phrase of this program that the caller turns into a
// sentence. Words of a system or a library (a file's error, a program's
// exit status, a keyring's message) are never such a phrase: they reach the
// caller only as the cause of a Melding, for its log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "dienst/toestand.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/sein.h"

namespace kavelo::dienst {

// One subscription to the change signals of the service. The signal queue
// has capacity one, so a slow reader gets one signal for any number of
// changes and then takes a fresh Toestand. The subscription ends when this
// object is dropped. Movable, not copyable.
class Abonnement {
 public:
  Abonnement() = default;
  Abonnement(std::shared_ptr<kern::Sein> sein, std::function<void()> einde)
      : sein_(std::move(sein)), einde_(std::move(einde)) {}
  Abonnement(Abonnement&& o) noexcept : sein_(std::move(o.sein_)), einde_(std::exchange(o.einde_, nullptr)) {}
  Abonnement& operator=(Abonnement&& o) noexcept {
    if (this != &o) {
      Stop();
      sein_ = std::move(o.sein_);
      einde_ = std::exchange(o.einde_, nullptr);
    }
    return *this;
  }
  Abonnement(const Abonnement&) = delete;
  Abonnement& operator=(const Abonnement&) = delete;
  ~Abonnement() { Stop(); }

  // The signal queue; nullptr for an empty subscription.
  kern::Sein* Sein() const { return sein_.get(); }
  // Ends the subscription now (idempotent).
  void Stop() {
    if (einde_) std::exchange(einde_, nullptr)();
  }

 private:
  std::shared_ptr<kern::Sein> sein_;
  std::function<void()> einde_;
};

class Bron {
 public:
  virtual ~Bron() = default;

  // A fresh snapshot; never fails.
  virtual dienst::Toestand Toestand() = 0;
  // What the tray menu shows. By default the few fields of a whole
  // snapshot; the service takes them without building one, so that the
  // tray's refresh every few seconds costs next to nothing.
  virtual dienst::Menustand Menu() { return MenustandVan(Toestand()); }
  // Subscribes to the change signals.
  virtual Abonnement Luister() = 0;

  // Pairs this computer with a shop by a pairing code; the shop's display name.
  virtual kern::Uitkomst<std::string> Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                             std::string_view naam) = 0;
  // Unpairs the shop with this number.
  virtual kern::Fout Loskoppelen(std::int64_t nummer) = 0;
  // Renames this computer in every running shop.
  virtual kern::Fout ZetNaam(std::string_view naam) = 0;

  // Searches the printers and the network now; never fails.
  virtual void ZoekOpnieuw() = 0;
  // Adds a found network printer (by its ID); the printer's name.
  virtual kern::Uitkomst<std::string> Toevoegen(std::string_view id) = 0;
  // Repairs an unusable queue (by printer key); the printer's name.
  virtual kern::Uitkomst<std::string> Herstel(std::string_view sleutel) = 0;
  // Removes a direct printer (by printer key); the printer's name.
  virtual kern::Uitkomst<std::string> Weghalen(std::string_view sleutel) = 0;

  // Pauses (true) or resumes printing.
  virtual kern::Fout Pauzeer(bool aan) = 0;
  // Prints a job of today again (by job key).
  virtual kern::Fout Opnieuw(std::string_view sleutel) = 0;
  // Prints each of today's failed jobs again, once: a job already offered
  // again, or no longer failed, is skipped. The number of jobs offered.
  virtual kern::Uitkomst<int> OpnieuwMislukt() = 0;
  // Prints a test page on a printer (by printer key).
  virtual kern::Fout Proefafdruk(std::string_view sleutel) = 0;
  // Switches start at login on or off.
  virtual kern::Fout ZetOpstart(bool aan) = 0;
  // Switches self-update on or off.
  virtual kern::Fout ZetBijwerken(bool aan) = 0;

  // The preview of a job's first page (by job key) as PNG bytes, checked;
  // an error when there is none or it is damaged. A source without
  // previews (the menu bar's stand-ins) has none.
  virtual kern::Uitkomst<std::string> Voorbeeld(std::string_view /*sleutel*/) {
    return kern::Mis(kern::Fout::Nieuw("er is geen voorbeeld"));
  }
};

}  // namespace kavelo::dienst
