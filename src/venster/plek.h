// The window's position and size, remembered in the data folder
// ("venster-plek.json") so that the window reopens where it was left.
//
//   {"x":120,"y":80,"breedte":920,"hoogte":724}
//
// Sizes are those of the whole window; a file that is damaged, too large or
// holds sizes outside the bounds below counts as absent (the window is then
// centred at its first-use size).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "instelling/map.h"
#include "kern/fout.h"
#include "kern/json.h"

namespace kavelo::venster {

inline constexpr const char* kPlekBestand = "venster-plek.json";
inline constexpr int kMinBreedte = 560;
inline constexpr int kMinHoogte = 440;
inline constexpr int kMaxMaat = 16384;     // larger than any screen
inline constexpr int kMaxAfstand = 65536;  // |x|, |y| over several screens

struct Plek {
  int X = 0;
  int Y = 0;
  int Breedte = 0;
  int Hoogte = 0;
  friend bool operator==(const Plek&, const Plek&) = default;
};

kern::Json NaarJson(const Plek& p);
// Fails on a missing field, a wrong type or a value outside the bounds.
kern::Fout VanJson(const kern::Json& j, Plek& p);

// The remembered place; nullopt when there is none or it cannot be used.
std::optional<Plek> LeesPlek(const instelling::Map& map);
// Writes the place through SchrijfVeilig (mode 0600).
kern::Fout BewaarPlek(const instelling::Map& map, const Plek& p);

// A screen's usable area.
struct Vlak {
  int X = 0;
  int Y = 0;
  int Breedte = 0;
  int Hoogte = 0;
};

// True when enough of the window lies on one of the screens to grab and
// move it (a screen that was unplugged since leaves it nowhere).
bool OpEenScherm(const Plek& p, std::span<const Vlak> schermen);

}  // namespace kavelo::venster
