// Code 128 bar codes in code set B: symbols, check symbol, element widths.
#include <array>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "pdf/pdf.h"

namespace kavelo::pdf {
namespace {

// The element widths of symbols 0 to 105 (bar, space, bar, space, bar,
// space; eleven modules each). The stop symbol has seven elements and is
// kept apart.
constexpr std::array<const char*, 106> kPatronen = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232",
};
constexpr const char* kStop = "2331112";
constexpr int kStartB = 104;

void voegToe(std::vector<int>& breedtes, const char* patroon) {
  for (const char* p = patroon; *p; ++p) breedtes.push_back(*p - '0');
}

}  // namespace

kern::Uitkomst<std::vector<int>> Code128(std::string_view tekst) {
  std::vector<int> symbolen;
  symbolen.reserve(tekst.size() + 3);
  symbolen.push_back(kStartB);
  std::int64_t som = kStartB;
  std::int64_t positie = 1;
  for (char t : tekst) {
    const auto c = static_cast<unsigned char>(t);
    // Any byte of a multi-byte character is outside the range as well.
    if (c < 0x20 || c > 0x7E) return kern::Mis(kern::Fout::Nieuw("code 128B kan alleen gewone tekens"));
    const int waarde = c - 32;
    symbolen.push_back(waarde);
    // Kept modulo 103 as it goes, so long texts cannot overflow.
    som = (som + (positie % 103) * waarde) % 103;
    ++positie;
  }
  symbolen.push_back(static_cast<int>(som));

  std::vector<int> breedtes;
  breedtes.reserve(symbolen.size() * 6 + 7);
  for (int s : symbolen) voegToe(breedtes, kPatronen[static_cast<std::size_t>(s)]);
  voegToe(breedtes, kStop);
  return breedtes;
}

double Code128Modules(std::string_view tekst) {
  auto breedtes = Code128(tekst);
  if (!breedtes) return 0;
  return std::accumulate(breedtes->begin(), breedtes->end(), 0.0);
}

}  // namespace kavelo::pdf
