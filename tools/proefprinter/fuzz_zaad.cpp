// Writes the seeds of fuzz_zebra_antwoord and fuzz_brother_stand: the test
// printer's answers in each of its states. Usage: proefprinter_fuzz_zaad
// <map>; the seeds go to <map>/zebra_antwoord/ and <map>/brother_stand/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "proefprinter/antwoord.h"

namespace {

namespace fs = std::filesystem;
using kavelo::proefprinter::Staat;

// A file that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false.
bool schrijf(const fs::path& pad, const std::string& data) {
  std::ofstream f(pad, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage; 1 means a folder or seed could not be made.
  if (argc != 2) {
    std::cerr << "gebruik: proefprinter_fuzz_zaad <map>\n";
    return 2;
  }
  const fs::path map = argv[1];
  const fs::path zebra = map / "zebra_antwoord";
  const fs::path brother = map / "brother_stand";
  std::error_code fout;
  fs::create_directories(zebra, fout);
  fs::create_directories(brother, fout);
  if (fout) {
    std::cerr << "proefprinter_fuzz_zaad: " << fout.message() << "\n";
    return 1;
  }
  // The index of a state becomes the suffix of its three seeds: the state with only KopOpen set
  // gives hs-1, hi-1 and stand-1. Inserting a state in the middle therefore renumbers the seeds
  // after it; adding one at the end does not.
  const std::vector<Staat> staten = {
      {},
      {.KopOpen = true},
      {.PapierOp = true},
      {.Pauze = true},
      {.KopOpen = true, .PapierOp = true, .Pauze = true},
      {.RolBreedteMM = 62, .RolLengteMM = 29},
      {.Model = "ZT410-300dpi", .Dichtheid = "12", .BrotherModel = 'D'},
      {.Model = "GK420d", .Dichtheid = "6", .BrotherModel = '8'},
  };
  bool goed = true;
  for (std::size_t i = 0; i < staten.size(); ++i) {
    const std::string n = std::to_string(i);
    // The &= does not short-circuit, so one failed write still lets the other seeds be written and
    // shows in the exit status.
    goed &= schrijf(zebra / ("hs-" + n), kavelo::proefprinter::ZebraStatus(staten[i]));
    goed &= schrijf(zebra / ("hi-" + n), kavelo::proefprinter::ZebraIdentiteit(staten[i]));
    goed &= schrijf(brother / ("stand-" + n), kavelo::proefprinter::BrotherStatus(staten[i]));
  }
  return goed ? 0 : 1;
}
