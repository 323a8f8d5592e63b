// proefwinkel: a test shop on 127.0.0.1 for demos and hand tests of the
// kavelo. It prints where the API and the admin interface listen and a first
// pairing code, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "kern/vlaggen.h"
#include "proefwinkel/proefwinkel.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  kern::Vlaggen v("proefwinkel");
  int poort = 0;
  std::string naam;
  bool alKlaar = false;
  v.Getal("poort", &poort, 8787, "poort op 127.0.0.1 (0: een vrije)");
  v.Tekst("naam", &naam, "Proefwinkel", "naam van de winkel");
  v.Schakelaar("al-klaar", &alKlaar, false, "een stand na een eindstand krijgt 409 al_klaar");
  std::vector<std::string> woorden(argv + 1, argv + argc);
  if (kern::Fout f = v.Ontleed(woorden)) return f.Is(kern::FoutHulp()) ? 0 : 2;
  if (poort < 0 || poort > 65535) {
    std::cerr << "proefwinkel: poort ligt tussen 0 en 65535\n";
    return 2;
  }

  // Block the stop signals before any thread starts, so that sigwait below
  // is the only one to take them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  proefwinkel::Opties o;
  o.poort = poort;
  o.winkelNaam = naam;
  o.alKlaarNaEinde = alKlaar;
  o.beheer = true;
  proefwinkel::Proefwinkel winkel(o);
  if (kern::Fout f = winkel.Start()) {
    std::cerr << "proefwinkel: " << f.Tekst() << "\n";
    return 1;
  }
  auto code = winkel.MaakCode();
  std::cout << "api: " << winkel.Adres() << "\n"
            << "beheer: " << winkel.BeheerAdres() << "\n"
            << "koppelcode: " << code.code << " (geldig tot " << code.geldigTot.RFC3339() << ")\n"
            << std::flush;

  int sig = 0;
  sigwait(&stop, &sig);
  winkel.Stop();
  return 0;
}
