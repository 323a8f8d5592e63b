// Mode "omzetten": a PDF or PNG file into the language of a label or
// receipt printer, prepared exactly as a job for such a printer would be,
// written to standard output. Nothing is written when it fails.
#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/kavelo/standen.h"
#include "kern/aanhalen.h"
#include "kern/bestand.h"
#include "kern/vlaggen.h"
#include "printen/printen.h"

namespace kavelo::app {
namespace {

using namespace std::chrono_literals;

// A label's PDF is seldom more than a few megabytes; a shop's job is held
// to less than this as well.
constexpr std::size_t kMaxInvoer = 256u << 20;

bool eindigtOpPng(std::string naam) {
  std::transform(naam.begin(), naam.end(), naam.begin(), [](unsigned char c) { return std::tolower(c); });
  return naam.size() >= 4 && naam.compare(naam.size() - 4, 4, ".png") == 0;
}

}  // namespace

kern::Fout omzetten(const instelling::Map&, const std::vector<std::string>& woorden, Uitvoer& io) {
  kern::Vlaggen vlaggen("omzetten");
  std::string taal;
  int dpi = 0, breedte = 0, hoogte = 0;
  vlaggen.Tekst("taal", &taal, "zpl", "zpl, epl, tspl, dpl, escpos of brother");
  vlaggen.Getal("dpi", &dpi, 0, "de resolutie van de printer (0: de gewone van die taal)");
  vlaggen.Getal("breedte", &breedte, 0, "breedte van het label in mm (0: de gewone)");
  vlaggen.Getal("hoogte", &hoogte, 0, "hoogte van het label in mm (0: de gewone)");
  vlaggen.Uitvoer(&io.fout);
  if (kern::Fout f = vlaggen.Ontleed(woorden)) return f;
  if (vlaggen.Rest().size() != 1) {
    return kern::Fout::Nieuw(
        "gebruik: kavelo omzetten [--taal zpl] [--dpi 203] [--breedte 100 --hoogte 150] <bestand.pdf|png>");
  }
  const std::string& pad = vlaggen.Rest()[0];
  auto inhoud = kern::LeesBestand(pad, kMaxInvoer);
  if (!inhoud) return inhoud.error();
  const std::string formaat = eindigtOpPng(pad) ? "png" : "pdf";

  printers::Printer printer;
  printer.Taal = taal;
  printer.DPI = dpi;
  printer.BreedteMM = breedte;
  printer.HoogteMM = hoogte;
  if (!printen::moetOmzetten(formaat, printer))
    return kern::Foutf("naar {} kan de kavelo niet omzetten", kern::Aanhalen(taal));

  // The rasteriser without cache, child process or log, and no test-mode
  // limit: this command only converts a file.
  printen::Stuurder stuurder;
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 300s);
  // Only the conversion step of Maak: this printer record has no socket and
  // no queue, so there is no route to choose (Kies would refuse it).
  auto omgezet = stuurder.zetOm(ctx, printer, {pad, formaat, std::move(*inhoud), 1});
  stop();
  if (!omgezet) {
    // At the terminal the whole account counts: the sentence and what lay
    // beneath it, which the output layer keeps in the chain for the log.
    const kern::Fout& f = omgezet.error();
    const kern::Fout oorzaak = f.Oorzaak();
    if (!oorzaak || f.Tekst().find(oorzaak.Tekst()) != std::string::npos) return f;
    std::string zin = f.Tekst();
    if (zin.ends_with('.')) zin.pop_back();
    return kern::Fout::Omhul(zin + ": " + oorzaak.Tekst(), f);
  }

  io.uit.write(omgezet->document.Inhoud.data(), static_cast<std::streamsize>(omgezet->document.Inhoud.size()));
  io.uit.flush();
  if (!io.uit) return kern::Fout::Nieuw("write /dev/stdout: de uitvoer kan niet worden geschreven");
  return {};
}

}  // namespace kavelo::app
