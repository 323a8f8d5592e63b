// Writes the seed corpora of the versie.json and zip fuzz targets. Usage:
// bijwerken_fuzz_zaad <map>; the seeds go to <map>/bijwerken_versiebestand/ and
// <map>/bijwerken_zip/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <tuple>

namespace {

// Appends the low 16 bits of v, low byte first, as zip stores its numbers: 0x031e becomes the
// bytes 1e 03.
void u16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the mark that opens an entry.
void u32(std::string& s, unsigned v) {
  u16(s, v & 0xffff);
  u16(s, v >> 16);
}

// A stored zip with the given entries (name, content, unix mode).
std::string zip(std::initializer_list<std::tuple<std::string, std::string, unsigned>> items) {
  std::string data, centraal;
  for (const auto& [naam, inhoud, modus] : items) {
    // Taken before the entry's header is appended, so it is the offset at which that header
    // starts; the central directory repeats it below.
    const unsigned plek = static_cast<unsigned>(data.size());
    const unsigned n = static_cast<unsigned>(inhoud.size());
    u32(data, 0x04034b50), u16(data, 10), u16(data, 0), u16(data, 0), u32(data, 0), u32(data, 0);
    u32(data, n), u32(data, n), u16(data, static_cast<unsigned>(naam.size())), u16(data, 0);
    data += naam + inhoud;
    u32(centraal, 0x02014b50), u16(centraal, 0x031e), u16(centraal, 10), u16(centraal, 0), u16(centraal, 0);
    u32(centraal, 0), u32(centraal, 0), u32(centraal, n), u32(centraal, n);
    u16(centraal, static_cast<unsigned>(naam.size())), u16(centraal, 0), u16(centraal, 0), u16(centraal, 0);
    // The unix mode sits in the upper 16 bits of the attributes; it is what tells a link (0120777)
    // from a plain file (0100644).
    u16(centraal, 0), u32(centraal, modus << 16), u32(centraal, plek);
    centraal += naam;
  }
  std::string eind;
  u32(eind, 0x06054b50), u16(eind, 0), u16(eind, 0), u16(eind, static_cast<unsigned>(items.size()));
  u16(eind, static_cast<unsigned>(items.size())), u32(eind, static_cast<unsigned>(centraal.size()));
  // The directory follows the entries directly, so the size of data is also the offset where the
  // directory begins.
  u32(eind, static_cast<unsigned>(data.size())), u16(eind, 0);
  return data + centraal + eind;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "gebruik: bijwerken_fuzz_zaad <map>\n";
    return 2;
  }
  const std::filesystem::path map = std::filesystem::path(argv[1]) / "bijwerken_versiebestand";
  std::filesystem::create_directories(map);
  // The seeds run from well-formed to malformed: 536870912 is exactly kMaxGrootte (512 << 20),
  // 1.06.0 is not in shortest form because of its leading zero, and the last seed has an array at
  // the top instead of an object.
  const std::string zaden[] = {
      R"({"versie":"1.7.0","uitgebracht":"2026-12-01T10:00:00Z",)"
      R"("mac":{"bestand":"Kavelo-1.7.0.zip","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","grootte":1234},)"
      R"("windows":{"bestand":"Kavelo-1.7.0.exe","sha256":"00","grootte":5},)"
      R"("linux":{"bestand":"Kavelo 1.7.0+linux.zip","sha256":"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08","grootte":536870912}})",
      R"({"versie":"1.06.0","linux":{"bestand":"../x.zip","sha256":"","grootte":-1}})",
      R"({"versie":"2.0.0","uitgebracht":"2026-13-40T99:00:00+25:00","linux":null,"mac":[]})",
      R"({"versie":7,"linux":{"grootte":1.5}})",
      R"([{"versie":"1.7.0"}])",
  };
  int i = 0;
  for (const auto& z : zaden) std::ofstream(map / ("zaad-" + std::to_string(i++) + ".json"), std::ios::binary) << z;
  const std::filesystem::path zipmap = std::filesystem::path(argv[1]) / "bijwerken_zip";
  std::filesystem::create_directories(zipmap);
  std::ofstream(zipmap / "app.zip", std::ios::binary)
      << zip({{"kavelo/", "", 040755u},
              {"kavelo/bin/kavelo", "#!/bin/sh\necho 1.7.0\n", 0100755u},
              {"kavelo/huidig", "bin", 0120777u}});
  // Two entries that point outside the unpack folder: a name that climbs with "..", and a link
  // whose content, its target, is an absolute path.
  std::ofstream(zipmap / "slecht.zip", std::ios::binary) << zip({{"../x", "x", 0100644u}, {"l", "/tmp", 0120777u}});
  return 0;
}
