// The tray icon of the background process and its menu: whether the
// computer is connected with its shop, which printers need attention, how
// many of today's jobs failed, how many printers there are and what was
// printed last; and four actions: open the window, search for printers
// again, pause or continue, and stop. The line of failed jobs opens the
// window too.
//
//   menubalk::Menubalk balk(dienst, [&] { openVensterProces(map, log); }, log,
//                           menubalk::MaakStatusitem(map, log));
//   balk.Draai([&] { balk.Stop(); });   // on the main thread, until stopped
//
// Tasks: one update task, started when the menu is built and joined before
// Draai returns. It wakes for a click, the menu opening, a change signal of
// the service or a 5-second timer (which also picks up a change of the
// desktop's dark or light theme), reads what the menu shows (Bron::Menu:
// the service takes it without building its whole snapshot, so the timer
// costs next to nothing however many jobs the journal holds) and updates
// the menu. "Stoppen" logs "gestopt via de menubalk" and calls the stop function
// given to Draai. Stop may be called from any thread (a termination signal)
// and more than once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dienst/bron.h"
#include "kern/context.h"
#include "kern/taken.h"
#include "logboek/logboek.h"
#include "menubalk/model.h"
#include "menubalk/statusitem.h"

namespace kavelo::menubalk {

class Menubalk {
 public:
  Menubalk(dienst::Bron& bron, std::function<void()> openVenster, logboek::Logger log,
           std::unique_ptr<Statusitem> item);
  ~Menubalk();
  Menubalk(const Menubalk&) = delete;
  Menubalk& operator=(const Menubalk&) = delete;

  // Runs the tray's loop on this thread until it is stopped.
  void Draai(std::function<void()> stop);
  // Ends the tray's loop; only the first call has effect.
  void Stop();

 private:
  struct Items {
    Statusitem::Id titel, status, mislukt, aantal, laatst, open, zoek, pauze, stoppen;
    std::vector<Statusitem::Id> aandacht;
  };
  void klaar(const std::function<void()>& stop);
  void taak(const std::function<void()>& stop);
  void werkBij();

  // Constant after construction.
  dienst::Bron& bron_;
  const std::function<void()> openVenster_;
  const logboek::Logger log_;
  const std::unique_ptr<Statusitem> item_;
  const std::pair<kern::Context, kern::Annuleer> ctx_;

  // Set in klaar, before the update task starts; then the task's own.
  Items items_{};
  dienst::Abonnement abonnement_;
  std::optional<std::pair<bool, bool>> icoon_;  // attention, dark: the icon shown
  kern::Taken taken_;
};

}  // namespace kavelo::menubalk
