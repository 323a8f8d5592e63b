// Speed of the printing path for labels, per page:
//   Label4x6   a 4 × 6 inch label PDF at 203 dpi (812 × 1218 dots, 16 samples a dot)
//   A4OpLabel  an A4 page scaled onto that label
//   A4Bon      an A4 page onto an 80 mm receipt roll (as long as it needs)
//   MaakZPL    the whole preparation of a label job: PDF → dots → ZPL
//   Label50    a 50-page label PDF, per page
//   Verklein   only the step from 16 grey samples a dot to one bit, for one label
// Each page has text, a bar code, a frame and a grey image, like a shop's
// shipping label. PDFium starts once, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/pdf.h"
#include "printen/printen.h"
#include "proefhulp/moet.h"
#include "raster/intern/plaatsing.h"
#include "raster/tekenaar.h"

namespace {

using namespace kavelo;

using proefhulp::Moet;

pdf::Pagina LabelPagina(double b, double h) {
  pdf::Pagina p(b, h);
  const double m = 10;
  // The frame.
  for (auto [x, y, w, hh] : {std::array{m, m, b - 2 * m, 2.0},
                             {m, h - m - 2, b - 2 * m, 2.0},
                             {m, m, 2.0, h - 2 * m},
                             {b - m - 2, m, 2.0, h - 2 * m}}) {
    Moet(p.Plaatje(1, 1, std::string(1, '\0'), x, y, w, hh), "kader");
  }
  p.Tekst(true, "Morvan Verzending", 20, h - 40, 18);
  for (int i = 0; i < 8; ++i) p.Tekst(false, "Kerkstraat 12, 1234 AB Amsterdam, Nederland", 20, h - 70 - 14 * i, 10);
  Moet(p.Streepjescode("3SKAVELO1234567890", 20, 40, 1.2, 60), "streepjescode");
  std::string grijs(64 * 64, '\xff');
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if ((x / 8 + y / 8) % 2 == 0) grijs[static_cast<std::size_t>(y * 64 + x)] = static_cast<char>(x * 2);
    }
  }
  Moet(p.Plaatje(64, 64, grijs, b - 100, h - 100, 80, 80), "plaatje");
  return p;
}

std::string Label(int paginas = 1) {
  return pdf::Bestand(std::vector<pdf::Pagina>(static_cast<std::size_t>(paginas), LabelPagina(288, 432)));
}

void Teken(benchmark::State& state, const std::string& pdf, raster::Maat maat) {
  raster::Tekenaar t;
  const auto ctx = kern::Context::Achtergrond();
  auto eerst = t.PDF(ctx, pdf, maat);
  if (!eerst) {
    state.SkipWithError(eerst.error().Tekst().c_str());
    return;
  }
  const auto paginas = static_cast<std::int64_t>(eerst->size());
  for (auto _ : state) {
    auto b = t.PDF(ctx, pdf, maat);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations() * paginas);
  state.counters["pagina/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * paginas), benchmark::Counter::kIsRate);
}

void Label4x6(benchmark::State& state) {
  Teken(state, Label(), {203, 812, 1218});
}
BENCHMARK(Label4x6)->Unit(benchmark::kMillisecond)->UseRealTime();

void A4OpLabel(benchmark::State& state) {
  Teken(state, pdf::Bestand({LabelPagina(595, 842)}), {203, 812, 1218});
}
BENCHMARK(A4OpLabel)->Unit(benchmark::kMillisecond)->UseRealTime();

void A4Bon(benchmark::State& state) {
  Teken(state, pdf::Bestand({LabelPagina(595, 842)}), {203, 576, 0});
}
BENCHMARK(A4Bon)->Unit(benchmark::kMillisecond)->UseRealTime();

void Label50(benchmark::State& state) {
  Teken(state, Label(50), {203, 812, 1218});
}
BENCHMARK(Label50)->Unit(benchmark::kMillisecond)->UseRealTime();

void Verklein(benchmark::State& state) {
  const std::int64_t breedte = 812, hoogte = 1218, g = 4, stride = breedte * g;
  std::vector<std::uint8_t> grijs(static_cast<std::size_t>(stride * hoogte * g));
  for (std::size_t i = 0; i < grijs.size(); ++i) grijs[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  for (auto _ : state) {
    auto b = raster::verklein(grijs.data(), stride, breedte, hoogte, g);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(Verklein)->Unit(benchmark::kMillisecond);

void MaakZPL(benchmark::State& state) {
  printen::Stuurder s;
  printers::Printer p;
  p.Taal = "zpl";
  p.Wachtrij = "Zebra";  // a raw queue: nothing is asked of a printer
  p.BreedteMM = 102;
  p.HoogteMM = 152;
  p.DPI = 203;
  const printen::Document doc{"label", "pdf", Label(), 1};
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
BENCHMARK(MaakZPL)->Unit(benchmark::kMillisecond)->UseRealTime();

// One shop job through Maak for a direct printer of language taal: the
// whole preparation with its bounds, for measuring a job's peak memory with
// /usr/bin/time. Prints the size made, or the refusal.
int maak(const std::string& taal, int aantal, const std::string& pad) {
  std::ifstream f(pad, std::ios::binary);
  const std::string inhoud{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (!f && !f.eof()) return 2;
  printers::Printer printer;
  printer.Taal = taal;
  // A resolution of its own, so that no printer is asked; a port on this
  // computer where nothing listens, so that a Brother's question fails at once.
  printer.DPI = taal == "brother" ? 0 : 203;
  printer.Socket = "127.0.0.1:9";
  printen::Stuurder s;
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), std::chrono::seconds(300));
  const bool png = pad.size() >= 4 && pad.ends_with(".png");
  auto gemaakt = s.Maak(ctx, printer, {"meting", png ? "png" : "pdf", inhoud, aantal});
  stop();
  if (!gemaakt) {
    std::printf("fout: %s\n", gemaakt.error().Tekst().c_str());
    return 1;
  }
  std::printf("%zu bytes %s over %s\n", gemaakt->Document.Inhoud.size(), gemaakt->Document.Formaat.c_str(),
              gemaakt->Route.c_str());
  return 0;
}

}  // namespace

// "kavelo_raster_bench --schrijf <map>" writes the measured PDFs (a 100 ×
// 150 mm label, an A4 page, 50 and 100 labels) for the whole-process
// comparison in vergelijk.sh and the memory of a job;
// "kavelo_raster_bench --maak <taal> <aantal> <bestand>" prepares one job
// (see maak); anything else runs the benchmarks.
int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--maak") return maak(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 3 && std::string_view(argv[1]) == "--schrijf") {
    const std::string map = argv[2];
    const pdf::Pagina label = LabelPagina(100 * 72 / 25.4, 150 * 72 / 25.4);
    bool goed = true;
    for (auto [naam, pdf] : {std::pair{"label.pdf", pdf::Bestand({label})},
                             {"a4.pdf", pdf::Bestand({LabelPagina(595, 842)})},
                             {"label50.pdf", pdf::Bestand(std::vector<pdf::Pagina>(50, label))},
                             {"label100.pdf", pdf::Bestand(std::vector<pdf::Pagina>(100, label))}}) {
      std::ofstream f(map + "/" + naam, std::ios::binary);
      goed = static_cast<bool>(f << pdf) && goed;
    }
    return goed ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
