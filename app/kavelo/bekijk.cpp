// Mode "bekijk": renders printer-language data back into one PNG, so that
// what a label or receipt printer received can be looked at.
#include "app/kavelo/standen.h"

#include "kern/bestand.h"
#include "kern/vlaggen.h"
#include "printtaal/lees.h"

namespace kavelo::app {
namespace {
// A job for one label printer is seldom more than a few megabytes.
constexpr std::size_t kMaxInvoer = 256u << 20;
}  // namespace

kern::Fout bekijk(const instelling::Map&, const std::vector<std::string>& woorden, Uitvoer& io) {
  kern::Vlaggen vlaggen("bekijk");
  std::string taal;
  int pagina = 1;
  vlaggen.Tekst("taal", &taal, "zpl", "zpl, epl, tspl, dpl, escpos, brother of brother-breed (QL-1100)");
  vlaggen.Getal("pagina", &pagina, 1, "welk beeld");
  vlaggen.Uitvoer(&io.fout);
  if (kern::Fout f = vlaggen.Ontleed(woorden)) return f;
  if (vlaggen.Rest().size() != 1) {
    return kern::Fout::Nieuw("gebruik: kavelo bekijk [--taal zpl] [--pagina 1] <bestand> > beeld.png");
  }
  auto data = kern::LeesBestand(vlaggen.Rest()[0], kMaxInvoer);
  if (!data) return data.error();
  auto gelezen = printtaal::Lees(taal, *data);
  if (!gelezen) return gelezen.error();
  const auto aantal = static_cast<int>(gelezen->Beelden.size());
  if (pagina < 1 || pagina > aantal) return kern::Foutf("er zijn {} beelden", aantal);
  const raster::Beeld& beeld = gelezen->Beelden[static_cast<std::size_t>(pagina - 1)];
  io.fout << fmt::format("{} beelden; beeld {} is {} \u00d7 {} punten, {} zwart, {} exemplaren\n", aantal, pagina,
                         beeld.Breedte(), beeld.Hoogte(), beeld.AantalZwart(),
                         gelezen->Aantallen[static_cast<std::size_t>(pagina - 1)]);
  auto png = beeld.PNG();
  if (!png) return png.error();
  io.uit.write(png->data(), static_cast<std::streamsize>(png->size()));
  io.uit.flush();
  if (!io.uit) return kern::Fout::Nieuw("write /dev/stdout: de uitvoer kan niet worden geschreven");
  return {};
}

}  // namespace kavelo::app
