// A backlog on a small IPP printer: 20 PDF jobs waiting in the test shop
// for a direct IPP printer (ippeveprinter) that prints one job at a time,
// 0.5 s each, and answers a Print-Job with server-error-busy meanwhile.
// Measured: from the start of the job queue until the shop has heard
// "geprint" for all 20, with the service's own timings (a busy printer is
// tried again after 5 s; a job followed every second at first). One run;
// the time is the real time of that run.
//
//   build/release/bench/afdrukken/kavelo_achterstand_bench
#include <benchmark/benchmark.h>

#include <chrono>

#include "afdrukken/uitvoer.h"
#include "kern/taken.h"
#include "motor/motor.h"
#include "pdf/pdf.h"
#include "peers/peers.h"
#include "printen/printen.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klantmotor.h"
#include "wachtrij/wachtrij.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;

constexpr int kAantal = 20;

void BM_AchterstandOpKleineIppPrinter(benchmark::State& state) {
  auto eve = peers::IppEve::Start({.Drukduur = 0.5});
  if (!eve) {
    state.SkipWithError(eve.error().Tekst().c_str());
    return;
  }
  pdf::Pagina blad(595, 842);
  blad.Tekst(true, "Pakbon", 72, 760, 24);
  const std::string inhoud = pdf::Bestand({blad});
  printers::Printer p;
  p.Sleutel = "net:eve";
  p.Naam = "Eve";
  p.Taal = "pdf";
  p.Soort = "a4";
  p.IPP = (*eve)->Adres();
  p.Formaten = {"application/pdf"};

  for (auto _ : state) {
    state.PauseTiming();
    proefhulp::TijdelijkeMap map("achterstand");
    proefwinkel::Proefwinkel winkel;
    if (winkel.Start()) {
      state.SkipWithError("proefwinkel");
      return;
    }
    auto k = motor::Koppel(kern::Context::Achtergrond(), winkel.Adres(), winkel.MaakCode().code,
                           motor::Apparaat{"Kassa", "Debian 12 (amd64)", "1.6.0"});
    auto journaal = wachtrij::OpenJournaal(map.Pad());
    if (!k || !journaal) {
      state.SkipWithError("opzet");
      return;
    }
    auto ids = winkel.ZetInRij(std::vector<proefwinkel::NieuweOpdracht>(
        kAantal, {.printer = "net:eve", .document = "Pakbon", .formaat = "pdf", .inhoud = inhoud}));
    if (!ids) {
      state.SkipWithError("ZetInRij");
      return;
    }
    wachtrij::Config c;
    c.Motor = std::make_shared<wachtrij::KlantMotor>(motor::Nieuw(winkel.Adres(), [s = k->Sleutel] { return s; }));
    c.Koppeling = winkel.Adres() + "#" + std::to_string(k->Computer.ID) + "#1";
    c.Printers = std::make_shared<afdrukken::VasteLijst>(std::vector<printers::Printer>{p});
    c.Stuurder = std::make_shared<afdrukken::Uitvoer>(std::make_shared<printen::Stuurder>());
    c.Journaal = std::shared_ptr<wachtrij::Journaal>(std::move(*journaal));
    c.Log = logboek::Logger();
    auto q = wachtrij::Nieuw(std::move(c));
    auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
    kern::Taken taken;
    state.ResumeTiming();

    taken.Start([&, ctx = ctx] { static_cast<void>(q->Draai(ctx)); });
    const bool klaar = winkel.WachtTot(600s, [&] {
      for (std::int64_t id : *ids) {
        auto s = winkel.Standen(id);
        if (s.empty() || s.back().stand != "geprint") return false;
      }
      return true;
    });

    state.PauseTiming();
    stop();
    taken.Wacht();
    if (!klaar) state.SkipWithError("niet alles geprint binnen 600 s");
    state.counters["documenten"] = static_cast<double>((*eve)->Documenten().size());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AchterstandOpKleineIppPrinter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kavelo

BENCHMARK_MAIN();
