// How long the journal makes its callers wait: a Zet (one line and one
// flush to disk), opening a journal (read, compact, flush), Alle (copy and
// sort), and the reporter's pass (every 2 seconds per shop link). Each at
// 10 000 live records and at warehouse scale: 100 000, what 12 500 labels a
// day leave over the 8 days the journal keeps them.
//
// The journal lives in a fresh folder under $TMPDIR (default /tmp); the
// flush cost is that of the disk below it.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "instelling/schrijfveilig.h"
#include "wachtrij/journaal.h"
#include "wachtrij/regels.h"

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

// The text of a journal file of n live records, one line each in key
// order, as a compaction leaves it (made at once: n flushed Zets would take
// minutes at warehouse scale). With perKlus > 0, each record then changes
// that many times more, a line per change appended in the order a working
// day makes them: the file as opening finds it after work, before the next
// compaction (at 3 changes per record it is just within the growth bound).
std::string inhoud(int n, int perKlus = 0, const std::function<void(Klus&)>& pas = {}) {
  std::map<std::string, std::string> regels;
  for (int i = 1; i <= n; ++i) {
    Klus k = gewoneKlus(i);
    if (pas) pas(k);
    k.Bijgewerkt = kern::Tijd::Nu();
    auto regel = Regel(k);
    if (!regel) std::abort();
    regels.emplace(k.Sleutel(), std::move(*regel));
  }
  std::string uit;
  for (const auto& [sleutel, regel] : regels) uit += regel;
  static constexpr const char* kStanden[][2] = {{"verstuurd", "wacht"}, {"verstuurd", "bezig"}, {"klaar", "geprint"}};
  for (int ronde = 0; ronde < perKlus; ++ronde) {
    for (int i = 1; i <= n; ++i) {
      Klus k = gewoneKlus(i);
      k.Stap = kStanden[std::min(ronde, 2)][0];
      k.Stand = kStanden[std::min(ronde, 2)][1];
      k.Bijgewerkt = kern::Tijd::Nu();
      uit += *Regel(k);
    }
  }
  return uit;
}

void schrijf(const std::string& map, const std::string& tekst) {
  if (instelling::SchrijfVeilig(map + "/opdrachten.jsonl", tekst, 0600)) std::abort();
}

void vulBestand(const std::string& map, int n) {
  schrijf(map, inhoud(n));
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

// Opens the journal of the folder, timed; closing it afterwards is not.
void openGemeten(benchmark::State& state, const std::string& map) {
  auto j = OpenJournaal(map);
  if (!j) state.SkipWithError(j.error().Tekst().c_str());
  benchmark::DoNotOptimize(j);
  state.PauseTiming();  // j goes at the return, untimed
}

// Opening a journal as a compaction or a clean stop left it: read only.
// Time is wall time; CPU counts every thread of the process.
void BM_OpenJournaal(benchmark::State& state) {
  Map map;
  vulBestand(map.Pad(), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    openGemeten(state, map.Pad());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenJournaal)
    ->Arg(10000)
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Opening after work appended changes, range(1) lines per record on top of
// the compact file: read, compact, write and flush the whole file.
void BM_OpenJournaalNaWerk(benchmark::State& state) {
  Map map;
  const int n = static_cast<int>(state.range(0));
  const int perKlus = static_cast<int>(state.range(1));
  const std::string tekst = inhoud(n, perKlus);
  for (auto _ : state) {
    state.PauseTiming();
    schrijf(map.Pad(), tekst);
    state.ResumeTiming();
    openGemeten(state, map.Pad());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n * (1 + perKlus));
}
BENCHMARK(BM_OpenJournaalNaWerk)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 3})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The memory an open journal holds after opening a damaged file: 8 rounds
// of 32 lines of almost 1 MiB torn inside their "koppeling" (the quick
// reader takes in that text whole before it gives up on the line), each
// round followed by 8192 usual records of new keys. The counter is what
// malloc has handed out and not got back while the journal is open: the
// 65 536 records, not the torn lines.
void BM_OpenJournaalNaSchade(benchmark::State& state) {
  Map map;
  std::string tekst;
  std::int64_t id = 0;
  for (int ronde = 0; ronde < 8; ++ronde) {
    for (int i = 0; i < 32; ++i) tekst += "{\"id\":1,\"koppeling\":\"" + std::string(Journaal::kLangsteRegel - 40, 'k') + "\n";
    for (int i = 0; i < 8192; ++i) {
      Klus k = gewoneKlus(++id);
      k.Bijgewerkt = kern::Tijd::Nu();
      tekst += *Regel(k);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    schrijf(map.Pad(), tekst);
    const auto voor = mallinfo2();
    state.ResumeTiming();
    {
      auto j = OpenJournaal(map.Pad());
      state.PauseTiming();
      if (!j) state.SkipWithError(j.error().Tekst().c_str());
      const auto na = mallinfo2();
      state.counters["in_gebruik_MiB"] =
          static_cast<double>((na.uordblks + na.hblkhd) - (voor.uordblks + voor.hblkhd)) / (1 << 20);
    }  // closed untimed
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenJournaalNaSchade)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// One pass of the reporter with nothing to report: the records it walks and
// the checks it makes of each. range(0) records of one link, all finished
// and accepted by the shop, but for the newest range(1), which are open and
// were reported a moment ago (so not due before the heartbeat).
void BM_MeldRonde(benchmark::State& state) {
  Map map;
  const int n = static_cast<int>(state.range(0));
  const int open = static_cast<int>(state.range(1));
  const std::string koppeling = gewoneKlus(1).Koppeling;
  schrijf(map.Pad(), inhoud(n, 0, [&](Klus& k) {
            k.Ontvangen = kern::Tijd::VanUnix(1'800'000'000 + k.ID);
            if (k.ID > n - open) return;
            k.Stap = "klaar";
            k.Stand = "geprint";
            k.Gemeld = k.teMelden();
          }));
  auto j = openOfStop(map.Pad());
  const kern::Duur hartslag = std::chrono::seconds(45);
  for (auto _ : state) {
    int due = 0;
    for (const Klus& k : j->Openstaand(koppeling)) {
      if (k.Koppeling != koppeling || k.Eigen() || k.Gesloten) continue;
      if (teMeldenNu(k, kern::Tijd::Nu(), hartslag)) ++due;
    }
    if (due != 0) state.SkipWithError("er is iets te melden");
  }
}
BENCHMARK(BM_MeldRonde)->Args({10000, 20})->Args({100000, 20})->Unit(benchmark::kMicrosecond);

// What an open journal keeps per record, of range(0) finished records of
// 10 links and 50 printers as a warehouse's week leaves them: what malloc
// has handed out and not got back while it is open, per record, and the
// distinct values the records share.
void BM_GeheugenPerRecord(benchmark::State& state) {
  Map map;
  const int n = static_cast<int>(state.range(0));
  schrijf(map.Pad(), inhoud(n, 0, [](Klus& k) {
            const int link = static_cast<int>(k.ID % 10), printer = static_cast<int>(k.ID % 50);
            k.Koppeling = "https://winkel-" + std::to_string(link) + ".voorbeeld.nl#12#2026-01-02T03:04:05.123456789Z";
            k.Printer = "cups:Zebra_Technologies_ZTC_ZD420-203dpi_" + std::to_string(printer);
            k.Verzonden.Wachtrij = k.Printer.substr(5);
            k.Verzonden.Job = k.ID;
            k.Stap = "klaar";
            k.Stand = k.ID % 20 == 0 ? "fout" : "geprint";
            k.Melding = k.ID % 20 == 0 ? "De printer is niet bereikbaar." : "";
            k.Gemeld = k.teMelden();
          }));
  for (auto _ : state) {
    malloc_trim(0);
    const auto voor = mallinfo2();
    auto j = openOfStop(map.Pad());
    state.PauseTiming();
    malloc_trim(0);
    const auto na = mallinfo2();
    state.counters["bytes_per_record"] =
        static_cast<double>((na.uordblks + na.hblkhd) - (voor.uordblks + voor.hblkhd)) / n;
    state.counters["gedeeld"] = static_cast<double>(j->Gedeeld());
    j.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GeheugenPerRecord)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavelo::wachtrij

BENCHMARK_MAIN();
