// Writes the seed corpus of the printer-language fuzz targets: streams made
// by the writers for a few page sizes, copies and page counts, and field
// data and PackBits made the same way. Usage: kavelo_fuzz_zaad <map>; the
// seeds of fuzz_printtaal_<naam> go to <map>/printtaal_<naam>/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "printtaal/intern/gf.h"
#include "printtaal/intern/packbits.h"
#include "printtaal/rol.h"
#include "printtaal/schrijf.h"

namespace {

using kavelo::raster::Beeld;
namespace fs = std::filesystem;
using namespace kavelo::printtaal;

// The same zaad gives the same dots on each run, because the output of mt19937 is fixed by the
// standard. The width must be at least 1, since it is the divisor of the column draw.
Beeld patroon(std::int64_t w, std::int64_t h, unsigned zaad) {
  std::mt19937 r(zaad);
  Beeld b(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    // Rows 1, 4, 7 and so on get no dots, so runs of drawn rows are broken up.
    if (y % 3 == 1) continue;
    for (std::int64_t i = 0; i < 1 + w / 6; ++i) b.Zet(static_cast<std::int64_t>(r() % static_cast<unsigned>(w)), y);
  }
  return b;
}

// A file that cannot be opened leaves the stream failed; the write then does nothing and the
// result is false.
bool schrijf(const fs::path& map, const std::string& naam, std::string_view data) {
  std::ofstream f(map / naam, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "gebruik: kavelo_fuzz_zaad <map>\n";
    return 2;
  }
  const fs::path basis = argv[1];
  struct Taal {
    const char* naam;
    std::string (*schrijf)(const Opdracht&);
  };
  const Taal talen[] = {{"zpl", &ZPL}, {"epl", &EPL},       {"tspl", &TSPL},
                        {"dpl", &DPL}, {"escpos", &ESCPOS}, {"brother", &Brother}};
  struct Maat {
    std::int64_t w, h;
  };
  // 1 and 9 dots leave spare bits in the last byte, 64 fills its bytes exactly, and 2041 is one
  // dot past a DPL strip, so that writer makes two graphics.
  const Maat maten[] = {{1, 1}, {9, 3}, {64, 12}, {2041, 2}};
  bool goed = true;
  for (const Taal& t : talen) {
    const fs::path map = basis / (std::string("printtaal_") + t.naam);
    fs::create_directories(map);
    int nr = 0;
    for (const Maat& m : maten) {
      for (std::int64_t aantal : {1, 3}) {
        for (int paginas : {1, 2}) {
          std::vector<Beeld> p;
          // nr + i gives the two pages of one stream different dots; nr itself moves on only once
          // the file is written.
          for (int i = 0; i < paginas; ++i) p.push_back(patroon(m.w, m.h, static_cast<unsigned>(nr + i)));
          const std::string data = t.schrijf({.Beelden = p, .Aantal = aantal, .DPI = 203, .BreedteMM = 62});
          // &= still runs the write after an earlier failure, so one bad file does not stop the
          // others.
          goed &= schrijf(map, "zaad" + std::to_string(nr++), data);
        }
      }
    }
    if (std::string_view(t.naam) == "brother") {
      // Without compression, on a wide printer, and a die-cut label.
      const std::vector<Beeld> p{patroon(700, 4, 1)};
      goed &= schrijf(map, "ruw", Brother({.Beelden = p, .Brother = ZoekBrotherRol(62, 0, false, false)}));
      goed &= schrijf(map, "breed", Brother({.Beelden = p, .Brother = ZoekBrotherRol(102, 51, true, true)}));
      goed &= schrijf(map, "label", Brother({.Beelden = p, .BreedteMM = 29, .HoogteMM = 90}));
    }
    if (std::string_view(t.naam) == "zpl") {
      // Two bytes a row: "FF," gives FF 00, "!" FF FF, ":" repeats that row, and "J0" is four
      // zeros, together the 8 bytes announced.
      goed &= schrijf(map, "hex", "^XA^PW16\n^LL4^FO0,0^GFA,8,8,2,FF,!:J0^FS^PQ2^XZ");
    }
  }

  const fs::path gf = basis / "printtaal_gf";
  fs::create_directories(gf);
  // Each number is the bytes per row of its text: 20 dots need 3. In the fourth, "hF" is 40
  // digits, so 20 bytes or five rows of 4.
  const std::vector<std::pair<std::int64_t, std::string>> velden = {
      {1, z64(patroon(8, 4, 1).Punten())}, {3, z64(patroon(20, 6, 2).Punten())}, {2, "FF,!:J0"}, {4, "hF,gA!::GH0A1"},
      {1, ":Z64:eNr7DwABAAEA:68e6"},
  };
  int nr = 0;
  for (const auto& [rij, tekst] : velden) {
    // Low byte first, as the ^GFA target reads it back: 3 becomes 03 00.
    std::string data{static_cast<char>(rij & 0xFF), static_cast<char>(rij >> 8)};
    goed &= schrijf(gf, "zaad" + std::to_string(nr++), data + tekst);
  }

  const fs::path pak = basis / "printtaal_pakuit";
  fs::create_directories(pak);
  nr = 0;
  // The 1296-dot row is 162 bytes, more than the 128 one PackBits run can hold.
  for (const Beeld& b : {patroon(720, 1, 1), patroon(1296, 1, 2), Beeld(720, 1), patroon(64, 4, 3)}) {
    const auto p = packBits(b.Punten());
    goed &= schrijf(pak, "zaad" + std::to_string(nr++), std::string(p.begin(), p.end()));
  }
  if (!goed) {
    std::cerr << "kavelo_fuzz_zaad: kon niet alles schrijven in " << basis << "\n";
    return 1;
  }
  return 0;
}
