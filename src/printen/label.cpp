// A PDF for a label printer that has a driver: when its pages are not of
// the label's size, each page's content is redrawn to fill the label, so
// that the driver does not shrink an A4 page onto a small label or print
// a small page in one corner.
#include <cmath>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "printen/printen.h"

namespace kavelo::printen {

namespace {

std::int64_t punten(double mm, std::int64_t r) {
  return std::llround(mm / 25.4 * static_cast<double>(r));
}

// The dots of an image as 8-bit grey: black 0, white 255.
std::string grijs(const raster::Beeld& b) {
  std::string uit(static_cast<std::size_t>(b.Breedte() * b.Hoogte()), '\xff');
  std::size_t i = 0;
  for (std::int64_t y = 0; y < b.Hoogte(); ++y) {
    const auto rij = b.RijVan(y);
    for (std::int64_t x = 0; x < b.Breedte(); ++x, ++i) {
      if (rij[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) uit[i] = '\0';
    }
  }
  return uit;
}

}  // namespace

kern::Uitkomst<Document> Stuurder::opHetLabel(const kern::Context& ctx, const printers::Printer& printer,
                                              const Document& document) {
  if (document.Formaat != "pdf" || (printer.Soort != "label" && printer.Soort != "etiket") || printer.BreedteMM <= 0 ||
      printer.HoogteMM <= 0) {
    return document;
  }
  const std::int64_t r = DPI(ctx, printer);
  const raster::Maat maat{r, punten(printer.BreedteMM, r), punten(printer.HoogteMM, r)};
  auto t = tekenaar();
  auto past = t->Past(ctx, document.Inhoud, maat);
  // A PDF the rasteriser cannot judge goes to the driver as it is.
  if (!past || *past) return document;

  auto beelden = t->PDFVullend(ctx, document.Inhoud, maat, punten(2, r));
  if (!beelden) return kern::Mis(beelden.error());
  const double breedte = printer.BreedteMM * 72 / 25.4, hoogte = printer.HoogteMM * 72 / 25.4;
  std::vector<pdf::Pagina> paginas;
  paginas.reserve(beelden->size());
  for (const raster::Beeld& b : *beelden) {
    pdf::Pagina p(breedte, hoogte);
    if (kern::Fout f = p.Plaatje(b.Breedte(), b.Hoogte(), grijs(b), 0, 0, breedte, hoogte)) return kern::Mis(f);
    paginas.push_back(std::move(p));
  }
  Document uit = document;
  uit.Inhoud = pdf::Bestand(paginas);
  return uit;
}

}  // namespace kavelo::printen
