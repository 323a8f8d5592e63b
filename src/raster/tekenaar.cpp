// The rasteriser's document calls: the size checks, the one start of
// PDFium, one document at a time, and each page drawn by the placement
// rules into a PDFium bitmap that is then reduced to black and white.
#include "raster/tekenaar.h"

#include <climits>
#include <optional>

#include "pdfium/machine.h"
#include "raster/intern/plaatsing.h"
#include "raster/intern/teken.h"

namespace kavelo::raster {

namespace {

using kern::Fout;
using kern::Mis;

constexpr int kVlaggen = pdfium::FPDF_ANNOT | pdfium::FPDF_GRAYSCALE | pdfium::FPDF_PRINTING |
                         pdfium::FPDF_RENDER_NO_SMOOTHTEXT | pdfium::FPDF_RENDER_NO_SMOOTHIMAGE |
                         pdfium::FPDF_RENDER_NO_SMOOTHPATH;

Fout maatFout(const Maat& m) {
  return kern::Foutf("deze maat kan niet: {{DPI:{} Breedte:{} Hoogte:{}}}", m.DPI, m.Breedte, m.Hoogte);
}

bool tussen(std::int64_t v, std::int64_t laag, std::int64_t hoog) {
  return v >= laag && v <= hoog;
}

// v × g as a PDFium coordinate, or nothing when it does not fit an int.
std::optional<int> pixels(std::int64_t v, int g) {
  if (v > INT_MAX / g || v < INT_MIN / g) return std::nullopt;
  return static_cast<int>(v * g);
}

// The page's size and its placement base.
kern::Uitkomst<Ligging> legPagina(pdfium::Sessie& s, const pdfium::Document& doc, int index, const Maat& m) {
  auto maat = s.Maat(doc, index);
  if (!maat) return Mis(maat.error());
  return Leg(static_cast<double>(maat->breedte), static_cast<double>(maat->hoogte), m);
}

}  // namespace

kern::Uitkomst<Beeld> TekenVlak(pdfium::Sessie& s, const pdfium::Document& doc, int index, const Vlak& v) {
  if (!tussen(v.breedte, 1, kMaxZijde) || !tussen(v.hoogte, 1, kMaxZijde)) {
    return Mis(kern::Foutf("een beeld van {} \u00d7 {} punten kan niet", v.breedte, v.hoogte));
  }
  const int g = Overmaat(v.breedte, v.hoogte);
  const auto x = pixels(v.x, g), y = pixels(v.y, g), sw = pixels(v.sw, g), sh = pixels(v.sh, g);
  if (!x || !y || !sw || !sh) {
    return Mis(kern::Foutf("de pagina wordt {} \u00d7 {} punten groot; dat kan niet", v.sw, v.sh));
  }
  const int bw = static_cast<int>(v.breedte) * g, bh = static_cast<int>(v.hoogte) * g;
  auto bmp = s.MaakBitmap(bw, bh);
  if (!bmp) return Mis(bmp.error());
  if (Fout f = s.Vul(*bmp, 0, 0, bw, bh, 0xFFFFFFFF)) return Mis(f);
  if (Fout f = s.Teken(*bmp, doc, index, {*x, *y, *sw, *sh, v.draai}, kVlaggen)) return Mis(f);
  auto vlak = s.Lees(*bmp);
  if (!vlak) return Mis(vlak.error());
  return verklein(vlak->data, vlak->stride, v.breedte, v.hoogte, g);
}

Tekenaar::Tekenaar(std::int64_t maxBeeldBytes) : maxBeeldBytes_(maxBeeldBytes) {}
Tekenaar::~Tekenaar() = default;

bool Tekenaar::Tolk() const {
  return tolk_.load();
}

Fout Tekenaar::start(const kern::Context& ctx) {
  std::call_once(start_, [&] {
    // PDFium is native code here, so the engine that uses the cache and the
    // one that does without are the same; the preparation still runs, and
    // its failure is still only a warning.
    if (!Cache.empty() && Vertaal) {
      if (Fout f = Voorbereid(ctx)) {
        if (Log) Log("vertalen in een eigen proces lukte niet; de tolk tekent", {{"fout", f.Tekst()}});
        tolk_ = true;
      }
    }
    auto motor = std::make_unique<pdfium::Machine>();
    // Not the caller's context: a job cancelled during the one start must
    // not leave the rasteriser broken for the rest of the process.
    if (Fout f = motor->Start(kern::Context::Achtergrond())) {
      fout_ = Fout::Wikkel("pdfium starten lukt niet", f);
      return;
    }
    pool_ = std::move(motor);
  });
  return fout_;
}

Fout Tekenaar::document(const kern::Context& ctx, std::string_view pdf, const DocumentWerk& werk) {
  if (Fout f = start(ctx)) return f;
  kern::OpSlot vast(mu_);
  return pool_->Voer(ctx, [&](pdfium::Sessie& s) -> Fout {
    auto doc = s.Open({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
    if (!doc) return Fout::Wikkel("de pdf is niet te lezen", doc.error());
    auto n = s.Paginas(*doc);
    if (!n) return n.error();
    return werk(s, *doc, *n);
  });
}

kern::Uitkomst<std::vector<Beeld>> Tekenaar::paginas(const kern::Context& ctx, std::string_view pdf, const Maat& m,
                                                     const PaginaRegel& regel) {
  std::vector<Beeld> beelden;
  Fout f = document(ctx, pdf, [&](pdfium::Sessie& s, const pdfium::Document& doc, int n) -> Fout {
    if (n == 0) return Fout::Nieuw("de pdf heeft geen pagina's");
    std::int64_t bytes = 0;
    for (int i = 0; i < n; ++i) {
      if (ctx.Klaar()) return ctx.Oorzaak();
      const std::string nummer = fmt::format("pagina {}", i + 1);
      auto ligging = legPagina(s, doc, i, m);
      if (!ligging) return Fout::Wikkel(nummer, ligging.error());
      const Teken teken = [&](const Vlak& v) { return TekenVlak(s, doc, i, v); };
      auto beeld = regel(*ligging, teken);
      if (!beeld) return Fout::Wikkel(nummer, beeld.error());
      // What the image takes: its dots and the Beeld that holds them.
      bytes += static_cast<std::int64_t>(beeld->Punten().size() + sizeof(Beeld));
      if (bytes > maxBeeldBytes_) {
        return Fout::Wikkel(nummer, kern::Foutf("de beelden worden samen groter dan {} MiB", maxBeeldBytes_ >> 20));
      }
      beelden.push_back(std::move(*beeld));
    }
    return {};
  });
  if (f) return Mis(f);
  return beelden;
}

kern::Uitkomst<std::vector<Beeld>> Tekenaar::PDF(const kern::Context& ctx, std::string_view pdf, Maat maat) {
  if (!(maat.DPI > 0 && tussen(maat.Breedte, 1, kMaxZijde) && tussen(maat.Hoogte, 0, kMaxZijde))) {
    return Mis(maatFout(maat));
  }
  return paginas(ctx, pdf, maat, [&](const Ligging& l, const Teken& teken) { return Gewoon(l, maat, teken); });
}

kern::Uitkomst<std::vector<Beeld>> Tekenaar::PDFVullend(const kern::Context& ctx, std::string_view pdf, Maat maat,
                                                        std::int64_t marge) {
  std::int64_t dubbel = 0;
  const bool margeKan = !__builtin_mul_overflow(marge, 2, &dubbel) && dubbel < maat.Breedte && dubbel < maat.Hoogte;
  if (!(maat.DPI > 0 && margeKan && maat.Breedte <= kMaxZijde && maat.Hoogte <= kMaxZijde)) {
    return Mis(maatFout(maat));
  }
  return paginas(ctx, pdf, maat, [&](const Ligging& l, const Teken& teken) { return Vullend(l, maat, marge, teken); });
}

kern::Uitkomst<bool> Tekenaar::Past(const kern::Context& ctx, std::string_view pdf, Maat maat) {
  if (!(maat.DPI > 0 && maat.Breedte > 0 && maat.Hoogte > 0)) return Mis(maatFout(maat));
  bool past = true;
  Fout f = document(ctx, pdf, [&](pdfium::Sessie& s, const pdfium::Document& doc, int n) -> Fout {
    for (int i = 0; i < n && past; ++i) {
      auto ligging = legPagina(s, doc, i, maat);
      if (!ligging) return ligging.error();
      past = PastOp(*ligging, maat);
    }
    return {};
  });
  if (f) return Mis(f);
  return past;
}

}  // namespace kavelo::raster
