// A PNG document as grey pixels laid on white, and those as a one-page PDF
// so that it can take the same road to the printer as every PDF. The page
// is as large as the image at the printer's resolution: one pixel becomes
// one dot.
//
// The PNG comes from a shop, so it is decoded one row at a time into grey
// (never the whole image in colour), with libspng's size limits set.
#include <spng.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "pdf/pdf.h"
#include "printen/intern/maak.h"

namespace kavelo::printen {

namespace {

// The most pixels an image may cost: as many as the largest bitmap the
// rasteriser draws (48 Mi). Decoding holds one colour row of 4 bytes a pixel
// beside the grey image of 1 byte a pixel, so every column counts 4 pixels
// more: a very wide image of few pixels costs what it allocates.
constexpr std::uint64_t kMaxPixels = 0x3000000;

// True when decoding a w × h image stays within kMaxPixels.
bool betaalbaar(std::uint64_t w, std::uint64_t h) {
  return w >= 1 && h >= 1 && w <= kMaxPixels && h <= kMaxPixels && w * (h + 4) <= kMaxPixels;
}

struct SpngWeg {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

kern::Fout spngFout(int code) {
  return kern::Fout::Nieuw(spng_strerror(code));
}

// The grey value of an opaque colour (the usual luminance weights, on
// 16-bit channels, rounded).
std::uint32_t grijsVan(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  r *= 0x101;
  g *= 0x101;
  b *= 0x101;
  return (19595 * r + 38470 * g + 7471 * b + (1u << 15)) >> 24;
}

// Where the pixels of one row of Adam7 pass p lie: from column start, every stap.
struct Gang {
  std::uint32_t start, stap;
};
constexpr Gang kAdam7[7] = {{0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}, {0, 1}};

// The 32-bit big-endian number at byte i.
std::uint32_t groot(std::string_view b, std::size_t i) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(b[i + k]);
  return v;
}

// The side of a page of n pixels at r pixels per inch, in points.
double punten(std::int64_t n, std::int64_t r) {
  return static_cast<double>(n) * 72 / static_cast<double>(r);
}

// A size as the PDF writer states it (with that many decimals) and PDFium
// reads it back: the nearest float to that decimal text.
float gelezen(double waarde, int decimalen) {
  const std::string tekst = fmt::format("{:.{}f}", waarde, decimalen);
  float v = 0;
  std::from_chars(tekst.data(), tekst.data() + tekst.size(), v);
  return v;
}

kern::Fout resolutieFout(std::int64_t r) {
  return kern::Foutf("een resolutie van {} kan niet", r);
}

}  // namespace

kern::Uitkomst<raster::Grijs> pngGrijs(std::string_view png) {
  std::unique_ptr<spng_ctx, SpngWeg> c(spng_ctx_new(0));
  if (!c) return kern::Mis(kern::Fout::Nieuw("geen geheugen voor het plaatje"));
  if (int e = spng_set_image_limits(c.get(), kMaxPixels, kMaxPixels)) return kern::Mis(spngFout(e));
  // Text and other side chunks: small; the image data itself is read as it comes.
  if (int e = spng_set_chunk_limits(c.get(), 64u << 20, 64u << 20)) return kern::Mis(spngFout(e));
  if (int e = spng_set_png_buffer(c.get(), png.data(), png.size())) return kern::Mis(spngFout(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(c.get(), &ihdr)) {
    if ((e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) &&
        png.size() >= 24) {
      // A side of 0 or beyond the limit: the decoder keeps the header to
      // itself, so the size is read from where every PNG has it.
      return kern::Mis(kern::Foutf("een plaatje van {} \u00d7 {} kan niet", groot(png, 16), groot(png, 20)));
    }
    return kern::Mis(spngFout(e));
  }
  const std::uint64_t w = ihdr.width, h = ihdr.height;
  // Before anything is allocated for the pixels.
  if (!betaalbaar(w, h)) return kern::Mis(kern::Foutf("een plaatje van {} \u00d7 {} kan niet", w, h));

  if (int e = spng_decode_image(c.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE | SPNG_DECODE_TRNS)) {
    return kern::Mis(spngFout(e));
  }
  std::vector<std::uint8_t> rij(static_cast<std::size_t>(w * 4));
  std::string grijs(static_cast<std::size_t>(w * h), '\xff');
  const bool interlaced = ihdr.interlace_method != 0;
  for (;;) {
    spng_row_info info{};
    int e = spng_get_row_info(c.get(), &info);
    if (e == SPNG_EOI) break;
    if (e) return kern::Mis(spngFout(e));
    e = spng_decode_row(c.get(), rij.data(), rij.size());
    if (e != 0 && e != SPNG_EOI) return kern::Mis(spngFout(e));
    const Gang gang = interlaced ? kAdam7[info.pass % 7] : Gang{0, 1};
    char* doel = grijs.data() + static_cast<std::size_t>(info.row_num) * w;
    for (std::uint64_t x = gang.start; x < w; x += gang.stap) {
      const std::uint8_t* p = rij.data() + x * 4;
      const std::uint32_t g = grijsVan(p[0], p[1], p[2]), a = p[3];
      // The pixel laid on white.
      doel[x] = static_cast<char>(255 - a * (255 - g) / 255);
    }
    if (e == SPNG_EOI) break;
  }

  return raster::Grijs{static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), std::move(grijs)};
}

kern::Uitkomst<std::string> pngPagina(raster::Grijs grijs, std::int64_t r) {
  if (r <= 0) return kern::Mis(resolutieFout(r));
  const double breedte = punten(grijs.Breedte, r), hoogte = punten(grijs.Hoogte, r);
  pdf::Pagina pagina(breedte, hoogte);
  if (kern::Fout f = pagina.Plaatje(grijs.Breedte, grijs.Hoogte, std::move(grijs.Punten), 0, 0, breedte, hoogte)) {
    return kern::Mis(f);
  }
  return pdf::Bestand({pagina});
}

kern::Uitkomst<std::string> pngPagina(std::string_view png, std::int64_t r) {
  if (r <= 0) return kern::Mis(resolutieFout(r));
  auto grijs = pngGrijs(png);
  if (!grijs) return kern::Mis(grijs.error());
  return pngPagina(std::move(*grijs), r);
}

raster::PlaatjePagina pngMaten(std::int64_t breedte, std::int64_t hoogte, std::int64_t r) {
  if (r <= 0) return {};
  // The page box with three decimals, the picture on it with four (see
  // pdf::Bestand and pdf::Pagina::Plaatje).
  const double b = punten(breedte, r), h = punten(hoogte, r);
  return {gelezen(b, 3), gelezen(h, 3), gelezen(b, 4), gelezen(h, 4)};
}

}  // namespace kavelo::printen
