#include "venster/plek.h"

#include <algorithm>
#include <cstdlib>

#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"

namespace kavelo::venster {
namespace {

constexpr std::size_t kMaxBestand = 4096;
// The part of a window that must lie on a screen to grab and move it.
constexpr int kGrijpBreedte = 100;
constexpr int kGrijpHoogte = 40;

}  // namespace

kern::Json NaarJson(const Plek& p) {
  kern::Json j = kern::Json::object();
  j["x"] = p.X;
  j["y"] = p.Y;
  j["breedte"] = p.Breedte;
  j["hoogte"] = p.Hoogte;
  return j;
}

kern::Fout VanJson(const kern::Json& j, Plek& p) {
  if (!j.is_object()) return kern::Fout::Nieuw("geen JSON-object");
  Plek n;
  if (kern::Fout f = kern::VeldLezer(j)
                         .Nodig("x", n.X, {-kMaxAfstand, kMaxAfstand})
                         .Nodig("y", n.Y, {-kMaxAfstand, kMaxAfstand})
                         .Nodig("breedte", n.Breedte, {kMinBreedte, kMaxMaat})
                         .Nodig("hoogte", n.Hoogte, {kMinHoogte, kMaxMaat})
                         .Fout()) {
    return f;
  }
  p = n;
  return {};
}

std::optional<Plek> LeesPlek(const instelling::Map& map) {
  // A FIFO or a device in its place must not hold the window's start.
  auto tekst = kern::LeesGewoonBestand(map.Bestand(kPlekBestand), kMaxBestand);
  if (!tekst) return std::nullopt;
  auto j = kern::LeesJson(*tekst);
  if (!j) return std::nullopt;
  Plek p;
  if (VanJson(*j, p)) return std::nullopt;
  return p;
}

kern::Fout BewaarPlek(const instelling::Map& map, const Plek& p) {
  return instelling::SchrijfVeilig(map.Bestand(kPlekBestand), kern::SchrijfJson(NaarJson(p)) + "\n", 0600);
}

bool OpEenScherm(const Plek& p, std::span<const Vlak> schermen) {
  return std::any_of(schermen.begin(), schermen.end(), [&](const Vlak& s) {
    const long links = std::max<long>(p.X, s.X);
    const long rechts = std::min<long>(long{p.X} + p.Breedte, long{s.X} + s.Breedte);
    // Only the top of the window counts: that is where it is grabbed.
    const long boven = std::max<long>(p.Y, s.Y);
    const long onder = std::min<long>(long{p.Y} + std::min(p.Hoogte, kGrijpHoogte), long{s.Y} + s.Hoogte);
    return rechts - links >= kGrijpBreedte && onder - boven >= std::min(kGrijpHoogte, p.Hoogte);
  });
}

}  // namespace kavelo::venster
