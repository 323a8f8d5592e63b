// Toestand with 50 printers and 2,000 of today's jobs: what the window and
// the menu bar pay for every snapshot.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "dienst/dienst.h"
#include "peers/peers.h"
#include "wachtrij/journaal.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;

// Times a running service's snapshot and its conversion to JSON, with one fixture shared by the
// four benchmarks. The first benchmark that runs builds it: print queues in a private CUPS, a
// journal filled on disk, then a service over both, running on its own thread. A failed setup step
// ends the process, so no timing comes from a half-filled service. Two benchmarks take a new
// snapshot in every iteration; the other two reuse input made before their loop.
struct Opzet {
  std::unique_ptr<peers::PriveCups> cups;
  std::string map;
  std::unique_ptr<Dienst> d;
  kern::Annuleer stop;
  std::jthread draad;
};

Opzet* Maak() {
  auto* o = new Opzet;
  auto c = peers::PriveCups::Start();
  if (!c) {
    std::fprintf(stderr, "%s\n", c.error().Tekst().c_str());
    std::exit(1);
  }
  o->cups = std::move(*c);
  for (int i = 1; i <= 50; ++i) {
    if (kern::Fout f = o->cups->Wachtrij("Zebra" + std::to_string(i), "socket://127.0.0.1:9")) {
      std::fprintf(stderr, "%s\n", f.Tekst().c_str());
      std::exit(1);
    }
  }
  char sjabloon[] = "/tmp/kv-dienst-bench-XXXXXX";
  o->map = mkdtemp(sjabloon);
  {
    // The journal is filled and closed before the service is created on the same directory, so the
    // service finds the jobs already there.
    auto j = wachtrij::OpenJournaal(o->map);
    const kern::Tijd nu = kern::Tijd::Nu();
    for (int i = 1; i <= 2000; ++i) {
      wachtrij::Klus k{.ID = i,
                       .Koppeling = "https://winkel.example#1#2026-01-01T00:00:00Z",
                       .Printer = "cups:Zebra" + std::to_string(i % 50 + 1),
                       .Document = "Pakbon " + std::to_string(i),
                       .Formaat = "zpl",
                       .Aantal = 1,
                       .Door = "Kassa",
                       .Ontvangen = nu.Plus(-std::chrono::seconds(i % 600)),
                       .Stap = "klaar",
                       .Stand = "geprint"};
      if (kern::Fout f = (*j)->Zet(k)) {
        std::fprintf(stderr, "opzet: %s\n", f.Tekst().c_str());
        std::exit(1);
      }
    }
    if (kern::Fout f = (*j)->Sluit()) {
      std::fprintf(stderr, "opzet: %s\n", f.Tekst().c_str());
      std::exit(1);
    }
  }
  const instelling::Map m{.Pad = o->map, .Proef = true, .SleutelInBestand = true};
  auto d = Nieuw(m, {.Log = logboek::Logger(),
                     .CUPS = o->cups->Adres(),
                     .Bonjour = [](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
                       return kern::Mis(bonjour::FoutNietHier());
                     },
                     .EersteBijwerken = std::chrono::hours(1)});
  if (!d) {
    std::fprintf(stderr, "%s\n", d.error().Tekst().c_str());
    std::exit(1);
  }
  o->d = std::move(*d);
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  o->stop = stop;
  // The thread outlives this function, so it holds its own copies of the pointer and the context;
  // a reference to either local would dangle.
  o->draad = std::jthread([o, ctx = ctx] {
    if (kern::Fout f = o->d->Draai(ctx)) std::fprintf(stderr, "Draai: %s\n", f.Tekst().c_str());
  });
  // Draai runs on the other thread, so the printers show up some time later. This polls at most
  // 600 times, 100 ms apart, about a minute; the check below decides whether it was enough.
  for (int i = 0; i < 600 && o->d->Toestand().Printers.size() < 50; ++i) std::this_thread::sleep_for(100ms);
  const auto t = o->d->Toestand();
  if (t.Printers.size() != 50 || t.Opdrachten.size() != 2000) {
    std::fprintf(stderr, "opzet: %zu printers, %zu jobs\n", t.Printers.size(), t.Opdrachten.size());
    std::exit(1);
  }
  return o;
}

Opzet* Gedeeld() {
  // Built on the first call only and never deleted, so the service keeps running between
  // benchmarks.
  static Opzet* o = Maak();
  return o;
}

void BM_Toestand(benchmark::State& state) {
  Opzet* o = Gedeeld();
  for (auto _ : state) {
    auto t = o->d->Toestand();
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_Toestand)->Unit(benchmark::kMillisecond);

void BM_ToestandMetJson(benchmark::State& state) {
  Opzet* o = Gedeeld();
  for (auto _ : state) {
    auto j = kern::SchrijfJson(NaarJson(o->d->Toestand()));
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_ToestandMetJson)->Unit(benchmark::kMillisecond);

// The two halves of the JSON: the tree from a snapshot, and its text.
void BM_JsonBoom(benchmark::State& state) {
  Opzet* o = Gedeeld();
  // Taken once, outside the timing, so the loop measures only the building of the tree.
  const auto t = o->d->Toestand();
  for (auto _ : state) {
    auto j = NaarJson(t);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_JsonBoom)->Unit(benchmark::kMillisecond);

void BM_JsonTekst(benchmark::State& state) {
  Opzet* o = Gedeeld();
  const auto j = NaarJson(o->d->Toestand());
  for (auto _ : state) {
    auto tekst = kern::SchrijfJson(j);
    benchmark::DoNotOptimize(tekst);
  }
}
BENCHMARK(BM_JsonTekst)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavelo::dienst

BENCHMARK_MAIN();
