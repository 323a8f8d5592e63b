// PNG encoding of a Beeld with libspng, one row at a time so that a page of
// 12000 × 12000 dots needs one row of grey pixels, not the whole raster.
#include <spng.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/beeld.h"

namespace kavelo::raster {

namespace {

struct SpngWeg {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

kern::Fout spngFout(int code) {
  return kern::Foutf("PNG maken: {}", spng_strerror(code));
}

// The largest side a PNG may have.
constexpr std::int64_t kMaxPNG = 0x7FFFFFFF;

}  // namespace

kern::Uitkomst<std::string> Beeld::PNG() const {
  if (breedte_ < 1 || hoogte_ < 1 || breedte_ > kMaxPNG || hoogte_ > kMaxPNG) {
    return kern::Mis(kern::Foutf("PNG maken: een beeld van {}×{} punten kan niet", breedte_, hoogte_));
  }
  std::unique_ptr<spng_ctx, SpngWeg> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return kern::Mis(kern::Fout::Nieuw("PNG maken: geen geheugen"));
  if (int r = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) return kern::Mis(spngFout(r));
  // The encoder writes only what we give it; the limits keep it from taking
  // more than one image of this size.
  if (int r =
          spng_set_image_limits(ctx.get(), static_cast<std::uint32_t>(breedte_), static_cast<std::uint32_t>(hoogte_))) {
    return kern::Mis(spngFout(r));
  }
  if (int r = spng_set_chunk_limits(ctx.get(), 1 << 20, 1 << 20)) return kern::Mis(spngFout(r));

  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(breedte_);
  ihdr.height = static_cast<std::uint32_t>(hoogte_);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return kern::Mis(spngFout(r));
  if (int r = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
    return kern::Mis(spngFout(r));
  }

  std::vector<std::uint8_t> grijs(static_cast<std::size_t>(breedte_));
  for (std::int64_t y = 0; y < hoogte_; ++y) {
    const auto rij = RijVan(y);
    for (std::int64_t x = 0; x < breedte_; ++x) {
      const bool zwart = (rij[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) != 0;
      grijs[static_cast<std::size_t>(x)] = zwart ? 0 : 255;
    }
    int r = spng_encode_row(ctx.get(), grijs.data(), grijs.size());
    // The last row finishes the image and says so.
    if (r == SPNG_EOI && y == hoogte_ - 1) break;
    if (r != 0) return kern::Mis(spngFout(r));
  }

  size_t lengte = 0;
  int fout = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &lengte, &fout);
  if (buf == nullptr) return kern::Mis(spngFout(fout));
  std::string png(static_cast<const char*>(buf), lengte);
  free(buf);
  return png;
}

}  // namespace kavelo::raster
