// proefprinter: the test label printer as a program of its own, for trying
// the service by hand. It listens on 127.0.0.1, keeps each job in the
// folder given, and runs until SIGINT or SIGTERM.
//
//   proefprinter -poort 9100 -map /tmp/opdrachten [-taal zpl] [-snelheid 2] [-kop-open] [-papier-op] ...
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "kern/vlaggen.h"
#include "proefprinter/proefprinter.h"

int main(int argc, char** argv) {
  using namespace kavelo;
  kern::Vlaggen v("proefprinter");
  int poort = 9100;
  std::string map, taal;
  proefprinter::Staat staat;
  int breedte = 62, lengte = 0;
  v.Getal("poort", &poort, 9100, "poort op 127.0.0.1 (0: een vrije)");
  v.Tekst("map", &map, "", "map waarin elke opdracht als bestand komt");
  v.Tekst("taal", &taal, "", "printertaal waarin elke opdracht ook als PNG in de map komt (zpl, brother, ...)");
  v.Schakelaar("kop-open", &staat.KopOpen, false, "meld een open klep");
  v.Schakelaar("papier-op", &staat.PapierOp, false, "meld dat de labels op zijn");
  v.Schakelaar("pauze", &staat.Pauze, false, "meld een pauze (Zebra)");
  v.Schakelaar("zwijgen", &staat.Zwijgen, false, "beantwoord geen enkele vraag");
  v.Getal("rol-breedte", &breedte, 62, "breedte van de Brother-rol in mm");
  v.Getal("rol-lengte", &lengte, 0, "lengte van de Brother-etiketten in mm (0: doorlopend)");
  int snelheid = 0, papierOpNa = 0;
  v.Getal("snelheid", &snelheid, 0, "labels per seconde (0: elk label meteen)");
  v.Getal("papier-op-na", &papierOpNa, 0, "de labels raken op na zoveel labels (met -snelheid; 0: nooit)");
  if (v.Ontleed(std::vector<std::string>(argv + 1, argv + argc))) return 2;
  if (poort < 0 || poort > 65535 || breedte < 0 || breedte > 255 || lengte < 0 || lengte > 255 || snelheid < 0 ||
      snelheid > 1000 || papierOpNa < 0) {
    std::cerr << "proefprinter: poort, rol-breedte, rol-lengte, snelheid of papier-op-na valt buiten het bereik\n";
    return 2;
  }
  if (papierOpNa > 0) staat.PapierOpNa = papierOpNa;
  if (!taal.empty() && map.empty()) {
    std::cerr << "proefprinter: -taal werkt alleen met -map\n";
    return 2;
  }
  staat.RolBreedteMM = breedte;
  staat.RolLengteMM = lengte;

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t signalen;
  sigemptyset(&signalen);
  sigaddset(&signalen, SIGINT);
  sigaddset(&signalen, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signalen, nullptr);

  auto p = proefprinter::Proefprinter::Start(
      {.Poort = static_cast<std::uint16_t>(poort), .Map = map, .Taal = taal, .LabelsPerSeconde = double(snelheid)});
  if (!p) {
    std::cerr << "proefprinter: " << p.error().Tekst() << "\n";
    return 1;
  }
  if (kern::Fout f = (*p)->ZetStaat(staat)) {
    std::cerr << "proefprinter: " << f.Tekst() << "\n";
    return 1;
  }
  std::cout << "proefprinter luistert op " << (*p)->Adres() << std::endl;
  int sig = 0;
  sigwait(&signalen, &sig);
  std::cout << "proefprinter stopt na " << (*p)->Opdrachten().size() << " opdrachten" << std::endl;
  return 0;
}
