// Writing and reading a label in every printer language: a 4 × 6 inch label
// at 203 dpi (812 × 1218 dots), the same at 300 dpi (1200 × 1800), and a
// page of 12000 × 12000 dots, the largest the rasteriser makes; and a job
// of 10 such 203 dpi labels with 20 copies.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "printtaal/lees.h"
#include "printtaal/schrijf.h"

namespace {

using kavelo::raster::Beeld;
using namespace kavelo::printtaal;

// Something like a shipping label: a frame, lines of "text", a barcode and
// white space, so that compression and repeats see what they see in use.
Beeld label(std::int64_t w, std::int64_t h) {
  std::mt19937 r(1);
  Beeld b(w, h);
  const std::int64_t rand = w / 40 + 1;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (x < rand || x >= w - rand || y < rand || y >= h - rand) b.Zet(x, y);
    }
  }
  // Text lines in the top half: short random strokes.
  for (std::int64_t regel = 0; regel < 12; ++regel) {
    const std::int64_t y0 = h / 20 + regel * h / 28;
    for (std::int64_t y = y0; y < y0 + h / 50; ++y) {
      for (std::int64_t x = 3 * rand; x < w - 3 * rand; ++x) {
        if (r() % 3 == 0) b.Zet(x, y);
      }
    }
  }
  // A barcode in the bottom third: bars of random widths, every row the same.
  std::vector<bool> balk(static_cast<std::size_t>(w));
  for (std::int64_t x = 3 * rand; x < w - 3 * rand;) {
    const std::int64_t breedte = 1 + r() % 4;
    const bool zwart = r() % 2 == 0;
    for (std::int64_t i = 0; i < breedte && x < w; ++i, ++x) balk[static_cast<std::size_t>(x)] = zwart;
  }
  for (std::int64_t y = 2 * h / 3; y < 2 * h / 3 + h / 5; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (balk[static_cast<std::size_t>(x)]) b.Zet(x, y);
    }
  }
  return b;
}

struct Taal {
  const char* naam;
  std::string (*schrijf)(const Opdracht&);
};
const Taal kTalen[] = {{"zpl", &ZPL}, {"epl", &EPL},       {"tspl", &TSPL},
                       {"dpl", &DPL}, {"escpos", &ESCPOS}, {"brother", &Brother}};

struct Formaat {
  const char* naam;
  std::int64_t w, h, dpi;
};
const Formaat kFormaten[] = {
    {"4x6_203dpi", 812, 1218, 203}, {"4x6_300dpi", 1200, 1800, 300}, {"12000", 12000, 12000, 300}};

Opdracht opdracht(const std::vector<Beeld>& p, std::int64_t dpi) {
  return {.Beelden = p, .DPI = dpi, .BreedteMM = 102, .HoogteMM = 0};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<Beeld>> paginas;
  for (const Formaat& f : kFormaten) paginas.push_back({label(f.w, f.h)});
  for (std::size_t i = 0; i < std::size(kFormaten); ++i) {
    const Formaat& f = kFormaten[i];
    const std::vector<Beeld>& p = paginas[i];
    for (const Taal& t : kTalen) {
      benchmark::RegisterBenchmark((std::string("schrijf/") + t.naam + "/" + f.naam).c_str(), [&p, &f,
                                                                                               t](benchmark::State& s) {
        std::size_t bytes = 0;
        for (auto _ : s) {
          std::string uit = t.schrijf(opdracht(p, f.dpi));
          bytes = uit.size();
          benchmark::DoNotOptimize(uit);
        }
        s.counters["bytes"] = static_cast<double>(bytes);
      })->Unit(benchmark::kMillisecond);
      const std::string data = t.schrijf(opdracht(p, f.dpi));
      benchmark::RegisterBenchmark((std::string("lees/") + t.naam + "/" + f.naam).c_str(), [data,
                                                                                            t](benchmark::State& s) {
        for (auto _ : s) {
          auto r = Lees(t.naam, data);
          if (!r) {
            s.SkipWithError(r.error().Tekst().c_str());
            break;
          }
          benchmark::DoNotOptimize(r);
        }
      })->Unit(benchmark::kMillisecond);
    }
  }
  // A job of 10 labels with 20 copies through Schrijf: the set is written
  // once and its bytes repeated, so a copy costs a copy of bytes, not a
  // second compression (ZPL) or packing (Brother).
  std::vector<Beeld> tien(10, paginas[0][0]);
  for (const Taal& t : kTalen) {
    benchmark::RegisterBenchmark((std::string("kopieen/") + t.naam + "/10x20").c_str(), [&tien,
                                                                                         t](benchmark::State& s) {
      Opdracht o = opdracht(tien, 203);
      o.Aantal = 20;
      std::size_t bytes = 0;
      for (auto _ : s) {
        auto uit = Schrijf(t.naam, o);
        if (!uit) {
          s.SkipWithError(uit.error().Tekst().c_str());
          break;
        }
        bytes = uit->size();
        benchmark::DoNotOptimize(uit);
      }
      s.counters["bytes"] = static_cast<double>(bytes);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
