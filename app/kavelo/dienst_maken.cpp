// The service of the background process, as draai runs it.
#include "app/kavelo/achtergrond.h"
#include "dienst/dienst.h"
#include "kluis/kluis.h"

namespace kavelo::app {
namespace {

// Adapts dienst::Dienst to the interface draai works with: each call is forwarded except
// Sleutelplek, which returns the text fixed at construction. It owns the service, so the reference
// from Bron is good only while this object lives.
class Echt final : public Achtergronddienst {
 public:
  Echt(std::unique_ptr<dienst::Dienst> d, std::string sleutelplek)
      : d_(std::move(d)), sleutelplek_(std::move(sleutelplek)) {}

  dienst::Bron& Bron() override { return *d_; }
  kern::Fout Draai(const kern::Context& ctx) override { return d_->Draai(ctx); }
  int Poort() const override { return d_->Poort(); }
  kern::Fout ZetPoort(int poort) override { return d_->ZetPoort(poort); }
  std::string Sleutelplek() const override { return sleutelplek_; }

 private:
  const std::unique_ptr<dienst::Dienst> d_;
  const std::string sleutelplek_;
};

}  // namespace

kern::Uitkomst<std::unique_ptr<Achtergronddienst>> maakDienst(const instelling::Map& map, DienstOpties opties) {
  auto d = dienst::Nieuw(map, {.Log = opties.log,
                               .Logboek = opties.logboek,
                               .Programma = opties.programma,
                               .Herstart = std::move(opties.herstart),
                               .Ingebouwd = opties.ingebouwd});
  // A service that cannot be made ends it here, before KluisVoor is called. Otherwise the key's
  // place is asked once, for shop 1, and kept as text.
  if (!d) return kern::Mis(d.error());
  return std::make_unique<Echt>(std::move(*d), kluis::KluisVoor(map, 1)->Plek());
}

}  // namespace kavelo::app
