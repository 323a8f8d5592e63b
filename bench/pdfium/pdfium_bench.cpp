// PDFium rendering as the rasteriser does it: an A4 page onto a
// 100 × 150 mm label at 203 dpi (812 × 1218 dots, the page scaled to
// 812 × 1149 at offset (0, 34)), at four times oversampling: a grey bitmap
// of 3248 × 4872 pixels, filled white, the page drawn with the print
// flags, the pixels read back.
//
//   build/<dir>/bench/pdfium/kavelo_pdfium_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdfium/machine.h"

namespace kavelo::pdfium {
namespace {

using kern::Context;
using kern::Fout;

constexpr int kVlaggen = FPDF_ANNOT | FPDF_GRAYSCALE | FPDF_PRINTING | FPDF_RENDER_NO_SMOOTHTEXT |
                         FPDF_RENDER_NO_SMOOTHIMAGE | FPDF_RENDER_NO_SMOOTHPATH;
constexpr int kG = 4;
constexpr int kB = 812 * kG, kH = 1218 * kG;
constexpr Plaatsing kPlek{0, 34 * kG, 812 * kG, 1149 * kG, 0};

// An A4 shipping label of the usual kind: frames, text in the standard
// fonts, a bar code of 120 bars, a filled logo with curves.
std::vector<std::uint8_t> A4Label() {
  std::string c = "2 w 30 30 535 782 re S 1 w 30 600 m 565 600 l S 30 300 m 565 300 l S\n";
  c += "BT /F1 28 Tf 50 740 Td (Afzender: Morvan B.V.) Tj 0 -40 Td (Kerkstraat 12, 1017 GA) Tj ET\n";
  c += "BT /F2 14 Tf 50 560 Td (Ontvanger) Tj 0 -24 Td (J. de Vries, Dorpsweg 7, 9999 ZZ Ergens) Tj ET\n";
  for (int i = 0; i < 120; ++i) {
    const double x = 60 + i * 4.0;
    c += fmt::format("{} 330 {} 120 re f\n", x, (i % 3 == 0) ? 2.5 : 1.2);
  }
  c += "q 0.3 g 400 650 m 430 700 480 700 510 650 c 480 600 430 600 400 650 c f Q\n";
  c += "BT /F1 60 Tf 60 120 Td (NL 1234 5678) Tj ET\n";

  std::vector<std::string> obj = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", c.size(), c),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
  };
  std::string uit = "%PDF-1.4\n";
  std::vector<std::size_t> plek;
  for (std::size_t i = 0; i < obj.size(); ++i) {
    plek.push_back(uit.size());
    uit += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, obj[i]);
  }
  const std::size_t xref = uit.size();
  uit += fmt::format("xref\n0 {}\n0000000000 65535 f \n", obj.size() + 1);
  for (std::size_t p : plek) uit += fmt::format("{:010} 00000 n \n", p);
  uit += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", obj.size() + 1, xref);
  return {uit.begin(), uit.end()};
}

// One render into a fresh bitmap; returns the dark samples so that the
// read is not optimised away.
kern::Uitkomst<long> Render(Sessie& s, const Document& doc) {
  auto bmp = s.MaakBitmap(kB, kH);
  if (!bmp) return kern::Mis(bmp.error());
  if (auto f = s.Vul(*bmp, 0, 0, kB, kH, 0xFFFFFFFF)) return kern::Mis(f);
  if (auto f = s.Teken(*bmp, doc, 0, kPlek, kVlaggen)) return kern::Mis(f);
  auto vlak = s.Lees(*bmp);
  if (!vlak) return kern::Mis(vlak.error());
  long donker = 0;
  for (int y = 0; y < vlak->hoogte; ++y) {
    for (std::uint8_t v : vlak->Rij(y)) donker += v < 128;
  }
  return donker;
}

// The render alone, inside one piece of work.
void BM_A4OpLabel4x(benchmark::State& state) {
  Machine motor;
  const auto pdf = A4Label();
  long donker = 0;
  Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
    auto doc = s.Open(pdf);
    if (!doc) return doc.error();
    for (auto _ : state) {
      auto r = Render(s, *doc);
      if (!r) return r.error();
      donker = *r;
    }
    return {};
  });
  if (f) state.SkipWithError(f.Tekst().c_str());
  // The share of dark samples, to see that the page was drawn.
  state.counters["donker"] = static_cast<double>(donker) / (double{kB} * kH);
  state.counters["pixels"] = benchmark::Counter(double{kB} * kH, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_A4OpLabel4x)->Unit(benchmark::kMillisecond);

// A whole document call as the rasteriser makes it: hand-off to the
// thread, load, page size, render, close.
void BM_A4OpLabel4xHeleOpdracht(benchmark::State& state) {
  Machine motor;
  const auto pdf = A4Label();
  if (auto f = motor.Start(Context::Achtergrond())) state.SkipWithError(f.Tekst().c_str());
  for (auto _ : state) {
    Fout f = motor.Voer(Context::Achtergrond(), [&](Sessie& s) -> Fout {
      auto doc = s.Open(pdf);
      if (!doc) return doc.error();
      auto m = s.Maat(*doc, 0);
      if (!m) return m.error();
      auto r = Render(s, *doc);
      if (!r) return r.error();
      benchmark::DoNotOptimize(*r);
      return {};
    });
    if (f) {
      state.SkipWithError(f.Tekst().c_str());
      break;
    }
  }
}
BENCHMARK(BM_A4OpLabel4xHeleOpdracht)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavelo::pdfium

BENCHMARK_MAIN();
