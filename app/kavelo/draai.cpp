// The modes "draai" and "ingebouwd": the background process.
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app/kavelo/achtergrond.h"
#include "app/kavelo/standen.h"
#include "bijwerken/bijwerken.h"
#include "menubalk/menubalk.h"
#include "scherm/scherm.h"
#include "versie/versie.h"

namespace kavelo::app {
namespace {

// Reads standard input to its end, or until ctx ends; true at the end of
// input (or a read error), false when ctx ended first.
bool leesTotEinde(const kern::Context& ctx) {
  const int wekker = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wekker < 0) return false;
  bool einde = false;
  {
    kern::Haak haak = ctx.BijEinde([wekker] {
      const std::uint64_t een = 1;
      [[maybe_unused]] ssize_t n = ::write(wekker, &een, sizeof een);
    });
    char buf[4096];
    for (;;) {
      pollfd p[2] = {{.fd = 0, .events = POLLIN, .revents = 0}, {.fd = wekker, .events = POLLIN, .revents = 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        einde = true;
        break;
      }
      if (p[1].revents != 0) break;
      if (p[0].revents == 0) continue;
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        einde = true;
        break;
      }
    }
  }
  ::close(wekker);
  return einde;
}

// Cancels the work context when it goes out of scope, so that an early
// return never leaves a task waiting.
struct Afsluiter {
  kern::Annuleer annuleer;
  ~Afsluiter() { annuleer(); }
};

kern::Fout draaiMetSlot(const instelling::Map& map, bool ingebouwd, Uitvoer& io, const logboek::Logger& log,
                        const std::string& logboekPad) {
  auto signalen = Signalen::Neem();
  if (!signalen) return signalen.error();

  // The stop function: ends the wait of embedded mode, or the tray's loop.
  const auto [gestopt, stopZet] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::atomic<menubalk::Menubalk*> balkVoorStop{nullptr};
  const std::function<void()> stop = [&balkVoorStop, zet = stopZet] {
    zet();
    if (menubalk::Menubalk* b = balkVoorStop.load()) b->Stop();
  };

  std::atomic<bool> herstart{false};
  auto dienst = maakDienst(map, {.log = log,
                                 .logboek = logboekPad,
                                 .programma = programma(""),
                                 .ingebouwd = ingebouwd,
                                 .herstart = [&herstart, &stop] {
                                   herstart.store(true);
                                   stop();
                                 }});
  if (!dienst) return dienst.error();
  Achtergronddienst& d = **dienst;

  auto teken = scherm::Teken(map);
  if (!teken) return teken.error();
  scherm::Server server(d.Bron(), *teken, log, [logboekPad] { return openLogboek(logboekPad); });
  const int opgeslagen = d.Poort();
  auto poort = server.Luister(opgeslagen);
  if (!poort) return poort.error();
  if (*poort != opgeslagen) {
    if (kern::Fout f = d.ZetPoort(*poort)) return f;
  }

  const auto [ctx, annuleer] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::unique_ptr<menubalk::Menubalk> balk;
  kern::Taken taken;  // joined before the server, the service and the tray go
  Afsluiter afsluiter{annuleer};
  taken.Start([&d, &log, c = ctx] {
    if (kern::Fout f = d.Draai(c)) log.Fout("de dienst stopte met een fout", {{"fout", f}});
  });
  taken.Start([&server, &log, c = ctx] {
    if (kern::Fout f = server.Dien(c)) log.Fout("het venster stopte met een fout", {{"fout", f}});
  });
  taken.Start([s = signalen->get(), &log, &stop, c = ctx] {
    if (auto naam = s->Wacht(c)) {
      log.Info("gestopt door het systeem", {{"signaal", *naam}});
      stop();
    }
  });

  log.Info("de kavelo draait", {{"versie", std::string(versie::kVersie)},
                                {"systeem", versie::Systeem()},
                                {"map", map.Pad},
                                {"proef", map.Proef},
                                {"poort", *poort},
                                {"sleutel", d.Sleutelplek()},
                                {"ingebouwd", ingebouwd}});

  if (ingebouwd) {
    if (kern::Fout f = meldPlek(io.uit, *poort, *teken, false)) {
      annuleer();
      taken.Wacht();
      return f;
    }
    taken.Start([&log, &stop, c = ctx] {
      if (leesTotEinde(c)) {
        log.Info("het programma Morvan is gestopt; de kavelo stopt mee");
        stop();
      }
    });
    gestopt.WachtOpEinde();
  } else {
    balk = std::make_unique<menubalk::Menubalk>(
        d.Bron(), [&map, &log, &taken, c = ctx] { openVensterProces(map, log, taken, c); }, log,
        menubalk::MaakStatusitem(map, log));
    balkVoorStop.store(balk.get());
    // A stop that came before the tray was there still ends its loop.
    if (gestopt.Klaar()) balk->Stop();
    balk->Draai(stop);
  }

  annuleer();
  taken.Wacht();
  balkVoorStop.store(nullptr);
  if (herstart.load()) {
    log.Info("de kavelo start opnieuw met de nieuwe versie");
    return FoutHerstart();
  }
  log.Info("de kavelo is gestopt");
  return {};
}

}  // namespace

const kern::Fout& FoutHerstart() {
  static const kern::Fout f = kern::Fout::Nieuw("opnieuw starten met de nieuwe versie");
  return f;
}

kern::Fout draai(const instelling::Map& map, bool ingebouwd, Uitvoer& io) {
  // glibc gives every thread that allocates an arena of its own (up to 8
  // per core) and keeps what was freed there for that arena. The window
  // server answers each connection on a thread of its pool, and a snapshot
  // of a busy day is megabytes made and freed at once: spread over dozens
  // of arenas that stays resident, and grows with every new connection
  // (two arenas still keep two snapshots' worth). With one arena the next
  // snapshot takes the memory the last one gave back. Nothing here
  // allocates so much from so many threads at once that sharing it would
  // slow the program. Set before any thread starts.
  ::mallopt(M_ARENA_MAX, 1);
  if (kern::Fout f = map.Maak()) return f;
  auto logmap = map.Logmap();
  if (!logmap) return logmap.error();
  std::shared_ptr<logboek::Schrijver> ookNaarTerminal;
  if (terminal(2)) ookNaarTerminal = std::make_shared<logboek::FdSchrijver>(2);
  auto geopend = logboek::Open(*logmap, ookNaarTerminal);
  if (!geopend) return geopend.error();
  const auto& [log, bestand] = *geopend;
  struct Sluit {
    logboek::Bestand& b;
    ~Sluit() { kern::Negeer(b.Sluit(), "the log closes last; its own error has nowhere to go"); }
  } sluitLog{*bestand};

  auto slot = neemSlot(map.Bestand(kSlotBestand));
  if (!slot) return slot.error();
  if (!slot->gekregen) {
    log.Info("de kavelo draait al; deze stopt");
    if (ingebouwd) return meldBestaande(map, io.uit);
    return {};
  }
  // Left behind by an update; whether it is there or not does not matter.
  ::unlink((programma("") + ".oud").c_str());
  // Left behind by an update that was killed halfway: its work folders
  // beside the app (a replacement that still runs in another process keeps
  // its own).
  const bijwerken::Opgeruimd opgeruimd = bijwerken::RuimOp(programma(""));
  for (const std::string& weg : opgeruimd.weg) log.Info("oude werkmap van een update weggehaald", {{"map", weg}});
  if (opgeruimd.fout) log.Waarschuw("een oude werkmap van een update weghalen lukt niet", {{"fout", opgeruimd.fout}});
  return draaiMetSlot(map, ingebouwd, io, log, bestand->Pad());
}

kern::Fout draaiStand(const instelling::Map& map, const std::vector<std::string>&, Uitvoer& io) {
  // Where the program stands now, before an update replaces it.
  const std::string prog = programma("");
  kern::Fout f = draai(map, false, io);
  if (f.Is(FoutHerstart())) return opnieuwStarten(prog);
  return f;
}

kern::Fout ingebouwdStand(const instelling::Map& map, const std::vector<std::string>&, Uitvoer& io) {
  return draai(map, true, io);
}

}  // namespace kavelo::app
