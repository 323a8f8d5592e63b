// Job latency on loopback: from a job queued in the test shop to its last
// byte at the test label printer, for a PDF label converted to ZPL and sent
// over TCP, through the real shop client, job queue and output layer.
//
// One job at a time, 200 jobs. Reported: the median and the 95th
// percentile of the whole road, and where the time goes, per job on
// average: the poll answer (queued → the long poll returns it), fetching
// the content, preparing (rendering into ZPL), the status question (KanNu)
// and the hand-over (Stuur: connect, send, half-close, drain); "rest" is
// what lies between and after them (journal writes, the printer storing).
//
//   build/release/bench/afdrukken/kavelo_afdrukken_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kern/taken.h"
#include "motor/motor.h"
#include "pdf/pdf.h"
#include "printen/printen.h"
#include "proefhulp/moet.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klantmotor.h"
#include "wachtrij/wachtrij.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;
using Klok = std::chrono::steady_clock;

using proefhulp::Moet;

double Ms(Klok::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// What the phases cost, added up over the jobs.
struct Fasen {
  std::mutex mu;
  Klok::time_point gepeild;  // the last poll answer with a job
  Klok::duration ophalen{}, maak{}, kanNu{}, stuur{};
  void Tel(Klok::duration Fasen::*veld, Klok::duration d) {
    std::lock_guard l(mu);
    this->*veld += d;
  }
};

class MetenMotor : public wachtrij::Motor {
 public:
  MetenMotor(std::shared_ptr<wachtrij::Motor> m, Fasen& f) : m_(std::move(m)), f_(f) {}
  kern::Uitkomst<std::vector<motor::Opdracht>> Opdrachten(const kern::Context& ctx, int wacht) override {
    auto r = m_->Opdrachten(ctx, wacht);
    if (r && !r->empty()) {
      std::lock_guard l(f_.mu);
      f_.gepeild = Klok::now();
    }
    return r;
  }
  kern::Uitkomst<std::string> Inhoud(const kern::Context& ctx, std::int64_t n, std::int64_t max) override {
    const auto t = Klok::now();
    auto r = m_->Inhoud(ctx, n, max);
    f_.Tel(&Fasen::ophalen, Klok::now() - t);
    return r;
  }
  kern::Fout MeldStand(const kern::Context& ctx, std::int64_t n, std::string_view s, std::string_view m) override {
    return m_->MeldStand(ctx, n, s, m);
  }

 private:
  std::shared_ptr<wachtrij::Motor> m_;
  Fasen& f_;
};

class MetenUitvoer : public wachtrij::Stuurder {
 public:
  MetenUitvoer(std::shared_ptr<printen::Stuurder> s, Fasen& f) : s_(std::move(s)), f_(f) {}
  kern::Uitkomst<printen::Gemaakt> Maak(const kern::Context& ctx, const printers::Printer& p,
                                        const printen::Document& d) override {
    const auto t = Klok::now();
    auto r = s_->Maak(ctx, p, d);
    f_.Tel(&Fasen::maak, Klok::now() - t);
    return r;
  }
  std::string KanNu(const kern::Context& ctx, const printers::Printer& p, const printen::Route& r) override {
    const auto t = Klok::now();
    auto x = s_->KanNu(ctx, p, r);
    f_.Tel(&Fasen::kanNu, Klok::now() - t);
    return x;
  }
  kern::Uitkomst<printen::Verzonden> Stuur(const kern::Context& ctx, const printers::Printer& p,
                                           const printen::Route& r, const printen::Document& d) override {
    const auto t = Klok::now();
    auto x = s_->Stuur(ctx, p, r, d);
    f_.Tel(&Fasen::stuur, Klok::now() - t);
    return x;
  }
  kern::Uitkomst<printen::Gevolgd> Volg(const kern::Context& ctx, const printen::Verzonden& v) override {
    return s_->Volg(ctx, v);
  }
  kern::Uitkomst<printen::Document> Proef(const kern::Context& ctx, const printers::Printer& p, const std::string& c,
                                          const kern::Tijd& t) override {
    return s_->Proef(ctx, p, c, t);
  }

 private:
  std::shared_ptr<printen::Stuurder> s_;
  Fasen& f_;
};

class EenPrinter : public wachtrij::Printerlijst {
 public:
  explicit EenPrinter(printers::Printer p) : p_(std::move(p)) {}
  wachtrij::Opgezocht Printer(const std::string& sleutel) override {
    if (sleutel == p_.Sleutel) return {p_, true, true};
    return {{}, false, true};
  }

 private:
  printers::Printer p_;
};

// A shipping label: a frame, a few lines of text and a block.
std::string Label() {
  constexpr double mm = 72 / 25.4;
  pdf::Pagina p(100 * mm, 150 * mm);
  p.Rechthoek(4 * mm, 4 * mm, 92 * mm, 142 * mm, 1.5);
  p.Tekst(true, "Pakket 42 van 50", 8 * mm, 135 * mm, 18);
  p.Tekst(false, "Kerkstraat 12, 1234 AB Ergens", 8 * mm, 125 * mm, 11);
  Moet(p.Streepjescode("3SKVL123456789", 8 * mm, 90 * mm, 0.71, 25 * mm), "streepjescode");
  Moet(p.Plaatje(1, 1, std::string(1, '\0'), 60 * mm, 10 * mm, 30 * mm, 30 * mm), "blok");
  return pdf::Bestand({p});
}

void BM_LabelNaarPrinter(benchmark::State& state) {
  char sjabloon[] = "/tmp/kv-latentie-XXXXXX";
  if (!mkdtemp(sjabloon)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string map = sjabloon;
  proefwinkel::Proefwinkel winkel;
  if (winkel.Start()) {
    state.SkipWithError("proefwinkel");
    return;
  }
  auto k = motor::Koppel(kern::Context::Achtergrond(), winkel.Adres(), winkel.MaakCode().code,
                         motor::Apparaat{"Kassa", "Debian 12 (amd64)", "1.6.0"});
  auto zebra = proefprinter::Proefprinter::Start({});
  auto journaal = wachtrij::OpenJournaal(map);
  if (!k || !zebra || !journaal) {
    state.SkipWithError("opzet");
    return;
  }
  printers::Printer p;
  p.Sleutel = "net:zebra";
  p.Naam = "Zebra";
  p.Taal = "zpl";
  p.Soort = "label";
  p.Socket = (*zebra)->Adres();
  p.BreedteMM = 100;
  p.HoogteMM = 150;  // the resolution is asked of the printer once, then remembered

  Fasen fasen;
  auto stuurder = std::make_shared<printen::Stuurder>();
  wachtrij::Config c;
  c.Motor = std::make_shared<MetenMotor>(
      std::make_shared<wachtrij::KlantMotor>(motor::Nieuw(winkel.Adres(), [s = k->Sleutel] { return s; })), fasen);
  c.Koppeling = winkel.Adres() + "#" + std::to_string(k->Computer.ID) + "#1";
  c.Printers = std::make_shared<EenPrinter>(p);
  c.Stuurder = std::make_shared<MetenUitvoer>(stuurder, fasen);
  c.Journaal = std::shared_ptr<wachtrij::Journaal>(std::move(*journaal));
  c.Log = logboek::Logger();  // silent: no lines
  auto q = wachtrij::Nieuw(std::move(c));
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  kern::Taken taken;
  taken.Start([&, ctx = ctx] { Moet(q->Draai(ctx), "de wachtrij"); });
  if (kern::Fout f = stuurder->Voorbereid(ctx)) {
    state.SkipWithError(f.Tekst().c_str());
    return;
  }
  const std::string label = Label();

  std::vector<double> tijden;
  std::size_t n = 0;
  Klok::duration peilen{};
  for (auto _ : state) {
    const auto t0 = Klok::now();
    if (!winkel.ZetInRij({.printer = "net:zebra", .document = "Label", .formaat = "pdf", .inhoud = label})) {
      state.SkipWithError("ZetInRij");
      break;
    }
    if (!(*zebra)->WachtOpOpdracht(kern::Context::Achtergrond(), ++n)) {
      state.SkipWithError("de printer kreeg niets");
      break;
    }
    const auto t1 = Klok::now();
    {
      std::lock_guard l(fasen.mu);
      peilen += fasen.gepeild - t0;
    }
    tijden.push_back(Ms(t1 - t0));
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  stop();
  taken.Wacht();
  std::error_code ec;
  std::filesystem::remove_all(map, ec);
  if (tijden.empty()) return;

  std::vector<double> s = tijden;
  std::sort(s.begin(), s.end());
  const auto deel = [&](double f) {
    return s[std::min(s.size() - 1, static_cast<std::size_t>(f * static_cast<double>(s.size())))];
  };
  const double aantal = static_cast<double>(tijden.size());
  double totaal = 0;
  for (double t : tijden) totaal += t;
  state.counters["mediaan_ms"] = deel(0.5);
  state.counters["p95_ms"] = deel(0.95);
  state.counters["gem_ms"] = totaal / aantal;
  state.counters["peilen_ms"] = Ms(peilen) / aantal;
  state.counters["ophalen_ms"] = Ms(fasen.ophalen) / aantal;
  state.counters["maak_ms"] = Ms(fasen.maak) / aantal;
  state.counters["kannu_ms"] = Ms(fasen.kanNu) / aantal;
  state.counters["stuur_ms"] = Ms(fasen.stuur) / aantal;
  state.counters["rest_ms"] =
      totaal / aantal - (Ms(peilen) + Ms(fasen.ophalen) + Ms(fasen.maak) + Ms(fasen.kanNu) + Ms(fasen.stuur)) / aantal;
}
BENCHMARK(BM_LabelNaarPrinter)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavelo

BENCHMARK_MAIN();
