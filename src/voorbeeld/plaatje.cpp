// A preview as pixels and as a PNG: the reduction by nearest neighbour, the
// one-bit PNG with its physical size, and the checks of a file read back.
#include <openssl/evp.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "voorbeeld/voorbeeld.h"

namespace kavelo::voorbeeld {
namespace {

// Frees the context on each early return of PNG and Controleer.
struct SpngWeg {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Spng = std::unique_ptr<spng_ctx, SpngWeg>;

kern::Fout spngFout(std::string_view wat, int code) {
  return kern::Foutf("{}: {}", wat, spng_strerror(code));
}

// Does no range check: x and y must lie inside the image. For x = 10 it tests byte 1 of the row
// with mask 0x20.
bool zwart(std::span<const std::uint8_t> punten, std::int64_t rij, std::int64_t x, std::int64_t y) {
  return (punten[static_cast<std::size_t>(y * rij + x / 8)] & (0x80 >> (x % 8))) != 0;
}

// Big-endian, as PNG stores its numbers. The step through unsigned char keeps bytes from 0x80 up
// from being sign-extended. Four bytes must be present from i.
std::uint32_t groot32(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

constexpr std::string_view kHandtekening("\x89PNG\r\n\x1a\n", 8);

}  // namespace

Plaatje Verklein(std::int64_t breedte, std::int64_t hoogte, std::span<const std::uint8_t> punten, std::int64_t dpi) {
  Plaatje p;
  if (breedte < 1 || hoogte < 1 || dpi < 1) return p;
  const std::int64_t rij = (breedte + 7) / 8;
  // The lookups below rely on this exact match: a dot inside the page then has its byte in punten.
  if (static_cast<std::uint64_t>(rij) * static_cast<std::uint64_t>(hoogte) != punten.size()) return p;

  const std::int64_t b = std::min(breedte, kMaxBreedte);
  std::int64_t h = hoogte;
  // Adding breedte before dividing by twice breedte rounds to nearest: for 496 × 232 dots, (232 ×
  // 240 × 2 + 496) / 992 gives 112. A very flat page still keeps one row.
  if (breedte > kMaxBreedte) h = std::max<std::int64_t>(1, (hoogte * kMaxBreedte * 2 + breedte) / (2 * breedte));
  // h stays the full reduced height, since the row mapping below divides by it. Using getoond
  // there would squash a long page instead of cutting it off.
  const std::int64_t getoond = std::min(h, kMaxHoogte);
  const std::int64_t uitRij = (b + 7) / 8;
  p.Breedte = b;
  p.Hoogte = getoond;
  // All bits clear is an all-white image, so the loop only has to set the black ones.
  p.Punten.assign(static_cast<std::size_t>(uitRij * getoond), '\0');
  // Taken from the page's own dots, not from the preview, so a page that was cut off still tells
  // its full length.
  p.BreedteMM = static_cast<double>(breedte) * 25.4 / static_cast<double>(dpi);
  p.HoogteMM = static_cast<double>(hoogte) * 25.4 / static_cast<double>(dpi);
  for (std::int64_t y = 0; y < getoond; ++y) {
    // The centre of the output pixel, projected onto the page and rounded down. At 480 dots to 240
    // pixels, pixel 0 takes dot 1 and pixel 1 takes dot 3; without reduction each pixel takes its
    // own dot.
    const std::int64_t bronY = (2 * y + 1) * hoogte / (2 * h);
    for (std::int64_t x = 0; x < b; ++x) {
      const std::int64_t bronX = (2 * x + 1) * breedte / (2 * b);
      if (zwart(punten, rij, bronX, bronY)) {
        auto& byte = p.Punten[static_cast<std::size_t>(y * uitRij + x / 8)];
        byte = static_cast<char>(static_cast<unsigned char>(byte) | (0x80 >> (x % 8)));
      }
    }
  }
  return p;
}

kern::Uitkomst<std::string> PNG(const Plaatje& p) {
  const std::int64_t rij = (p.Breedte + 7) / 8;
  // The upper bounds match the limits Controleer sets, so that a file made here is not too large
  // in pixels to be read back.
  if (p.Breedte < 1 || p.Hoogte < 1 || p.Breedte > kMaxBreedte || p.Hoogte > kMaxHoogte ||
      static_cast<std::size_t>(rij * p.Hoogte) != p.Punten.size()) {
    return kern::Mis(kern::Foutf("een voorbeeld van {} × {} pixels kan niet", p.Breedte, p.Hoogte));
  }
  Spng ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return kern::Mis(kern::Fout::Nieuw("een voorbeeld maken: geen geheugen"));
  if (int r = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) return kern::Mis(spngFout("PNG maken", r));
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(p.Breedte);
  ihdr.height = static_cast<std::uint32_t>(p.Hoogte);
  ihdr.bit_depth = 1;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (int r = spng_set_ihdr(ctx.get(), &ihdr)) return kern::Mis(spngFout("PNG maken", r));
  // Without a physical size the chunk is left out, and MaatVan then finds no size in the file.
  if (p.BreedteMM > 0 && p.HoogteMM > 0) {
    // Pixels per metre of this preview, so that it says how large the label is.
    spng_phys fys{};
    // For 240 pixels over 62.06 mm this is 3867 per metre. MaatVan turns it back: 240 × 1000 /
    // 3867 rounds to 62 mm.
    fys.ppu_x = static_cast<std::uint32_t>(std::lround(static_cast<double>(p.Breedte) * 1000 / p.BreedteMM));
    fys.ppu_y = static_cast<std::uint32_t>(std::lround(static_cast<double>(p.Hoogte) * 1000 / p.HoogteMM));
    fys.unit_specifier = 1;
    if (fys.ppu_x > 0 && fys.ppu_y > 0) {
      if (int r = spng_set_phys(ctx.get(), &fys)) return kern::Mis(spngFout("PNG maken", r));
    }
  }
  // PNG's grey of one bit is 1 for white: the dots the other way round.
  std::string rijen = p.Punten;
  for (char& c : rijen) c = static_cast<char>(~static_cast<unsigned char>(c));
  // SPNG_FMT_PNG takes rows as PNG packs them: leftmost pixel in the highest bit, each row filled
  // up to a whole byte. Punten has that layout already, so nothing is repacked.
  if (int r = spng_encode_image(ctx.get(), rijen.data(), rijen.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
    return kern::Mis(spngFout("PNG maken", r));
  }
  std::size_t lengte = 0;
  int fout = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &lengte, &fout);
  if (buf == nullptr) return kern::Mis(spngFout("PNG maken", fout));
  // The buffer belongs to the caller once fetched, so it is copied and then freed here; the
  // context does not free it.
  std::string png(static_cast<const char*>(buf), lengte);
  std::free(buf);
  return png;
}

std::optional<Maat> MaatVan(std::string_view png) {
  // 8 bytes of signature and 25 of IHDR (length, type, 13 of data, checksum) make 33. Width and
  // height are the first two fields of that data, at 16 and 20.
  if (!png.starts_with(kHandtekening) || png.size() < 33) return std::nullopt;
  const std::uint32_t breedte = groot32(png, 16);
  const std::uint32_t hoogte = groot32(png, 20);
  // The chunks after IHDR, up to the image data.
  for (std::size_t i = 33; i + 8 <= png.size();) {
    const std::uint32_t lengte = groot32(png, i);
    const std::string_view soort = png.substr(i + 4, 4);
    if (soort == "IDAT" || soort == "IEND" || lengte > png.size() - i - 12) return std::nullopt;
    if (soort == "pHYs" && lengte == 9) {
      const std::uint32_t x = groot32(png, i + 8);
      const std::uint32_t y = groot32(png, i + 12);
      // Unit 1 is the metre; with another unit the numbers give only a pixel ratio. Zero would be
      // divided by below.
      if (png[i + 16] != 1 || x == 0 || y == 0) return std::nullopt;
      return Maat{static_cast<int>(std::lround(breedte * 1000.0 / x)),
                  static_cast<int>(std::lround(hoogte * 1000.0 / y))};
    }
    // Length, type and checksum take 4 bytes each around the data.
    i += 12 + lengte;
  }
  return std::nullopt;
}

kern::Fout Controleer(std::string_view png) {
  if (png.size() > kMaxBestand) return kern::Foutf("het voorbeeld is groter dan {} bytes", kMaxBestand);
  Spng ctx(spng_ctx_new(0));
  if (!ctx) return kern::Fout::Nieuw("een voorbeeld lezen: geen geheugen");
  // Set before decoding, so that a header claiming a huge image is refused before memory is taken
  // for its pixels.
  spng_set_image_limits(ctx.get(), static_cast<std::uint32_t>(kMaxBreedte), static_cast<std::uint32_t>(kMaxHoogte));
  spng_set_chunk_limits(ctx.get(), kMaxBestand, kMaxBestand);
  // Every checksum counts: a damaged file is not shown.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  if (int r = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return spngFout("het voorbeeld lezen", r);
  std::size_t n = 0;
  if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &n)) return spngFout("het voorbeeld lezen", r);
  std::vector<unsigned char> pixels(n);
  // The pixels are thrown away: decoding them all is what shows that the image data is whole.
  if (int r = spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_G8, 0)) {
    return spngFout("het voorbeeld lezen", r);
  }
  return {};
}

std::string Bestandsnaam(std::string_view sleutel) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> som{};
  unsigned int lengte = 0;
  EVP_Digest(sleutel.data(), sleutel.size(), som.data(), &lengte, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string naam;
  naam.reserve(36);
  // Half of the 32-byte digest, two digits a byte, high half first: 0xAB becomes "ab". With ".png"
  // that makes the 36 characters isVoorbeeld expects; change one without the other and a new start
  // no longer finds its files.
  for (unsigned int i = 0; i < 16 && i < lengte; ++i) {
    naam += kHex[som[i] >> 4];
    naam += kHex[som[i] & 0xF];
  }
  return naam + ".png";
}

}  // namespace kavelo::voorbeeld
