// A picture page straight to dots: PDFium's placement of the picture
// followed in its own arithmetic, and the dots copied from the pixels
// where every dot is certain to come from one pixel.
//
// This file is compiled without fused multiply-add (CMakeLists.txt): the
// product and the sum in Langs must each be rounded to single precision, as
// PDFium rounds them.
#include <algorithm>
#include <cmath>

#include "raster/intern/plaatje.h"

namespace kavelo::raster {

namespace {

// The pixel of the picture under dot (u, v) of the picture turned by draai
// quarter turns clockwise, at one dot a pixel.
struct Bron {
  const Grijs& p;
  int draai;
  std::uint8_t operator()(std::int64_t u, std::int64_t v) const {
    std::int64_t i = u, j = v;
    switch (draai) {
      case 1:
        i = v;
        j = p.Hoogte - 1 - u;
        break;
      case 2:
        i = p.Breedte - 1 - u;
        j = p.Hoogte - 1 - v;
        break;
      case 3:
        i = p.Breedte - 1 - v;
        j = u;
        break;
      default:
        break;
    }
    return static_cast<std::uint8_t>(p.Punten[static_cast<std::size_t>(j * p.Breedte + i)]);
  }
};

}  // namespace

Ligt Langs(float plaatje, float pagina, std::int64_t begin, std::int64_t lengte, int richting) {
  // PDFium maps the page box onto the bitmap (lengte samples over pagina
  // points), takes the picture's size through that and adds it to the
  // box's edge, every step in float; the rectangle it then draws into is
  // the smallest one of whole samples around that.
  const float schaal = static_cast<float>(richting * lengte) / pagina;
  const float uitslag = plaatje * schaal;
  const float eind = static_cast<float>(begin) + uitslag;
  // A size of nothing or of no number (only a caller's mistake) lies nowhere.
  if (!(pagina > 0) || !(std::fabs(eind) < 1e15f)) return Ligt::Anders;
  const float rand = richting > 0 ? std::ceil(eind) : std::floor(eind);
  const std::int64_t gedekt = richting * (static_cast<std::int64_t>(rand) - begin);
  if (gedekt == lengte) return Ligt::Precies;
  if (gedekt == lengte + 1) return Ligt::EenMeer;
  return Ligt::Anders;
}

std::int64_t PuntenPerPixel(const Grijs& p, const Vlak& v) {
  if (p.Breedte < 1 || p.Hoogte < 1) return 0;
  // The picture's size in pixels as it lies on the label.
  const bool dwars = v.draai % 2 != 0;
  const std::int64_t pb = dwars ? p.Hoogte : p.Breedte, ph = dwars ? p.Breedte : p.Hoogte;
  if (v.sw < pb || v.sw % pb != 0 || v.sh % ph != 0 || v.sh / ph != v.sw / pb) return 0;
  return v.sw / pb;
}

Beeld KopieerPlaatje(const Grijs& p, const Vlak& v, std::int64_t k) {
  Beeld b(v.breedte, v.hoogte);
  const Bron bron{p, v.draai};
  const std::int64_t rij = b.Rij();
  auto punten = b.Punten();
  const std::int64_t y0 = std::max<std::int64_t>(v.y, 0), y1 = std::min(v.y + v.sh, v.hoogte);
  const std::int64_t x0 = std::max<std::int64_t>(v.x, 0), x1 = std::min(v.x + v.sw, v.breedte);
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* doel = punten.data() + y * rij;
    // The k rows of one pixel row are alike: the first is copied.
    if (y > y0 && (y - v.y) % k != 0) {
      std::copy_n(doel - rij, rij, doel);
      continue;
    }
    const std::int64_t pv = (y - v.y) / k;
    for (std::int64_t x = x0; x < x1; ++x) {
      if (bron((x - v.x) / k, pv) < 128) doel[x / 8] = static_cast<std::uint8_t>(doel[x / 8] | (0x80 >> (x % 8)));
    }
  }
  return b;
}

std::optional<Beeld> TekenPlaatje(const Grijs& p, const PlaatjePagina& pagina, const Vlak& v) {
  if (v.breedte < 1 || v.breedte > kMaxZijde || v.hoogte < 1 || v.hoogte > kMaxZijde) return std::nullopt;
  if (v.draai < 0 || v.draai > 3) return std::nullopt;
  // Whole dots a pixel, the same each way: 1:1 or a whole-number enlargement.
  const std::int64_t k = PuntenPerPixel(p, v);
  if (k == 0) return std::nullopt;

  // Where PDFium's picture lies in the bitmap of g samples a dot. The page
  // box starts at a whole sample; which of its edges PDFium starts from
  // depends on the turn (the page's lower left corner is the picture's
  // origin: bottom left unturned, top left after a quarter turn, ...).
  const int g = Overmaat(v.breedte, v.hoogte);
  const bool dwars = v.draai % 2 != 0;
  const float plaatjeX = dwars ? pagina.PlaatjeHoogte : pagina.PlaatjeBreedte;
  const float paginaX = dwars ? pagina.Hoogte : pagina.Breedte;
  const float plaatjeY = dwars ? pagina.PlaatjeBreedte : pagina.PlaatjeHoogte;
  const float paginaY = dwars ? pagina.Breedte : pagina.Hoogte;
  const std::int64_t lx = v.sw * g, ly = v.sh * g;
  const Ligt x =
      v.draai <= 1 ? Langs(plaatjeX, paginaX, v.x * g, lx, +1) : Langs(plaatjeX, paginaX, (v.x + v.sw) * g, lx, -1);
  const Ligt y = v.draai == 1 || v.draai == 2 ? Langs(plaatjeY, paginaY, v.y * g, ly, +1)
                                              : Langs(plaatjeY, paginaY, (v.y + v.sh) * g, ly, -1);
  // On the box along both axes, every sample of a dot comes from the
  // dot's own pixel. One sample more along one axis shifts the pixels along
  // it by at most a sample: of the 16 samples of a dot at most 4 come from
  // a neighbour, too few to make a light dot black (5) or a dark one light
  // (12 stay). Along both axes a light dot could get 7 dark samples, and at
  // 2 or 1 samples a dot a single sample decides.
  const bool zeker =
      (x == Ligt::Precies && y == Ligt::Precies) ||
      (g == 4 && ((x == Ligt::Precies && y == Ligt::EenMeer) || (x == Ligt::EenMeer && y == Ligt::Precies)));
  if (!zeker) return std::nullopt;
  return KopieerPlaatje(p, v, k);
}

std::optional<Beeld> Rechtstreeks(const Grijs& plaatje, const PlaatjePagina& pagina, const Maat& maat) {
  // The sizes the PDF road refuses stay with it, so that its error is given.
  if (!(maat.DPI > 0 && maat.Breedte >= 1 && maat.Breedte <= kMaxZijde && maat.Hoogte >= 0 &&
        maat.Hoogte <= kMaxZijde)) {
    return std::nullopt;
  }
  if (plaatje.Breedte < 1 || plaatje.Hoogte < 1 || plaatje.Breedte > kMaxPixels || plaatje.Hoogte > kMaxPixels ||
      plaatje.Punten.size() != static_cast<std::size_t>(plaatje.Breedte * plaatje.Hoogte)) {
    return std::nullopt;
  }
  // The page size as PDFium reports it, so that turning and offsets are
  // those of the PDF road.
  auto ligging = Leg(static_cast<double>(pagina.Breedte), static_cast<double>(pagina.Hoogte), maat);
  if (!ligging) return std::nullopt;
  bool zeker = true;
  auto beeld = Gewoon(*ligging, maat, [&](const Vlak& v) -> kern::Uitkomst<Beeld> {
    if (auto b = TekenPlaatje(plaatje, pagina, v)) return std::move(*b);
    zeker = false;
    return kern::Mis(kern::Fout::Nieuw("dit vlak gaat langs pdfium"));
  });
  if (!zeker || !beeld) return std::nullopt;
  return std::move(*beeld);
}

}  // namespace kavelo::raster
