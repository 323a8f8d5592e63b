// How long the journal makes its callers wait: a Zet (one line and one
// flush to disk), opening a journal (read, compact, flush), and Alle (copy
// and sort), which the reporter runs every 2 seconds per shop link. Each at
// 10 000 live records and at warehouse scale: 100 000, what 12 500 labels a
// day leave over the 8 days the journal keeps them.
//
// The journal lives in a fresh folder under $TMPDIR (default /tmp); the
// flush cost is that of the disk below it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "instelling/schrijfveilig.h"
#include "wachtrij/journaal.h"

namespace kavelo::wachtrij {
namespace {

class Map {
 public:
  Map() {
    const char* tmp = std::getenv("TMPDIR");
    std::string sjabloon = std::string(tmp && *tmp ? tmp : "/tmp") + "/journaal-bench-XXXXXX";
    if (::mkdtemp(sjabloon.data()) == nullptr) std::abort();
    pad_ = sjabloon;
  }
  ~Map() { std::filesystem::remove_all(pad_); }
  const std::string& Pad() const { return pad_; }

 private:
  std::string pad_;
};

// A record of the usual size: a shop job that was sent and is followed.
Klus gewoneKlus(std::int64_t id) {
  Klus k;
  k.ID = id;
  k.Koppeling = "https://winkel.voorbeeld.nl#12#2026-01-02T03:04:05.123456789Z";
  k.Printer = "cups:Zebra_Technologies_ZTC_ZD420-203dpi_ZPL";
  k.Document = "Verzendlabel bestelling " + std::to_string(id);
  k.Soort = "verzendlabel";
  k.Formaat = "pdf";
  k.Papier = "102x150";
  k.Grootte = 48213;
  k.Aantal = 1;
  k.Door = "Magazijn";
  k.GemaaktOp = kern::Tijd::Nu();
  k.Ontvangen = kern::Tijd::Nu();
  k.Stap = "verstuurd";
  k.Stand = "bezig";
  k.Verzonden = {.Route = "lp", .Job = 4711, .Wachtrij = "Zebra_Technologies_ZTC_ZD420-203dpi_ZPL", .Soort = "label"};
  k.Gemeld = "bezig|";
  k.GemeldOp = kern::Tijd::Nu();
  return k;
}

std::unique_ptr<Journaal> openOfStop(const std::string& map) {
  auto j = OpenJournaal(map);
  if (!j) std::abort();
  return std::move(*j);
}

// A journal file of n live records, one line each in key order, as a
// compaction leaves it (written at once: n flushed Zets would take minutes
// at warehouse scale). With extra > 0, that many later changes of records
// follow, as appending leaves them between compactions.
void vulBestand(const std::string& map, int n, int extra = 0) {
  std::map<std::string, std::string> regels;
  for (int i = 1; i <= n; ++i) {
    Klus k = gewoneKlus(i);
    k.Bijgewerkt = kern::Tijd::Nu();
    auto regel = Regel(k);
    if (!regel) std::abort();
    regels.emplace(k.Sleutel(), std::move(*regel));
  }
  std::string inhoud;
  for (const auto& [sleutel, regel] : regels) inhoud += regel;
  for (int i = 1; i <= extra; ++i) {
    Klus k = gewoneKlus(i % n + 1);
    k.Stap = "klaar";
    k.Stand = "geprint";
    k.Bijgewerkt = kern::Tijd::Nu();
    inhoud += *Regel(k);
  }
  if (instelling::SchrijfVeilig(map + "/opdrachten.jsonl", inhoud, 0600)) std::abort();
}

void BM_Zet(benchmark::State& state) {
  Map map;
  vulBestand(map.Pad(), static_cast<int>(state.range(0)));
  auto j = openOfStop(map.Pad());
  std::int64_t id = state.range(0);
  for (auto _ : state) {
    // A new key each time: the file grows by one line and never compacts.
    if (kern::Fout f = j->Zet(gewoneKlus(++id))) state.SkipWithError(f.Tekst().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Zet)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Opening a journal as a compaction or a clean stop left it: read only.
void BM_OpenJournaal(benchmark::State& state) {
  Map map;
  vulBestand(map.Pad(), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto j = OpenJournaal(map.Pad());
    if (!j) state.SkipWithError(j.error().Tekst().c_str());
    benchmark::DoNotOptimize(j);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenJournaal)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening after a run that appended as many changes again as there are
// records: read, compact, write and flush the whole file.
void BM_OpenJournaalNaWerk(benchmark::State& state) {
  Map map;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    vulBestand(map.Pad(), n, n);
    state.ResumeTiming();
    auto j = OpenJournaal(map.Pad());
    if (!j) state.SkipWithError(j.error().Tekst().c_str());
    benchmark::DoNotOptimize(j);
  }
  state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_OpenJournaalNaWerk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Alle(benchmark::State& state) {
  Map map;
  vulBestand(map.Pad(), static_cast<int>(state.range(0)));
  auto j = openOfStop(map.Pad());
  for (auto _ : state) {
    auto alle = j->Alle();
    benchmark::DoNotOptimize(alle);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Alle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavelo::wachtrij

BENCHMARK_MAIN();
