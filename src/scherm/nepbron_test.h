// A fake service for the window server's tests: it records every call,
// answers with a set error or name, and sends change signals on request.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dienst/bron.h"
#include "kern/slot.h"

namespace kavelo::scherm {

// Stands in for the service behind the window server, with one lock, mu_, over all its data,
// because server threads call the overrides while the test thread sets and reads values. Most
// commands become one line of text, such as "Koppel(a,b,c)", which roep appends before handing
// back the error set in advance; naamOf turns that outcome into a fixed name or the error. State
// reads are counted instead of written down, and previews come from their own map. Set answers
// before the request that needs them.
class NepBron final : public dienst::Bron {
 public:
  dienst::Toestand Toestand() override {
    kern::OpSlot vast(mu_);
    // Counted apart from oproepen_, so a test can tell how many events were built: the first one
    // and two heartbeats make 3.
    ++toestanden_;
    return toestand_;
  }
  dienst::Abonnement Luister() override {
    auto sein = std::make_shared<kern::Sein>();
    kern::OpSlot vast(mu_);
    luisteraars_.insert(sein.get());
    // The closure keeps this and a bare pointer, so the fake must outlive its subscriptions.
    // Erasing by pointer removes just this listener.
    return dienst::Abonnement(sein, [this, p = sein.get()] {
      kern::OpSlot v(mu_);
      luisteraars_.erase(p);
    });
  }
  kern::Uitkomst<std::string> Koppel(const kern::Context&, std::string_view adres, std::string_view code,
                                     std::string_view naam) override {
    return naamOf(fmt::format("Koppel({},{},{})", adres, code, naam));
  }
  kern::Fout Loskoppelen(std::int64_t nummer) override { return roep(fmt::format("Loskoppelen({})", nummer)); }
  kern::Fout ZetNaam(std::string_view naam) override {
    kern::Fout f = roep(fmt::format("ZetNaam({})", naam));
    // roep has released mu_ by now, so it can be taken again here. The stored name is fixed,
    // whatever naam was; with an error set the state stays as it was.
    if (!f) {
      kern::OpSlot vast(mu_);
      toestand_.Computer = "Kassa uit de winkel";
    }
    return f;
  }
  void ZoekOpnieuw() override {
    kern::OpSlot vast(mu_);
    oproepen_.push_back("ZoekOpnieuw()");
  }
  kern::Uitkomst<std::string> Toevoegen(std::string_view id) override {
    return naamOf(fmt::format("Toevoegen({})", id));
  }
  kern::Uitkomst<std::string> Herstel(std::string_view s) override { return naamOf(fmt::format("Herstel({})", s)); }
  kern::Uitkomst<std::string> Weghalen(std::string_view s) override { return naamOf(fmt::format("Weghalen({})", s)); }
  kern::Fout Pauzeer(bool aan) override { return roep(fmt::format("Pauzeer({})", aan)); }
  kern::Fout Opnieuw(std::string_view s) override { return roep(fmt::format("Opnieuw({})", s)); }
  kern::Uitkomst<int> OpnieuwMislukt() override {
    if (kern::Fout f = roep("OpnieuwMislukt()")) return kern::Mis(f);
    return 3;
  }
  kern::Fout Proefafdruk(std::string_view s) override { return roep(fmt::format("Proefafdruk({})", s)); }
  kern::Fout ZetOpstart(bool aan) override { return roep(fmt::format("ZetOpstart({})", aan)); }
  kern::Fout ZetBijwerken(bool aan) override { return roep(fmt::format("ZetBijwerken({})", aan)); }
  kern::Uitkomst<std::string> Voorbeeld(std::string_view s) override {
    kern::OpSlot vast(mu_);
    oproepen_.push_back(fmt::format("Voorbeeld({})", s));
    auto it = voorbeelden_.find(std::string(s));
    // A missing key is the only failure here; fout_ plays no part.
    if (it == voorbeelden_.end()) return kern::Mis(kern::Fout::Nieuw("er is geen voorbeeld"));
    return it->second;
  }

  // ---- for the tests ----
  void ZetToestand(dienst::Toestand t) {
    kern::OpSlot vast(mu_);
    toestand_ = std::move(t);
  }
  void ZetVoorbeeld(std::string sleutel, std::string png) {
    kern::OpSlot vast(mu_);
    voorbeelden_[std::move(sleutel)] = std::move(png);
  }
  void ZetFout(kern::Fout f) {
    kern::OpSlot vast(mu_);
    // Stays in force for each later call through roep until another value replaces it.
    fout_ = std::move(f);
  }
  // Signals every listener, as the service does on a change.
  void Verander() {
    kern::OpSlot vast(mu_);
    // Signalling under mu_ keeps a subscription that is ending from erasing its entry during the
    // loop. The state itself is not touched.
    for (kern::Sein* s : luisteraars_) s->Stuur();
  }
  int Luisteraars() {
    kern::OpSlot vast(mu_);
    return static_cast<int>(luisteraars_.size());
  }
  int Toestanden() {
    kern::OpSlot vast(mu_);
    return toestanden_;
  }
  std::vector<std::string> Oproepen() {
    kern::OpSlot vast(mu_);
    return oproepen_;
  }

 private:
  kern::Fout roep(std::string oproep) {
    kern::OpSlot vast(mu_);
    // Recorded even when an error follows, so a refused command still shows up in Oproepen.
    oproepen_.push_back(std::move(oproep));
    return fout_;
  }
  kern::Uitkomst<std::string> naamOf(std::string oproep) {
    if (kern::Fout f = roep(std::move(oproep))) return kern::Mis(f);
    return std::string("Zebra <ZD421>");
  }

  kern::Slot mu_;
  dienst::Toestand toestand_ KERN_BEWAAKT_DOOR(mu_);
  kern::Fout fout_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<std::string> oproepen_ KERN_BEWAAKT_DOOR(mu_);
  std::set<kern::Sein*> luisteraars_ KERN_BEWAAKT_DOOR(mu_);
  std::map<std::string, std::string> voorbeelden_ KERN_BEWAAKT_DOOR(mu_);
  int toestanden_ KERN_BEWAAKT_DOOR(mu_) = 0;
};

}  // namespace kavelo::scherm
