/*
 * Builds the tray menu once, then keeps it in step with the service and turns clicks into calls.
 * Draai blocks in the tray's loop, which calls klaar; klaar adds the lines in display order,
 * subscribes, does a first update and starts taak, which from then on is the one to call werkBij.
 * items_ and icoon_ therefore need no lock: the loop's thread is done with them before the task
 * starts.
 */
#include "menubalk/menubalk.h"

#include <chrono>
#include <utility>

namespace kavelo::menubalk {

using namespace std::chrono_literals;

namespace {
constexpr auto kInterval = 5s;
}

Menubalk::Menubalk(dienst::Bron& bron, std::function<void()> openVenster, logboek::Logger log,
                   std::unique_ptr<Statusitem> item)
    : bron_(bron),
      openVenster_(std::move(openVenster)),
      log_(std::move(log)),
      item_(std::move(item)),
      ctx_(kern::MetAnnuleren(kern::Context::Achtergrond())) {}

Menubalk::~Menubalk() {
  // Cancelling comes first: taak leaves its loop only for the context or a click on "Stoppen", so
  // waiting alone could last forever.
  ctx_.second();
  taken_.Wacht();
}

void Menubalk::Draai(std::function<void()> stop) {
  item_->Draai([&] { klaar(stop); });
  // The loop has ended (by "Stoppen" or Stop from elsewhere): so does the task.
  ctx_.second();
  // The subscription ends after the task, which uses its signal in each wait.
  taken_.Wacht();
  abonnement_.Stop();
}

void Menubalk::Stop() {
  item_->Stop();
}

void Menubalk::klaar(const std::function<void()>& stop) {
  Statusitem& s = *item_;
  s.ZetIcoon(IcoonVoor(false, s.Donker()));
  s.ZetTooltip("Morvan Kavelo");
  items_.titel = s.Voeg("Morvan Kavelo");
  s.ZetAan(items_.titel, false);
  items_.status = s.Voeg("");
  s.ZetAan(items_.status, false);
  // These lines are made in advance and hidden; werkBij only fills, shows or hides them. Attention
  // points beyond kAandachtRegels get no line.
  for (int i = 0; i < kAandachtRegels; ++i) {
    const auto id = s.Voeg("");
    s.ZetAan(id, false);
    s.ZetZichtbaar(id, false);
    items_.aandacht.push_back(id);
  }
  items_.mislukt = s.Voeg("");
  s.ZetZichtbaar(items_.mislukt, false);
  items_.aantal = s.Voeg("");
  s.ZetAan(items_.aantal, false);
  items_.laatst = s.Voeg("");
  s.ZetAan(items_.laatst, false);
  s.ZetZichtbaar(items_.laatst, false);
  s.Scheiding();
  items_.open = s.Voeg("Kavelo openen");
  items_.zoek = s.Voeg("Printers opnieuw zoeken");
  items_.pauze = s.Voeg("Pauzeren");
  s.Scheiding();
  items_.stoppen = s.Voeg("Stoppen");

  // Subscribing before the first read means a change in between still wakes the task.
  abonnement_ = bron_.Luister();
  // The plain icon is up; its choice is remembered with the dark panel as
  // the desktop has it now.
  icoon_ = std::pair{false, s.Donker()};
  werkBij();
  taken_.Start([this, stop] { taak(stop); });
}

void Menubalk::werkBij() {
  Statusitem& s = *item_;
  const Menu m = MenuVoor(bron_.Menu());
  s.ZetTitel(items_.status, m.Status);
  for (std::size_t i = 0; i < items_.aandacht.size(); ++i) {
    const auto id = items_.aandacht[i];
    if (i < m.Aandachten.size()) {
      s.ZetTitel(id, m.Aandachten[i].Tekst);
      s.ZetItemIcoon(id, m.Aandachten[i].Fout ? Beeld::RodeStip : Beeld::OranjeStip);
      s.ZetZichtbaar(id, true);
    } else {
      s.ZetZichtbaar(id, false);
    }
  }
  // The title is set before the line is shown, so an old text does not appear; when there is none,
  // the hidden line keeps its old title.
  if (m.Mislukt) s.ZetTitel(items_.mislukt, *m.Mislukt);
  s.ZetZichtbaar(items_.mislukt, m.Mislukt.has_value());
  s.ZetTitel(items_.aantal, m.Aantal);
  if (m.Laatst) s.ZetTitel(items_.laatst, *m.Laatst);
  s.ZetZichtbaar(items_.laatst, m.Laatst.has_value());
  s.ZetTitel(items_.pauze, m.Pauze);
  s.ZetAan(items_.pauze, m.PauzeAan);

  const std::pair keuze{m.Aandachtig, s.Donker()};
  if (icoon_ != keuze) {
    s.ZetIcoon(IcoonVoor(keuze.first, keuze.second));
    icoon_ = keuze;
  }
}

void Menubalk::taak(const std::function<void()>& stop) {
  Statusitem& s = *item_;
  for (;;) {
    // The order of this list fixes the case numbers below: index 0 is "Stoppen", 4 the failed
    // jobs.
    const kern::Gewekt g =
        kern::WachtOp(ctx_.first, kInterval,
                      {&s.Geklikt(items_.stoppen), &s.Geklikt(items_.pauze), &s.Geklikt(items_.zoek),
                       &s.Geklikt(items_.open), &s.Geklikt(items_.mislukt), &s.MenuOpen(), abonnement_.Sein()});
    switch (g.index) {
      case kern::Gewekt::kContext:
        return;
      case 0:
        log_.Info("gestopt via de menubalk");
        // This runs on the task itself, so stop must not wait for the task; Draai does that once
        // the loop has ended.
        stop();
        return;
      case 1:
        // The choice follows the service's state now, not the title shown: paused gives
        // Pauzeer(false).
        if (auto f = bron_.Pauzeer(!bron_.Menu().Gepauzeerd)) log_.Fout("pauzeren lukt niet", {{"fout", f}});
        break;  // the change signal that follows updates the menu
      case 2:
        bron_.ZoekOpnieuw();
        break;
      case 3:
      case 4:  // the failed jobs: the window shows them and offers them again
        openVenster_();
        break;
      default:  // the menu opens, the timer, a change of the service
        werkBij();
        break;
    }
  }
}

}  // namespace kavelo::menubalk
