// Seeds for fuzz_kern_tijd (see scripts/fuzz-kort): kern_fuzz_zaad <map>
// writes them into <map>/kern_tijd/.
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path map = std::filesystem::path(argv[1]) / "kern_tijd";
  std::filesystem::create_directories(map);
  // Times with Z or an offset, with and without a fraction, a leap day, and lower-case t and z.
  const char* zaden[] = {"2026-12-06T16:25:00.123+01:00", "2026-12-06T15:25:00Z", "0001-01-01T00:00:00Z",
                         "2028-02-29T23:59:59.999999999-23:59", "1970-01-01t00:00:00.5z"};
  int i = 0;
  // Files are named 0 to 4, so a second run overwrites them.
  for (const char* z : zaden) std::ofstream(map / std::to_string(i++)) << z;
  return 0;
}
