// A shop that answers every call with 500 must not make the service spin:
// pairs the service with a test shop, switches that fault on and measures
// the CPU time of this process (service and test shop together, so an
// upper bound for the service) over a number of seconds (default 60).
//
//   build/release/bench/dienst/kavelo_dienst_spin [seconden]
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "dienst/dienst.h"
#include "proefwinkel/proefwinkel.h"

namespace {

using namespace std::chrono_literals;
using namespace kavelo;

double cpuSeconden() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconden = argc > 1 ? std::atoi(argv[1]) : 60;
  proefwinkel::Proefwinkel winkel;
  if (kern::Fout f = winkel.Start()) {
    std::fprintf(stderr, "%s\n", f.Tekst().c_str());
    return 1;
  }
  char sjabloon[] = "/tmp/kv-dienst-spin-XXXXXX";
  const std::string map = mkdtemp(sjabloon);
  const instelling::Map m{.Pad = map, .Proef = true, .SleutelInBestand = true};
  auto d = dienst::Nieuw(m, {.Log = logboek::Logger(),
                             .CUPS = "ipp://127.0.0.1:9/",
                             .Bonjour = [](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
                               return kern::Mis(bonjour::FoutNietHier());
                             }});
  if (!d) {
    std::fprintf(stderr, "%s\n", d.error().Tekst().c_str());
    return 1;
  }
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::jthread draad([&, ctx = ctx] {
    if (kern::Fout f = (*d)->Draai(ctx)) std::fprintf(stderr, "Draai: %s\n", f.Tekst().c_str());
  });
  auto k = (*d)->Koppel(kern::Context::Achtergrond(), winkel.Adres(), winkel.MaakCode().code, "Kassa");
  if (!k) {
    std::fprintf(stderr, "%s\n", k.error().Tekst().c_str());
    return 1;
  }
  winkel.VoegStoringToe({.status = 500, .aantal = -1});
  std::this_thread::sleep_for(2s);
  const std::size_t verzoekenVoor = winkel.Verzoeken().size();
  const double voor = cpuSeconden();
  std::this_thread::sleep_for(std::chrono::seconds(seconden));
  const double cpu = cpuSeconden() - voor;
  const std::size_t verzoeken = winkel.Verzoeken().size() - verzoekenVoor;
  std::printf("shop answering 500 to everything, %d s: CPU %.3f s (%.3f %% of one core), %zu requests\n", seconden, cpu,
              100.0 * cpu / seconden, verzoeken);
  stop();
  draad.join();
  std::filesystem::remove_all(map);
  return 0;
}
