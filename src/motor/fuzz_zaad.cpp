// Seeds for fuzz_motor_berichten (see scripts/fuzz-kort): every record the
// shop sends, as JSON with all its keys. motor_fuzz_zaad <map> writes them
// into <map>/motor_berichten/.
#include <filesystem>
#include <fstream>
#include <string>

#include "motor/berichten.h"

// Takes the target folder as its one argument and returns 2 for any other number of arguments.
int main(int argc, char** argv) {
  using namespace kavelo;
  if (argc != 2) return 2;
  const std::filesystem::path map = std::filesystem::path(argv[1]) / "motor_berichten";
  // Also fine when the folder exists already, so the program can run again over earlier seeds.
  std::filesystem::create_directories(map);
  motor::Opdracht o{.ID = 12,
                    .Printer = "cups:Rol",
                    .Document = "Label",
                    .Formaat = "zpl",
                    .Aantal = 2,
                    .GemaaktOp = kern::Tijd::VanUnix(1796570700)};
  // The first seed is a list of two jobs, for the branch of the fuzz target that walks an array;
  // the others are single records with default values.
  const kern::Json zaden[] = {kern::Json::array({motor::NaarJson(o), motor::NaarJson(o)}),
                              motor::NaarJson(motor::Computer{}),
                              motor::NaarJson(motor::Winkel{}),
                              motor::NaarJson(motor::Koppeling{}),
                              motor::NaarJson(motor::NieuweSleutel{}),
                              motor::NaarJson(motor::PrinterMelding{}),
                              motor::NaarJson(motor::InMorvan{})};
  // The index is the file name, 0 to 6, so a second run overwrites the same files.
  int i = 0;
  for (const auto& z : zaden) std::ofstream(map / std::to_string(i++)) << kern::SchrijfJson(z);
  return 0;
}
