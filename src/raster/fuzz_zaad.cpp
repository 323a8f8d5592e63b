// Writes the seed corpus of the rasteriser's fuzz target: PDFs made by the
// PDF writer with text, bar codes, images and pages of several sizes and
// orientations. Usage: raster_fuzz_zaad <map>; the seeds go to
// <map>/raster_pdf/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pdf/pdf.h"

namespace {

namespace fs = std::filesystem;
using kavelo::pdf::Pagina;

bool schrijf(const fs::path& map, const std::string& naam, const std::string& data) {
  std::ofstream f(map / naam, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

// A label page; a part that cannot be drawn is reported and clears goed.
Pagina label(double b, double h, bool& goed) {
  Pagina p(b, h);
  p.Tekst(true, "Kavelo", 10, h - 30, 18);
  p.Tekst(false, "Proefprint \u20ac 12,50", 10, h - 50, 9);
  if (auto breed = p.Streepjescode("KAVELO-1", 10, 20, 1, 40); !breed) {
    std::cerr << "streepjescode: " << breed.error() << "\n";
    goed = false;
  }
  std::string grijs(16 * 16, '\xff');
  for (int i = 0; i < 16 * 16; i += 3) grijs[static_cast<std::size_t>(i)] = 0;
  if (kavelo::kern::Fout f = p.Plaatje(16, 16, grijs, b - 60, h - 60, 50, 50)) {
    std::cerr << "plaatje: " << f << "\n";
    goed = false;
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "gebruik: raster_fuzz_zaad <map>\n";
    return 2;
  }
  const fs::path map = fs::path(argv[1]) / "raster_pdf";
  fs::create_directories(map);
  bool goed = true;
  goed &= schrijf(map, "label.pdf", kavelo::pdf::Bestand({label(283.46, 425.2, goed)}));
  goed &= schrijf(map, "liggend.pdf", kavelo::pdf::Bestand({label(300, 200, goed)}));
  goed &= schrijf(map, "a4-twee.pdf", kavelo::pdf::Bestand({label(595, 842, goed), label(100, 100, goed)}));
  goed &= schrijf(map, "bon.pdf", kavelo::pdf::Bestand({label(204, 600, goed)}));
  goed &= schrijf(map, "leeg.pdf", kavelo::pdf::Bestand({}));
  return goed ? 0 : 1;
}
