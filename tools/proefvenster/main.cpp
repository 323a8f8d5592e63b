// proefvenster: the window page served by the real window server over a
// stand-in service (nepdienst.h), to look at the page and to drive it from
// the browser tests.
//
//   proefvenster [--poort N] [--map MAP] [--leeg] [--stdin]
//
// Prints the page's address on its first line. With --stdin it reads
// commands, one a line, and ends at the end of the input:
//   toestand <json>    the whole state (the JSON of the api/stand answer)
//   versie <v>         another program version (the page reloads)
//   verander           a change signal without a change
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "kern/context.h"
#include "kern/taken.h"
#include "kern/vlaggen.h"
#include "proefvenster/nepdienst.h"
#include "scherm/scherm.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  kern::Vlaggen v("proefvenster");
  int poort = 0;
  std::string mapPad;
  bool leeg = false, stdinLezen = false;
  v.Getal("poort", &poort, 0, "poort op 127.0.0.1 (0: een vrije)");
  v.Tekst("map", &mapPad, "", "map voor het venster-teken (leeg: een nieuwe tijdelijke map)");
  v.Schakelaar("leeg", &leeg, false, "begin niet gekoppeld");
  v.Schakelaar("stdin", &stdinLezen, false, "lees opdrachten van standaardinvoer en stop aan het eind ervan");
  std::vector<std::string> woorden(argv + 1, argv + argc);
  if (kern::Fout f = v.Ontleed(woorden)) return f.Is(kern::FoutHulp()) ? 0 : 2;

  bool tijdelijk = false;
  if (mapPad.empty()) {
    char sjabloon[] = "/tmp/proefvenster-XXXXXX";
    if (!mkdtemp(sjabloon)) {
      std::cerr << "proefvenster: geen tijdelijke map\n";
      return 1;
    }
    mapPad = sjabloon;
    tijdelijk = true;
  }
  instelling::Map map{.Pad = mapPad, .Proef = true};
  auto teken = scherm::Teken(map);
  if (!teken) {
    std::cerr << "proefvenster: " << teken.error().Tekst() << "\n";
    return 1;
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  proefvenster::NepDienst dienst(leeg ? proefvenster::Leeg() : proefvenster::Rijk());
  logboek::Logger log({std::make_shared<logboek::FdSchrijver>(2)});
  scherm::Server server(dienst, *teken, log, [] { return kern::Fout(); });
  auto p = server.Luister(poort);
  if (!p) {
    std::cerr << "proefvenster: " << p.error().Tekst() << "\n";
    return 1;
  }
  auto [ctx, einde] = kern::MetAnnuleren(kern::Context::Achtergrond());
  kern::Taken taken;
  kern::Fout dienFout;
  taken.Start([&, c = ctx] { dienFout = server.Dien(c); });
  std::cout << "http://127.0.0.1:" << *p << "/t/" << *teken << "/\n" << std::flush;

  if (stdinLezen) {
    taken.Start([&, c = ctx] {
      auto voerUit = [&](const std::string& regel) {
        if (regel.rfind("toestand ", 0) == 0) {
          dienst::Toestand t;
          auto j = kern::LeesJson(regel.substr(9));
          kern::Fout f = j ? dienst::VanJson(*j, t) : j.error();
          if (f) {
            std::cerr << "proefvenster: " << f.Tekst() << "\n";
            return;
          }
          dienst.Zet(std::move(t));
        } else if (regel.rfind("versie ", 0) == 0) {
          dienst::Toestand t = dienst.Toestand();
          t.Versie = regel.substr(7);
          dienst.Zet(std::move(t));
        } else if (regel == "verander") {
          dienst.Verander();
        } else if (!regel.empty()) {
          std::cerr << "proefvenster: onbekende opdracht " << regel << "\n";
        }
      };
      // Polled, so that a signal also ends this task.
      std::string buffer;
      char blok[65536];
      while (!c.Klaar()) {
        pollfd pf{0, POLLIN, 0};
        if (::poll(&pf, 1, 100) <= 0) continue;
        ssize_t n = ::read(0, blok, sizeof(blok));
        if (n <= 0) break;
        buffer.append(blok, static_cast<std::size_t>(n));
        for (auto eind = buffer.find('\n'); eind != std::string::npos; eind = buffer.find('\n')) {
          voerUit(buffer.substr(0, eind));
          buffer.erase(0, eind + 1);
        }
      }
      if (!c.Klaar()) kill(getpid(), SIGTERM);
    });
  }
  int sig = 0;
  sigwait(&stop, &sig);
  einde();
  taken.Wacht();
  if (tijdelijk) std::filesystem::remove_all(mapPad);
  if (dienFout) {
    std::cerr << "proefvenster: " << dienFout.Tekst() << "\n";
    return 1;
  }
  return 0;
}
