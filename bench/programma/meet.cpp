// kavelo-meet: measures the running background process (a release build)
// paired with two test shops, with the test label printer as a direct
// printer on 127.0.0.1:
//
// - idle for a while (60 s): CPU seconds from /proc/<pid>/stat and
//   VmRSS/VmHWM from /proc/<pid>/status, before the first PDF job and
//   again after PDF jobs have been printed;
// - job latency through the whole program: from the job queued in a shop to
//   "geprint" reported back to it (PDF label, the first one cold, and ready
//   ZPL), over the direct TCP route;
// - start: from spawning "draai" to the first long poll each shop accepts,
//   over several restarts.
//
//   kavelo-meet -programma build/release/app/kavelo/kavelo [-stil 60] [-keer 10] [-starts 5]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/opstelling.h"
#include "kern/vlaggen.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"

namespace {

using namespace kavelo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Klok = std::chrono::steady_clock;

// A double of milliseconds keeps the fraction: 1500 µs becomes 1.5, where an integer count of
// milliseconds would give 1.
double Ms(Klok::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// utime + stime of a process in seconds.
double CpuSeconden(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string regel;
  std::getline(f, regel);
  // The name (field 2) may hold spaces; the fields after its ')' are fixed.
  auto haak = regel.rfind(')');
  if (haak == std::string::npos) return -1;
  // The offset of 2 steps over the ')' and the space behind it, so the first word read is field 3.
  std::istringstream rest(regel.substr(haak + 2));
  std::string veld;
  std::vector<std::string> velden;
  while (rest >> veld) velden.push_back(veld);
  // Field 3 is velden[0]; utime is field 14, stime field 15.
  if (velden.size() < 13) return -1;
  // The kernel counts these times in clock ticks; at 100 ticks a second, 150 + 50 ticks make 2.0
  // seconds.
  const double tik = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(velden[11]) + std::stod(velden[12])) / tik;
}

// VmRSS, VmHWM, RssAnon and RssFile in MB (1 MB = 1024 kB as the kernel
// counts). RssFile is mostly the pages of shared libraries (GTK, WebKit),
// which other programs share; RssAnon is the program's own memory.
struct Geheugen {
  // A field that is missing from the status file stays -1, which no real reading can be.
  double rss = -1, hwm = -1, anon = -1, bestand = -1;
};

Geheugen GeheugenVan(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  Geheugen g;
  for (std::string regel; std::getline(f, regel);) {
    // Reads the line the loop is at, so call it only once a prefix has matched. std::stod skips
    // the blanks and stops at the unit: "VmRSS:   20480 kB" gives 20.0.
    auto waarde = [&] { return std::stod(regel.substr(regel.find(':') + 1)) / 1024.0; };
    if (regel.rfind("VmRSS:", 0) == 0) g.rss = waarde();
    if (regel.rfind("VmHWM:", 0) == 0) g.hwm = waarde();
    if (regel.rfind("RssAnon:", 0) == 0) g.anon = waarde();
    if (regel.rfind("RssFile:", 0) == 0) g.bestand = waarde();
  }
  return g;
}

// Collects durations in the order they were measured; Tekst sorts a copy, so that order stays as
// it was.
struct Reeks {
  std::vector<double> ms;
  std::string Tekst() const {
    if (ms.empty()) return "geen metingen";
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    char b[160];
    // For an even count this takes the upper of the two middle values, not their average: with 10
    // measurements it is s[5], the sixth smallest.
    std::snprintf(b, sizeof(b), "mediaan %.0f ms, min %.0f ms, max %.0f ms (n=%zu)", s[s.size() / 2], s.front(),
                  s.back(), s.size());
    return b;
  }
};

std::string Oordeel(bool gehaald) {
  return gehaald ? "gehaald" : "NIET gehaald";
}

}  // namespace

// The order of the phases matters: memory before pairing, rest before any PDF, the cold job, the
// warm series, rest again, and the restarts last, because they replace the process whose pid the
// earlier phases read. Returns 2 for wrong usage and 1 when a step fails.
int main(int argc, char** argv) {
  kern::Vlaggen v("kavelo-meet");
  std::string programma;
  int stil = 60, keer = 10, starts = 5;
  v.Tekst("programma", &programma, "", "het programma kavelo (een release-bouw; verplicht)");
  v.Getal("stil", &stil, 60, "seconden per meting van de rust");
  v.Getal("keer", &keer, 10, "opdrachten per soort voor de doorlooptijd");
  v.Getal("starts", &starts, 5, "aantal keer opnieuw starten voor de starttijd");
  if (kern::Fout f = v.Ontleed(std::vector<std::string>(argv + 1, argv + argc))) {
    return f.Is(kern::FoutHulp()) ? 0 : 2;
  }
  // stil is also the divisor in the CPU figure per minute, so zero must not get through.
  if (programma.empty() || stil < 1 || keer < 1 || starts < 1) {
    std::cerr << "kavelo-meet: -programma ontbreekt, of -stil, -keer of -starts is kleiner dan 1\n";
    return 2;
  }
  programma = fs::absolute(programma).string();
  // Writing to a connection whose other end is gone now fails with EPIPE instead of ending this
  // process.
  signal(SIGPIPE, SIG_IGN);

  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as not set. mkdtemp fills in the X's in place, so it needs this
  // writable string, and the path is only copied to wortel afterwards.
  std::string pad = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavelo-meet-XXXXXX";
  if (::mkdtemp(pad.data()) == nullptr) {
    std::perror("kavelo-meet: mkdtemp");
    return 1;
  }
  const std::string wortel = pad, data = wortel + "/kavelo";
  // Removes the folder on every return from main. Being declared before the shops, the printer and
  // the child, it is destroyed after them. The error_code overload reports a failed removal there
  // instead of throwing from the destructor.
  struct Opruimen {
    std::string pad;
    ~Opruimen() {
      std::error_code ec;
      fs::remove_all(pad, ec);
    }
  } opruimen{wortel};

  proefwinkel::Opties wo;
  wo.winkelNaam = "Winkel A";
  proefwinkel::Proefwinkel a(wo);
  wo.winkelNaam = "Winkel B";
  proefwinkel::Proefwinkel b(wo);
  for (auto* w : {&a, &b}) {
    if (kern::Fout f = w->Start()) {
      std::cerr << "kavelo-meet: " << f.Tekst() << "\n";
      return 1;
    }
  }
  auto printer = proefprinter::Proefprinter::Start({});
  if (!printer) {
    std::cerr << "kavelo-meet: " << printer.error().Tekst() << "\n";
    return 1;
  }
  // The same key serves twice: to recognise the printer in what a shop was told, and to address
  // the jobs queued for it.
  const std::string sleutel = "net:" + (*printer)->Adres();
  if (kern::Fout f = demo::ZetPrinters(data, {demo::Labelprinter((*printer)->Adres())})) {
    std::cerr << "kavelo-meet: " << f.Tekst() << "\n";
    return 1;
  }
  // Every restart below uses these same words and environment, so it finds the same data folder
  // again.
  const std::vector<std::string> woorden = {programma, "--map", data, "--sleutel-in-bestand", "draai"};
  auto printdienst = demo::LegePrintdienst::Start();
  if (!printdienst) {
    std::cerr << "kavelo-meet: " << printdienst.error().Tekst() << "\n";
    return 1;
  }
  const std::vector<std::string> omgeving = demo::Afgeschermd(wortel, **printdienst);
  const std::string uitvoer = wortel + "/kavelo-uitvoer.log";
  // Returns 1 so that a caller can write "return faal(...)". The log must be copied to stderr
  // here, since its folder is removed when main returns.
  auto faal = [&](const std::string& tekst) {
    std::cerr << "kavelo-meet: " << tekst << "\n";
    std::ifstream log(data + "/Logs/kavelo.log");
    std::cerr << log.rdbuf();
    return 1;
  };

  auto kind = demo::Kind::Start(woorden, omgeving, uitvoer);
  if (!kind) return faal(kind.error().Tekst());
  auto scherm = demo::WachtOpVenster(data, 20s, **kind);
  if (!scherm) return faal(scherm.error().Tekst());
  // Taken before the pairing below, and printed only later, with the other results.
  const Geheugen start = GeheugenVan((*kind)->Pid());
  for (auto* w : {&a, &b}) {
    auto k =
        demo::Opdracht(*scherm, "koppel", {{"adres", w->Adres()}, {"code", w->MaakCode().code}, {"naam", "Meting"}});
    if (!k) return faal(k.error().Tekst());
  }
  // Waits until one moment at which the shop both has a poll waiting and knows the printer as
  // "klaar". Without this the first measurements would include the tail of the pairing.
  auto gereed = [&](proefwinkel::Proefwinkel& w) {
    return w.WachtTot(30s, [&] {
      if (w.Wachtend() < 1) return false;
      for (const auto& m : w.PrinterMeldingen()) {
        for (const auto& p : m.printers) {
          if (p.sleutel == sleutel && p.stand == "klaar") return true;
        }
      }
      return false;
    });
  };
  if (!gereed(a) || !gereed(b)) return faal("de kavelo pollt niet bij beide winkels of meldt de printer niet");
  const pid_t pid = (*kind)->Pid();
  {
    std::ifstream last("/proc/loadavg");
    std::string l1, l5, l15;
    last >> l1 >> l5 >> l15;
    std::cout << "belasting van de machine (loadavg 1/5/15 min): " << l1 << " " << l5 << " " << l15 << "\n";
  }
  std::cout << "kavelo " << programma << " (pid " << pid << "), gekoppeld met 2 proefwinkels, labelprinter "
            << (*printer)->Adres() << " rechtstreeks\n"
            << std::flush;

  // Measures the CPU time used across a sleep of stil seconds and scales it to a minute: 0.06 s in
  // 30 s is 0.12 a minute, which misses the target. Memory is read once, at the end; VmHWM is the
  // peak since the process started, so it also covers earlier work.
  auto rust = [&](const char* wanneer, double maxRss) {
    std::this_thread::sleep_for(2s);  // let the last answers settle
    const double voor = CpuSeconden(pid);
    std::this_thread::sleep_for(std::chrono::seconds(stil));
    const double cpu = CpuSeconden(pid) - voor;
    const Geheugen g = GeheugenVan(pid);
    const double perMinuut = cpu * 60.0 / stil;
    char regel[500];
    std::snprintf(regel, sizeof(regel),
                  "rust %s: %.2f CPU-s in %d s = %.3f CPU-s per minuut (doel < 0,1: %s); VmRSS %.1f MB (doel < %.0f: "
                  "%s; RssAnon %.1f, RssFile %.1f), VmHWM %.1f MB\n",
                  wanneer, cpu, stil, perMinuut, Oordeel(perMinuut < 0.1).c_str(), g.rss, maxRss,
                  Oordeel(g.rss < maxRss).c_str(), g.anon, g.bestand, g.hwm);
    std::cout << regel << std::flush;
  };
  std::printf(
      "geheugen zodra het venster antwoordt (nog niet gekoppeld): VmRSS %.1f MB (RssAnon %.1f, RssFile %.1f), "
      "VmHWM %.1f MB\n",
      start.rss, start.anon, start.bestand, start.hwm);
  rust("voor de eerste PDF", 20);

  // One job, from the shop's queue to "geprint" reported back; its time.
  auto doorloop = [&](proefwinkel::Proefwinkel& w, std::string formaat, std::string inhoud) -> double {
    // The clock starts before the job is queued, so the queueing itself counts.
    const auto begin = Klok::now();
    auto id = w.ZetInRij({.printer = sleutel,
                          .document = "Meting",
                          .soort = "label",
                          .formaat = std::move(formaat),
                          .inhoud = std::move(inhoud)});
    // A real duration is never negative, so -1 marks a failure and callers test for < 0.
    if (!id) return -1;
    // "fout" ends the wait too, so a failed job doesn't use up the full 30 s; the check on the
    // last state below then turns it into -1.
    bool klaar = w.WachtTot(30s, [&] {
      for (const auto& s : w.Standen(*id)) {
        if (s.stand == "geprint" || s.stand == "fout") return true;
      }
      return false;
    });
    const double ms = Ms(Klok::now() - begin);
    auto standen = w.Standen(*id);
    if (!klaar || standen.empty() || standen.back().stand != "geprint") return -1;
    return ms;
  };
  const auto verzendlabel = demo::Verzendlabel("KV-MEET-0001");
  if (!verzendlabel) return faal(verzendlabel.error().Tekst());
  const std::string& label = *verzendlabel;
  const std::string zpl = "^XA^FO50,50^A0N,40,40^FDMeting^FS^FO50,120^BCN,80^FDKV-MEET-0001^FS^XZ";
  // Kept out of the series, where the one cold start would set the maximum.
  const double koud = doorloop(a, "pdf", label);
  if (koud < 0) return faal("de eerste PDF-opdracht werd niet geprint");
  Reeks pdfReeks, zplReeks;
  for (int i = 0; i < keer; ++i) {
    // Alternates the shops, beginning with B since the cold job went to A: with 10 rounds each
    // shop gets 5 of each kind. The ZPL job is queued only after the PDF job has ended, so they
    // don't compete.
    proefwinkel::Proefwinkel& w = i % 2 == 0 ? b : a;
    double p = doorloop(w, "pdf", label), z = doorloop(w, "zpl", zpl);
    if (p < 0 || z < 0) return faal("een opdracht werd niet geprint");
    pdfReeks.ms.push_back(p);
    zplReeks.ms.push_back(z);
  }
  std::printf(
      "doorlooptijd (in de rij van de winkel -> \"geprint\" terug), rechtstreeks via TCP:\n"
      "  eerste PDF-label (koud): %.0f ms\n  PDF-label 4x6 inch: %s\n  ZPL: %s\n",
      koud, pdfReeks.Tekst().c_str(), zplReeks.Tekst().c_str());
  // The next step sleeps for stil seconds or more; unflushed, these results could stay in the
  // buffer that long when stdout is a pipe or a file.
  std::fflush(stdout);
  rust("na de PDF-opdrachten", 60);

  // Start: spawn "draai", then wait for a poll accepted by each shop.
  Reeks eerste, beide;
  for (int i = 0; i < starts; ++i) {
    if ((*kind)->Stop() != 0) return faal("de kavelo stopte niet netjes");
    kind->reset();
    // Read after the old process has stopped, so only polls of the new one can raise the counters
    // above these values.
    const auto na = std::pair{a.Gepold(), b.Gepold()};
    const auto begin = Klok::now();
    auto nieuw = demo::Kind::Start(woorden, omgeving, uitvoer);
    if (!nieuw) return faal(nieuw.error().Tekst());
    *kind = std::move(*nieuw);
    // Ends at the first poll at either shop; the two waits after it end once both have had one.
    // Polls at 120 and 180 ms thus give 120 for eerste and 180 for beide.
    bool ok = a.WachtTot(10s, [&] { return a.Gepold() > na.first || b.Gepold() > na.second; });
    const auto een = Klok::now();
    ok = ok && a.WachtTot(10s, [&] { return b.Gepold() > na.second; }) &&
         b.WachtTot(10s, [&] { return a.Gepold() > na.first; });
    if (!ok) return faal("na een herstart kwam er geen poll");
    eerste.ms.push_back(Ms(een - begin));
    beide.ms.push_back(Ms(Klok::now() - begin));
  }
  // The target is held against the slowest start, not the median: 150, 160 and 310 ms miss it. The
  // size check comes first, so max_element is not dereferenced on an empty series.
  std::printf(
      "start (draai gestart -> eerste aangenomen poll): %s (doel < 300 ms: %s)\n"
      "  tot een poll bij beide winkels: %s\n",
      eerste.Tekst().c_str(),
      Oordeel(eerste.ms.size() == static_cast<std::size_t>(starts) &&
              *std::max_element(eerste.ms.begin(), eerste.ms.end()) < 300)
          .c_str(),
      beide.Tekst().c_str());
  (*kind)->Stop();
  // A missed target shows only in the printed text; the exit code is still 0.
  return 0;
}
