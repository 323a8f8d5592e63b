/*
 * Runs the bekijk mode in-process on ZPL data from the project's own writer and checks what comes
 * back. ZplBestand writes two print jobs to a temporary folder; Bekijk runs the mode on the given
 * words and keeps its error and both output streams. The tests then compare the summary line, the
 * PNG signature and the error texts.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/kavelo/standen.h"
#include "printtaal/lees.h"
#include "printtaal/schrijf.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;

// The constructor does the whole run, so a test only reads the members; an empty Map will do
// because bekijk ignores that parameter.
struct Bekijk {
  std::ostringstream uit, fout;
  kern::Fout resultaat;
  explicit Bekijk(const std::vector<std::string>& woorden) {
    Uitvoer io{uit, fout};
    resultaat = bekijk(instelling::Map{}, woorden, io);
  }
};

struct ZplBestand {
  proefhulp::TijdelijkeMap map{"bekijk"};
  std::string pad = map / "opdracht.zpl";
  ZplBestand() {
    std::vector<raster::Beeld> paginas{raster::Beeld(16, 3), raster::Beeld(8, 2)};
    paginas[0].Zet(0, 0);
    paginas[0].Zet(15, 2);
    paginas[1].Zet(3, 1);
    // Two pages and two copies: written collated, so four images; a single
    // page with three copies after them: one image printed three times.
    printtaal::Opdracht o{.Beelden = paginas, .Aantal = 2, .DPI = 203, .BreedteMM = 2, .HoogteMM = 1};
    printtaal::Opdracht een{
        .Beelden = std::span(paginas).first(1), .Aantal = 3, .DPI = 203, .BreedteMM = 2, .HoogteMM = 1};
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test reads it.
    std::ofstream(pad, std::ios::binary) << printtaal::ZPL(o) << printtaal::ZPL(een);
  }
};

TEST(Bekijk, SchrijftGekozenBeeldAlsPNG) {
  ZplBestand zpl;
  Bekijk b({"--pagina", "2", zpl.pad});
  ASSERT_FALSE(b.resultaat) << b.resultaat;
  // Image 2 is the second page of the first copy, with its one dot at (3, 1).
  EXPECT_EQ(b.fout.str(), "5 beelden; beeld 2 is 8 \u00d7 2 punten, 1 zwart, 1 exemplaren\n");
  EXPECT_EQ(b.uit.str().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  Bekijk laatste({"--taal=zpl", "-pagina", "5", zpl.pad});
  ASSERT_FALSE(laatste.resultaat) << laatste.resultaat;
  EXPECT_EQ(laatste.fout.str(), "5 beelden; beeld 5 is 16 \u00d7 3 punten, 2 zwart, 3 exemplaren\n");
}

TEST(Bekijk, Fouten) {
  ZplBestand zpl;
  // Pages count from 1, so with five images 0 and 6 are the nearest numbers refused.
  struct {
    std::vector<std::string> woorden;
    std::string fout;
  } gevallen[] = {
      {{}, "gebruik: kavelo bekijk [--taal zpl] [--pagina 1] <bestand> > beeld.png"},
      {{zpl.pad, zpl.pad}, "gebruik: kavelo bekijk [--taal zpl] [--pagina 1] <bestand> > beeld.png"},
      {{"--pagina", "0", zpl.pad}, "er zijn 5 beelden"},
      {{"--pagina=6", zpl.pad}, "er zijn 5 beelden"},
      {{"--taal", "pdf", zpl.pad}, "de taal \"pdf\" kan de kavelo niet lezen"},
      {{"--onzin", zpl.pad}, "flag provided but not defined: -onzin"},
  };
  for (const auto& g : gevallen) {
    Bekijk b(g.woorden);
    EXPECT_EQ(b.resultaat.Tekst(), g.fout);
    // These failures all come before the PNG is written, so standard output stays empty.
    EXPECT_EQ(b.uit.str(), "") << g.fout;
  }
  Bekijk weg({"/bestaat/niet.zpl"});
  EXPECT_EQ(weg.resultaat.Tekst(), "open /bestaat/niet.zpl: no such file or directory");
}

}  // namespace
}  // namespace kavelo::app
