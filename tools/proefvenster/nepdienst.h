// A stand-in service for the window page: a rich state that the commands of
// the page change the way the real service would, without shops, printers
// or a keyring. For looking at the page and for the browser tests.
//
//   proefvenster::NepDienst d(proefvenster::Rijk());
//   scherm::Server s(d, teken, log, [] { return kern::Fout(); });
//
// Pairing succeeds with the code "ABC123" and fails with any other code.
// Thread safety: every operation may be called from any thread.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "dienst/bron.h"
#include "kern/slot.h"

namespace kavelo::proefvenster {

// A state with two shops, printers of every kind and state (one with a name
// that is markup), today's jobs in every state and a found printer.
dienst::Toestand Rijk();
// Not paired yet.
dienst::Toestand Leeg();

class NepDienst final : public dienst::Bron {
 public:
  explicit NepDienst(dienst::Toestand begin) : t_(std::move(begin)) {}

  dienst::Toestand Toestand() override KERN_SLUIT_UIT(mu_);
  dienst::Abonnement Luister() override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                     std::string_view naam) override KERN_SLUIT_UIT(mu_);
  kern::Fout Loskoppelen(std::int64_t nummer) override KERN_SLUIT_UIT(mu_);
  kern::Fout ZetNaam(std::string_view naam) override KERN_SLUIT_UIT(mu_);
  void ZoekOpnieuw() override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Toevoegen(std::string_view id) override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Herstel(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Weghalen(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Fout Pauzeer(bool aan) override KERN_SLUIT_UIT(mu_);
  kern::Fout Opnieuw(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<int> OpnieuwMislukt() override KERN_SLUIT_UIT(mu_);
  kern::Fout Proefafdruk(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Fout ZetOpstart(bool aan) override KERN_SLUIT_UIT(mu_);
  kern::Fout ZetBijwerken(bool aan) override KERN_SLUIT_UIT(mu_);
  // A drawn label for every job whose "voorbeeld" is set.
  kern::Uitkomst<std::string> Voorbeeld(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);

  // Replaces the whole state and signals the listeners.
  void Zet(dienst::Toestand t) KERN_SLUIT_UIT(mu_);
  // Signals the listeners without a change.
  void Verander() KERN_SLUIT_UIT(mu_);

 private:
  void veranderdLocked() KERN_VEREIST(mu_);
  // A new job for the one at index i, put first; the old one is marked
  // offered again.
  void opnieuwLocked(std::size_t i) KERN_VEREIST(mu_);

  kern::Slot mu_;
  dienst::Toestand t_ KERN_BEWAAKT_DOOR(mu_);
  std::set<std::shared_ptr<kern::Sein>> luisteraars_ KERN_BEWAAKT_DOOR(mu_);
  int volgende_ KERN_BEWAAKT_DOOR(mu_) = 100;
};

}  // namespace kavelo::proefvenster
