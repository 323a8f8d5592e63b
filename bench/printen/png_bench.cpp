// A 600 × 400 PNG sticker to dots, per label:
//   PngLangsPdf      the road every PNG took before: wrapped into a one-page
//                    PDF and drawn by PDFium at 16 (or 4) samples a dot
//   PngRechtstreeks  the road the output layer takes now: straight from the
//                    pixels where that is certain to give the same dots, else
//                    the PDF road; the counter "rechtstreeks" says which
// each for the sticker
//   EenOpEen      1:1 on a 100 × 150 mm label at 203 dpi (turned)
//   TweeKeerTwee  2 × 2 dots a pixel (the PNG at 150 dpi) on a 4 × 6 inch
//                 label at 300 dpi
//   VierKeerVier  4 × 4 (at 75 dpi) on an 8 × 12 inch label at 300 dpi
//   Verkleind     reduced onto a 50 × 25 mm label at 203 dpi (the PDF road)
// Both include decoding the PNG. MaakPngZPL is the whole preparation of the
// 1:1 sticker as a ZPL job. PDFium starts once, outside the timing.
//
//   build/release/bench/printen/kavelo_printen_bench
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "pdf/pdf.h"
#include "printen/intern/maak.h"
#include "printen/printen.h"
#include "proefhulp/moet.h"
#include "raster/plaatje.h"
#include "raster/tekenaar.h"

namespace {

using namespace kavelo;

using proefhulp::Moet;

// A sticker as a shop sends it: a PNG of a small label with a frame, a
// name, address lines and a bar code, drawn once here at 203 dpi.
const std::string& Sticker() {
  static const std::string png = [] {
    const double punt = 72.0 / 203, b = 600 * punt, h = 400 * punt;
    pdf::Pagina p(b, h);
    for (auto [x, y, w, hh] : {std::array{8.0, 8.0, b - 16, 2.0},
                               {8.0, h - 10, b - 16, 2.0},
                               {8.0, 8.0, 2.0, h - 16},
                               {b - 10, 8.0, 2.0, h - 16}}) {
      Moet(p.Plaatje(1, 1, std::string(1, '\0'), x, y, w, hh), "kader");
    }
    p.Tekst(true, "Morvan Verzending", 16, h - 30, 14);
    for (int i = 0; i < 4; ++i) p.Tekst(false, "Kerkstraat 12, 1234 AB Amsterdam", 16, h - 50 - 11 * i, 8);
    Moet(p.Streepjescode("3SKAVELO1234", 16, 16, 0.9, 40), "streepjescode");
    raster::Tekenaar t;
    auto beeld = t.PDF(kern::Context::Achtergrond(), pdf::Bestand({p}), {203, 600, 400});
    Moet(beeld, "sticker tekenen");
    auto bytes = (*beeld)[0].PNG();
    Moet(bytes, "sticker als png");
    return *bytes;
  }();
  return png;
}

// One way the sticker lands on a label: the PNG's resolution and the label.
struct StickerOp {
  std::int64_t r;
  raster::Maat maat;
};
const StickerOp kEenOpEen{203, {203, 799, 1199}};
const StickerOp kTweeKeerTwee{150, {300, 1200, 1800}};
const StickerOp kVierKeerVier{75, {300, 2400, 3600}};
const StickerOp kVerkleind{203, {203, 400, 200}};

void PngLangsPdf(benchmark::State& state, StickerOp op) {
  raster::Tekenaar t;
  const auto ctx = kern::Context::Achtergrond();
  const std::string& png = Sticker();
  Moet(t.PDF(ctx, printen::pngPagina(png, op.r).value(), op.maat), "eerste keer");
  for (auto _ : state) {
    auto pdf = printen::pngPagina(png, op.r);
    auto b = t.PDF(ctx, *pdf, op.maat);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK_CAPTURE(PngLangsPdf, EenOpEen, kEenOpEen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngLangsPdf, TweeKeerTwee, kTweeKeerTwee)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngLangsPdf, VierKeerVier, kVierKeerVier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngLangsPdf, Verkleind, kVerkleind)->Unit(benchmark::kMillisecond)->UseRealTime();

void PngRechtstreeks(benchmark::State& state, StickerOp op) {
  raster::Tekenaar t;
  const auto ctx = kern::Context::Achtergrond();
  const std::string& png = Sticker();
  Moet(t.PDF(ctx, printen::pngPagina(png, op.r).value(), op.maat), "eerste keer");
  bool recht = false;
  for (auto _ : state) {
    auto grijs = printen::pngGrijs(png);
    auto b = raster::Rechtstreeks(*grijs, printen::pngMaten(grijs->Breedte, grijs->Hoogte, op.r), op.maat);
    recht = b.has_value();
    if (!recht) {
      auto pdf = printen::pngPagina(std::move(*grijs), op.r);
      auto langsPdf = t.PDF(ctx, *pdf, op.maat);
      benchmark::DoNotOptimize(langsPdf);
    }
    benchmark::DoNotOptimize(b);
  }
  state.counters["rechtstreeks"] = recht ? 1 : 0;
}
BENCHMARK_CAPTURE(PngRechtstreeks, EenOpEen, kEenOpEen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngRechtstreeks, TweeKeerTwee, kTweeKeerTwee)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngRechtstreeks, VierKeerVier, kVierKeerVier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PngRechtstreeks, Verkleind, kVerkleind)->Unit(benchmark::kMillisecond)->UseRealTime();

void MaakPngZPL(benchmark::State& state) {
  printen::Stuurder s;
  printers::Printer p;
  p.Taal = "zpl";
  p.Wachtrij = "Zebra";  // a raw queue: nothing is asked of a printer
  p.BreedteMM = 100;
  p.HoogteMM = 150;
  p.DPI = 203;
  const printen::Document doc{"sticker", "png", Sticker(), 1};
  const auto ctx = kern::Context::Achtergrond();
  auto eerst = s.Maak(ctx, p, doc);
  if (!eerst) {
    state.SkipWithError(eerst.error().Tekst().c_str());
    return;
  }
  for (auto _ : state) {
    auto g = s.Maak(ctx, p, doc);
    benchmark::DoNotOptimize(g);
  }
  state.counters["bytes"] = static_cast<double>(eerst->Document.Inhoud.size());
}
BENCHMARK(MaakPngZPL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
