// One queue of the computer as a Printer.
#include "printers/adres.h"
#include "printers/herken.h"
#include "printers/indeling.h"
#include "printers/stand.h"
#include "printers/zoeker.h"

namespace kavelo::printers {

Printer deelIn(const kenmerken& k) {
  Printer p;
  p.Sleutel = "cups:" + k.wachtrij;
  p.Wachtrij = k.wachtrij;
  // The description is optional in CUPS, so the queue name stands in when it is empty.
  p.Naam = k.info.empty() ? k.wachtrij : k.info;
  p.Model = modelNaam(k.model);
  p.Standaard = k.standaard;
  p.Apparaat = k.uri;

  const Verbinding v = verbindingVan(k.uri, k.model);
  p.Verbinding = v.tekst;
  // Socket is set for raw TCP queues only. KanHerstellen needs it together with Wachtrij.
  if (v.schema == "socket") p.Socket = hostEnPoort(v.host, v.poort);

  // The kind must be settled before Stand is called below, because Stand takes p.Soort.
  deelSoortIn(p, {.tekst = k.info + " " + k.wachtrij + " " + k.model,
                  .stuurprogramma = k.model,
                  .media = k.media,
                  .mediaLijst = k.mediaLijst,
                  .dpi = k.dpi});
  const Staat s = Stand(k.toestand, k.neemtAan, k.redenen, p.Soort);
  p.Stand = s.Stand;
  p.StandTekst = s.Tekst;

  // This comes last so that it overrules the kind, paper and state worked out above. Wachtrij,
  // Socket and Sleutel stay as they are, because Herstel builds the replacement from them.
  if (v.schema == "socket" && v.poort == 631) {
    p.Stuurprogramma = false;
    p.Onbruikbaar = true;
    p.Soort = "onbekend";
    p.Taal = "onbekend";
    p.Papier = "Nog onbekend";
    p.BreedteMM = p.HoogteMM = p.DPI = 0;
    p.Stand = "fout";
    p.StandTekst = "Werkt waarschijnlijk niet";
    p.Uitleg =
        "De Mac stuurt ruwe data naar poort 631. Dat is de poort voor gewoon netwerkprinten, dus zo werkt hij "
        "waarschijnlijk niet.";
  }
  return p;
}

}  // namespace kavelo::printers
