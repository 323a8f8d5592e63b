// Every writer's stream read back by its reader gives the same dots, for
// pages of several sizes (up to 12000 dots), copies and page counts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "printtaal/lees.h"
#include "printtaal/rol.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {
namespace {

using raster::Beeld;

// A page with a bit of everything: random dots, blank rows, runs of equal
// rows longer than a DPL repeat record holds, and full black rows.
Beeld patroon(std::int64_t w, std::int64_t h, unsigned zaad) {
  std::mt19937 r(zaad);
  Beeld b(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    const int soort = static_cast<int>((y / 7 + zaad) % 5);
    if (soort == 0) continue;  // blank
    if (soort == 1 && y > 0 && y % 300 != 0) {
      // repeat the row above
      for (std::int64_t x = 0; x < w; ++x) {
        if (b.Zwart(x, y - 1)) b.Zet(x, y);
      }
      continue;
    }
    if (soort == 2) {
      for (std::int64_t x = 0; x < w; ++x) b.Zet(x, y);
      continue;
    }
    const std::int64_t stippen = 1 + static_cast<std::int64_t>(r() % static_cast<unsigned>(w / 4 + 1));
    for (std::int64_t i = 0; i < stippen; ++i) b.Zet(static_cast<std::int64_t>(r() % static_cast<unsigned>(w)), y);
  }
  // Corners, so that edges are covered in every language.
  b.Zet(0, 0);
  b.Zet(w - 1, h - 1);
  return b;
}

// The page as a reader of a byte-oriented language sees it: breedte dots
// wide, columns beyond the page white, columns beyond breedte dropped.
Beeld opBreedte(const Beeld& b, std::int64_t breedte) {
  Beeld uit(breedte, b.Hoogte());
  for (std::int64_t y = 0; y < b.Hoogte(); ++y) {
    for (std::int64_t x = 0; x < std::min(breedte, b.Breedte()); ++x) {
      if (b.Zwart(x, y)) uit.Zet(x, y);
    }
  }
  return uit;
}

struct Taal {
  const char* naam;
  std::string (*schrijf)(const Opdracht&);
  bool kopieenAlsBeelden;  // the reader gives one image per printed copy
};

const Taal kTalen[] = {
    {"zpl", &ZPL, false}, {"epl", &EPL, false},      {"tspl", &TSPL, false},
    {"dpl", &DPL, false}, {"escpos", &ESCPOS, true}, {"brother", &Brother, true},
};

// What the reader of taal must give for the page b.
Beeld verwacht(std::string_view taal, const Beeld& b, const BrotherRol& rol) {
  if (taal == "zpl") return b;
  if (taal.starts_with("brother")) return opBreedte(b, rol.Punten);
  return opBreedte(b, b.Rij() * 8);
}

void controleer(const Taal& t, std::string_view lezer, const Opdracht& o, const BrotherRol& rol) {
  const std::string data = t.schrijf(o);
  auto r = Lees(lezer, data);
  ASSERT_TRUE(r) << lezer << ": " << r.error().Tekst();
  // The images in print order, with their copy counts.
  std::vector<const Beeld*> bladen;
  std::vector<std::int64_t> aantallen;
  if (o.Beelden.size() == 1 && !t.kopieenAlsBeelden) {
    bladen.push_back(&o.Beelden[0]);
    aantallen.push_back(o.aantal());
  } else {
    for (std::int64_t k = 0; k < o.aantal(); ++k) {
      for (const Beeld& b : o.Beelden) {
        bladen.push_back(&b);
        aantallen.push_back(1);
      }
    }
  }
  ASSERT_EQ(r->Beelden.size(), bladen.size()) << lezer;
  EXPECT_EQ(r->Aantallen, aantallen) << lezer;
  for (std::size_t i = 0; i < bladen.size(); ++i) {
    const Beeld v = verwacht(lezer, *bladen[i], rol);
    const Beeld& g = r->Beelden[i];
    EXPECT_EQ(g.Breedte(), v.Breedte()) << lezer << " beeld " << i;
    EXPECT_EQ(g.Hoogte(), v.Hoogte()) << lezer << " beeld " << i;
    EXPECT_TRUE(g == v) << lezer << " beeld " << i << ": " << g.AantalZwart() << " zwart, verwacht " << v.AantalZwart();
  }
}

TEST(Rondgang, ElkeTaalElkeMaat) {
  struct Maat {
    std::int64_t w, h;
  };
  const Maat maten[] = {{1, 1}, {8, 1}, {9, 3}, {203, 150}, {696, 40}, {2040, 3}, {2041, 5}, {4081, 2}};
  const BrotherRol rol = ZoekBrotherRol(62, 0, false, true);
  for (const Taal& t : kTalen) {
    for (const Maat& m : maten) {
      for (std::int64_t aantal : {1, 3}) {
        for (std::size_t paginas : {1u, 2u}) {
          std::vector<Beeld> p;
          for (std::size_t i = 0; i < paginas; ++i) {
            p.push_back(patroon(m.w + static_cast<std::int64_t>(i), m.h, static_cast<unsigned>(i + m.w)));
          }
          const Opdracht o{.Beelden = p, .Aantal = aantal, .DPI = 203, .BreedteMM = 62, .HoogteMM = 0};
          SCOPED_TRACE(fmt::format("{} {}×{} aantal {} paginas {}", t.naam, m.w, m.h, aantal, paginas));
          controleer(t, t.naam, o, rol);
        }
      }
    }
  }
}

TEST(Rondgang, TwaalfduizendPunten) {
  // The edge of what the rasteriser makes: 12000 dots wide, and 12000 long.
  const std::vector<Beeld> breed{patroon(12000, 24, 1)};
  const std::vector<Beeld> lang{patroon(16, 12000, 2)};
  const BrotherRol rol = ZoekBrotherRol(62, 0, false, true);
  for (const Taal& t : kTalen) {
    for (const auto* p : {&breed, &lang}) {
      SCOPED_TRACE(fmt::format("{} {}×{}", t.naam, (*p)[0].Breedte(), (*p)[0].Hoogte()));
      controleer(t, t.naam, {.Beelden = *p, .Aantal = 2, .DPI = 300, .BreedteMM = 62}, rol);
    }
  }
}

TEST(Rondgang, BrotherRollen) {
  // Every roll of the table, on standard and wide printers, with and without
  // compression; die-cut labels as long as the roll says.
  for (const RolRij& r : BrotherRollen()) {
    for (bool breed : {false, true}) {
      for (bool compressie : {false, true}) {
        const BrotherRol rol = ZoekBrotherRol(r.BreedteMM, r.LengteMM, breed, compressie);
        const std::vector<Beeld> p{patroon(rol.Punten + 3, r.Rijen > 0 ? r.Rijen : 50, 3),
                                   patroon(rol.Punten - 5, r.Rijen > 0 ? r.Rijen : 20, 4)};
        const Opdracht o{.Beelden = p, .Aantal = 2, .Brother = rol};
        const bool wordtBreed = rol.Pinnen == 1296;
        SCOPED_TRACE(fmt::format("{}×{} breed {} compressie {}", r.BreedteMM, r.LengteMM, breed, compressie));
        controleer(kTalen[5], wordtBreed ? "brother-breed" : "brother", o, rol);
      }
    }
  }
}

TEST(Rondgang, TSPLMetLabelHoogte) {
  const std::vector<Beeld> p{patroon(400, 300, 9)};
  controleer(kTalen[2], "tspl", {.Beelden = p, .DPI = 203, .BreedteMM = 50, .HoogteMM = 37.5}, {});
}

}  // namespace
}  // namespace kavelo::printtaal
