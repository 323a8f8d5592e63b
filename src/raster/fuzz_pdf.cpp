// Fuzz target of the rasteriser's entry: any bytes as a PDF, drawn onto a
// small label and asked whether they fit. Every answer is an image of the
// asked width or an error; nothing may crash, hang or leak. One Tekenaar
// serves all inputs, as in the program, so a trap inside PDFium must leave
// it able to draw the next input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "raster/tekenaar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  using namespace kavelo;
  static raster::Tekenaar tekenaar;
  const std::string_view pdf(reinterpret_cast<const char*>(data), n);
  const auto ctx = kern::Context::Achtergrond();
  // Small sizes keep each run quick; the rules are the same at any size.
  const raster::Maat label{72, 200, 300}, rol{72, 200, 0};
  for (const raster::Maat& m : {label, rol}) {
    auto beelden = tekenaar.PDF(ctx, pdf, m);
    if (beelden) {
      for (const raster::Beeld& b : *beelden) {
        if (b.Breedte() != m.Breedte || (m.Hoogte != 0 && b.Hoogte() != m.Hoogte)) std::abort();
      }
    } else if (beelden.error().Tekst().empty()) {
      std::abort();
    }
  }
  auto vullend = tekenaar.PDFVullend(ctx, pdf, label, 4);
  if (vullend) {
    for (const raster::Beeld& b : *vullend) {
      if (b.Breedte() != label.Breedte || b.Hoogte() != label.Hoogte) std::abort();
    }
  }
  kavelo::kern::Negeer(tekenaar.Past(ctx, pdf, label), "any answer will do; the target looks for crashes");
  return 0;
}
