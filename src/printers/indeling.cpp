/*
 * Turns the recognised text and default media of a queue into the language, kind and paper fields
 * of a Printer. The kind is settled before the paper, because the paper text and the DPI depend on
 * it.
 */
#include "printers/indeling.h"

#include "printers/herken.h"
#include "printers/papier.h"

namespace kavelo::printers {

void deelSoortIn(Printer& p, const Wachtrijbeschrijving& w) {
  const bool rauw = rauwStuurprogramma(w.stuurprogramma);
  const bool algemeen = algemeenStuurprogramma(w.stuurprogramma);
  const Herkenning h = herken(w.tekst);

  if (!h.taal.empty() && (rauw || algemeen)) {
    p.Taal = h.taal;
    p.Stuurprogramma = false;
  } else if (rauw) {
    p.Taal = "onbekend";
    p.Stuurprogramma = false;
  } else {
    p.Taal = h.taal.empty() ? "pdf" : h.taal;
    p.Stuurprogramma = true;
  }

  const Mediamaat maat = mediaMaat(w.media);
  // With a generic driver the size counts only if no kind was recognised: an HP_OfficeJet on A4
  // keeps 210 by 297, a Zebra gets 0 by 0.
  const bool maatTelt = maat.ok && !rauw && !(algemeen && !h.soort.empty());

  if (!h.soort.empty()) {
    p.Soort = h.soort;
  } else if (maatTelt) {
    p.Soort = soortVanMaat(maat.breedte, maat.hoogte);
  } else if (h.kantoor) {
    p.Soort = "a4";
  } else {
    p.Soort = "onbekend";
  }

  if (maatTelt) {
    p.Papier = papierTekst(p.Soort, w.media, w.mediaLijst, maat.breedte, maat.hoogte);
    p.BreedteMM = heleMM(maat.breedte);
    p.HoogteMM = heleMM(maat.hoogte);
    p.DPI = p.Soort == "a4" ? 0 : w.dpi;
  } else {
    p.Papier = papierOnbekend(p.Soort);
    p.BreedteMM = 0;
    p.HoogteMM = 0;
    p.DPI = 0;
  }
}

}  // namespace kavelo::printers
