// kavelo-meet-journaal: what a big journal costs the running background
// process (a release build). For each size N it writes a journal of N
// finished records (2 000 of them received today, the rest over the 7 days
// before, spread over 10 pairing identities and 50 printer keys, as a
// warehouse's 8 days leave it), starts "draai" on it with the test label
// printer as a direct printer, pairs it with the test shop and prints:
//
// - RSS when the window first answers (before pairing) and after pairing;
// - idle CPU over a while (60 s), with the tray's 5-second refresh running
//   (without a display the tray has no icon, but its update task runs all
//   the same: see menubalk.h);
// - the median time of GET api/stand over HTTP, each request on a new
//   connection, and RSS after those requests (100 of them);
// - restart: from spawning "draai" to the first poll the shop accepts;
// - opening the journal: OpenJournaal on a copy of the same file in this
//   process (the same code as the program's, same build).
//
// The table at the end holds one column per size.
//
//   kavelo-meet-journaal -programma build/release/app/kavelo/kavelo [-stil 60] [-aantallen 0,10000,100000]
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "demo/opstelling.h"
#include "instelling/schrijfveilig.h"
#include "kern/vlaggen.h"
#include "proefprinter/proefprinter.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klus.h"

namespace {

using namespace kavelo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Klok = std::chrono::steady_clock;

constexpr int kVandaag = 2000;  // records received today
constexpr int kKoppelingen = 10;
constexpr int kPrinters = 50;

double Ms(Klok::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// utime + stime of a process in seconds.
double CpuSeconden(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string regel;
  std::getline(f, regel);
  auto haak = regel.rfind(')');
  if (haak == std::string::npos) return -1;
  std::istringstream rest(regel.substr(haak + 2));
  std::vector<std::string> velden;
  for (std::string veld; rest >> veld;) velden.push_back(veld);
  if (velden.size() < 13) return -1;
  const double tik = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(velden[11]) + std::stod(velden[12])) / tik;
}

// VmRSS in MB (1 MB = 1024 kB, as the kernel counts).
double Rss(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string regel; std::getline(f, regel);) {
    if (regel.rfind("VmRSS:", 0) == 0) return std::stod(regel.substr(regel.find(':') + 1)) / 1024.0;
  }
  return -1;
}

double Mediaan(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The start of the local calendar day of t.
kern::Tijd BeginVanDeDag(kern::Tijd t) {
  const time_t s = static_cast<time_t>(t.Unix());
  struct tm d {};
  localtime_r(&s, &d);
  d.tm_hour = 0;
  d.tm_min = 0;
  d.tm_sec = 0;
  d.tm_isdst = -1;
  return kern::Tijd::VanUnix(static_cast<std::int64_t>(mktime(&d)), 0, t.Offset());
}

// A finished record, reported to its shop, as a warehouse's day leaves
// them: mostly printed labels, one in twenty failed.
wachtrij::Klus Afgerond(std::int64_t id, int koppeling, int printer, kern::Tijd ontvangen,
                        const std::string& proefprinter) {
  wachtrij::Klus k;
  k.ID = id;
  k.Koppeling = "https://winkel-" + std::to_string(koppeling) + ".voorbeeld.nl#" + std::to_string(12 + koppeling) +
                "#2026-01-0" + std::to_string(1 + koppeling % 9) + "T03:04:05.123456789Z";
  const bool cups = printer % 2 == 0;
  k.Printer = printer == 0 ? "net:" + proefprinter
              : cups       ? "cups:Zebra_Technologies_ZTC_ZD420-203dpi_" + std::to_string(printer)
                           : "net:10.0.1." + std::to_string(printer) + ":9100";
  k.Document = "Verzendlabel bestelling " + std::to_string(100000 + id);
  k.Soort = "verzendlabel";
  k.Formaat = id % 7 == 0 ? "zpl" : "pdf";
  k.Papier = "102x150";
  k.Grootte = 40000 + id % 10000;
  k.Aantal = 1;
  k.Door = id % 3 == 0 ? "Magazijn" : "Kassa 2";
  k.GemaaktOp = ontvangen.Plus(-2s);
  k.Ontvangen = ontvangen;
  k.Stap = "klaar";
  if (id % 20 == 0) {
    k.Stand = "fout";
    k.Melding = "De printer is niet bereikbaar. Kijk of hij aan staat en aan het netwerk hangt.";
  } else {
    k.Stand = "geprint";
  }
  k.Verzonden = cups ? printen::Verzonden{.Route = "lp",
                                          .Job = id,
                                          .Wachtrij = "Zebra_Technologies_ZTC_ZD420-203dpi_" + std::to_string(printer),
                                          .Soort = "label"}
                     : printen::Verzonden{.Route = "tcp", .Soort = "label"};
  k.Gemeld = k.teMelden();
  k.GemeldOp = ontvangen.Plus(3s);
  k.Bijgewerkt = ontvangen.Plus(3s);
  return k;
}

// The journal file of n finished records, one line each in key order, as a
// clean stop or a compaction leaves it.
kern::Fout SchrijfJournaal(const std::string& map, int n, const std::string& proefprinter) {
  const kern::Tijd nu = kern::Tijd::Nu();
  const kern::Tijd vandaag = BeginVanDeDag(nu);
  // Today's records between midnight and a minute ago (or now, just after
  // midnight); the others over the 7 days before midnight.
  const auto vandaagDuur = std::max(nu - vandaag - std::chrono::nanoseconds(60s), std::chrono::nanoseconds(1s));
  const auto eerder = std::chrono::nanoseconds(std::chrono::hours(24 * 7) - 1h);
  const int nVandaag = std::min(n, kVandaag);
  std::map<std::string, std::string> regels;
  for (int i = 0; i < n; ++i) {
    kern::Tijd ontvangen;
    if (i < n - nVandaag) {
      ontvangen = vandaag.Plus(-eerder + eerder / (n - nVandaag) * i);
    } else {
      ontvangen = vandaag.Plus(vandaagDuur / nVandaag * (i - (n - nVandaag)));
    }
    wachtrij::Klus k = Afgerond(i / kKoppelingen + 1, i % kKoppelingen, i % kPrinters, ontvangen, proefprinter);
    auto regel = wachtrij::Regel(k);
    if (!regel) return regel.error();
    regels.emplace(k.Sleutel(), std::move(*regel));
  }
  std::string inhoud;
  for (const auto& [sleutel, regel] : regels) inhoud += regel;
  return instelling::SchrijfVeilig(map + "/opdrachten.jsonl", inhoud, 0600);
}

struct Uitslag {
  int n = 0;
  double openenMs = -1, rssStart = -1, rssGekoppeld = -1, rustCpu = -1, standMs = -1, rssNaStand = -1;
  double herstartMs = -1, herstartMax = -1;
};

struct Omgeving {
  std::string programma, wortel;
  int stil = 60, verzoeken = 100, starts = 5;
  proefwinkel::Proefwinkel* winkel = nullptr;
  std::string printer;  // "127.0.0.1:<port>"
  std::vector<std::string> omgeving;
};

kern::Uitkomst<Uitslag> Meet(const Omgeving& o, int n) {
  Uitslag u{.n = n};
  const std::string data = o.wortel + "/kavelo-" + std::to_string(n);
  if (kern::Fout f = demo::ZetPrinters(data, {demo::Labelprinter(o.printer)})) return kern::Mis(f);
  if (kern::Fout f = SchrijfJournaal(data, n, o.printer)) return kern::Mis(f);

  // Opening, here, on a copy (the program's own file stays as it is).
  {
    const std::string kopie = o.wortel + "/open-" + std::to_string(n);
    fs::create_directories(kopie);
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
      fs::copy_file(data + "/opdrachten.jsonl", kopie + "/opdrachten.jsonl", fs::copy_options::overwrite_existing);
      const auto begin = Klok::now();
      auto j = wachtrij::OpenJournaal(kopie);
      ms.push_back(Ms(Klok::now() - begin));
      if (!j) return kern::Mis(j.error());
    }
    u.openenMs = Mediaan(ms);
    fs::remove_all(kopie);
  }

  const std::vector<std::string> woorden = {o.programma, "--map", data, "--sleutel-in-bestand", "draai"};
  const std::string uitvoer = o.wortel + "/uitvoer-" + std::to_string(n) + ".log";
  auto kind = demo::Kind::Start(woorden, o.omgeving, uitvoer);
  if (!kind) return kern::Mis(kind.error());
  auto scherm = demo::WachtOpVenster(data, 60s, **kind);
  if (!scherm) return kern::Mis(scherm.error());
  std::this_thread::sleep_for(2s);
  u.rssStart = Rss((*kind)->Pid());

  proefwinkel::Proefwinkel& w = *o.winkel;
  const std::int64_t gepold = w.Gepold();
  auto k = demo::Opdracht(*scherm, "koppel", {{"adres", w.Adres()}, {"code", w.MaakCode().code}, {"naam", "Meting"}});
  if (!k) return kern::Mis(k.error());
  const std::string sleutel = "net:" + o.printer;
  const bool gereed = w.WachtTot(60s, [&] {
    if (w.Gepold() <= gepold) return false;
    for (const auto& m : w.PrinterMeldingen()) {
      for (const auto& p : m.printers) {
        if (p.sleutel == sleutel && p.stand == "klaar") return true;
      }
    }
    return false;
  });
  if (!gereed) return kern::Mis(kern::Fout::Nieuw("de kavelo pollt niet of meldt de printer niet"));
  std::this_thread::sleep_for(2s);
  const pid_t pid = (*kind)->Pid();
  u.rssGekoppeld = Rss(pid);

  const double voor = CpuSeconden(pid);
  std::this_thread::sleep_for(std::chrono::seconds(o.stil));
  u.rustCpu = (CpuSeconden(pid) - voor) * 60.0 / o.stil;

  std::vector<double> ms;
  for (int i = 0; i < o.verzoeken; ++i) {
    httplib::Client c("127.0.0.1", scherm->poort);
    c.set_read_timeout(10s);
    const auto begin = Klok::now();
    auto r = c.Get("/t/" + scherm->teken + "/api/stand");
    ms.push_back(Ms(Klok::now() - begin));
    if (!r || r->status != 200) return kern::Mis(kern::Fout::Nieuw("api/stand antwoordt niet"));
  }
  u.standMs = Mediaan(ms);
  std::this_thread::sleep_for(1s);
  u.rssNaStand = Rss(pid);

  std::vector<double> starts;
  for (int i = 0; i < o.starts; ++i) {
    if ((*kind)->Stop() != 0) return kern::Mis(kern::Fout::Nieuw("de kavelo stopte niet netjes"));
    kind->reset();
    const std::int64_t na = w.Gepold();
    const auto begin = Klok::now();
    auto nieuw = demo::Kind::Start(woorden, o.omgeving, uitvoer);
    if (!nieuw) return kern::Mis(nieuw.error());
    *kind = std::move(*nieuw);
    if (!w.WachtTot(30s, [&] { return w.Gepold() > na; })) {
      return kern::Mis(kern::Fout::Nieuw("na een herstart kwam er geen poll"));
    }
    starts.push_back(Ms(Klok::now() - begin));
  }
  u.herstartMs = Mediaan(starts);
  u.herstartMax = *std::max_element(starts.begin(), starts.end());
  (*kind)->Stop();
  return u;
}

std::string Getal(double v, const char* vorm) {
  if (v < 0) return "-";
  char b[64];
  std::snprintf(b, sizeof b, vorm, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  kern::Vlaggen v("kavelo-meet-journaal");
  Omgeving o;
  std::string aantallen;
  v.Tekst("programma", &o.programma, "", "het programma kavelo (een release-bouw; verplicht)");
  v.Getal("stil", &o.stil, 60, "seconden van de meting van de rust");
  v.Getal("verzoeken", &o.verzoeken, 100, "verzoeken api/stand, elk op een nieuwe verbinding");
  v.Getal("starts", &o.starts, 5, "aantal keer opnieuw starten");
  v.Tekst("aantallen", &aantallen, "0,10000,100000", "de groottes van het journaal, met komma's");
  bool laat = false;
  v.Schakelaar("laat", &laat, false, "de werkmap na afloop laten staan (met de logboeken), en zeggen waar");
  if (kern::Fout f = v.Ontleed(std::vector<std::string>(argv + 1, argv + argc))) {
    return f.Is(kern::FoutHulp()) ? 0 : 2;
  }
  std::vector<int> groottes;
  for (std::stringstream s(aantallen); s.good();) {
    std::string stuk;
    std::getline(s, stuk, ',');
    try {
      groottes.push_back(std::stoi(stuk));
    } catch (const std::exception&) {
      groottes.push_back(-1);
    }
  }
  if (o.programma.empty() || o.stil < 1 || o.verzoeken < 1 || o.starts < 1 ||
      std::ranges::any_of(groottes, [](int g) { return g < 0; })) {
    std::cerr << "kavelo-meet-journaal: -programma ontbreekt, of een getal klopt niet\n";
    return 2;
  }
  o.programma = fs::absolute(o.programma).string();
  signal(SIGPIPE, SIG_IGN);

  const char* tmp = std::getenv("TMPDIR");
  std::string pad = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavelo-meet-journaal-XXXXXX";
  if (::mkdtemp(pad.data()) == nullptr) {
    std::perror("kavelo-meet-journaal: mkdtemp");
    return 1;
  }
  o.wortel = pad;
  struct Opruimen {
    std::string pad;
    bool laat;
    ~Opruimen() {
      if (laat) {
        std::cout << "de werkmap blijft: " << pad << "\n";
        return;
      }
      std::error_code ec;
      fs::remove_all(pad, ec);
    }
  } opruimen{o.wortel, laat};

  proefwinkel::Opties wo;
  wo.winkelNaam = "Magazijn";
  proefwinkel::Proefwinkel winkel(wo);
  if (kern::Fout f = winkel.Start()) {
    std::cerr << "kavelo-meet-journaal: " << f.Tekst() << "\n";
    return 1;
  }
  o.winkel = &winkel;
  auto printer = proefprinter::Proefprinter::Start({});
  if (!printer) {
    std::cerr << "kavelo-meet-journaal: " << printer.error().Tekst() << "\n";
    return 1;
  }
  o.printer = (*printer)->Adres();
  auto printdienst = demo::LegePrintdienst::Start();
  if (!printdienst) {
    std::cerr << "kavelo-meet-journaal: " << printdienst.error().Tekst() << "\n";
    return 1;
  }
  o.omgeving = demo::Afgeschermd(o.wortel, **printdienst);
  // No display: the tray has no icon, and its refresh runs as it always does.
  o.omgeving.push_back("DISPLAY");
  o.omgeving.push_back("WAYLAND_DISPLAY");

  {
    std::ifstream last("/proc/loadavg");
    std::string l1, l5, l15;
    last >> l1 >> l5 >> l15;
    std::cout << "belasting van de machine (loadavg 1/5/15 min): " << l1 << " " << l5 << " " << l15 << "\n"
              << "kavelo " << o.programma << ", gekoppeld met de proefwinkel, labelprinter " << o.printer
              << " rechtstreeks; rust over " << o.stil << " s, " << o.verzoeken << " x api/stand\n"
              << std::flush;
  }
  std::vector<Uitslag> uitslagen;
  for (int n : groottes) {
    std::cout << "journaal van " << n << " afgeronde opdrachten ..." << std::endl;
    auto u = Meet(o, n);
    if (!u) {
      std::cerr << "kavelo-meet-journaal: " << n << ": " << u.error().Tekst() << "\n";
      std::ifstream log(o.wortel + "/kavelo-" + std::to_string(n) + "/Logs/kavelo.log");
      std::cerr << log.rdbuf();
      return 1;
    }
    uitslagen.push_back(*u);
  }

  struct Rij {
    const char* naam;
    const char* doel;
    double Uitslag::*veld;
    const char* vorm;
  };
  const Rij rijen[] = {
      {"RSS bij de start (MB)", "< 60", &Uitslag::rssStart, "%.1f"},
      {"RSS na het koppelen (MB)", "< 60", &Uitslag::rssGekoppeld, "%.1f"},
      {"rust (CPU-s per minuut)", "< 0.1", &Uitslag::rustCpu, "%.3f"},
      {"api/stand, mediaan (ms)", "< 5", &Uitslag::standMs, "%.2f"},
      {"RSS na de api/stand-verzoeken (MB)", "< 60", &Uitslag::rssNaStand, "%.1f"},
      {"herstart -> eerste poll, mediaan (ms)", "< 100", &Uitslag::herstartMs, "%.0f"},
      {"herstart -> eerste poll, max (ms)", "", &Uitslag::herstartMax, "%.0f"},
      {"journaal openen, mediaan (ms)", "< 300", &Uitslag::openenMs, "%.1f"},
  };
  std::printf("\n| | ");
  for (const Uitslag& u : uitslagen) std::printf("%d | ", u.n);
  std::printf("doel bij 100 000 |\n|---|");
  for (std::size_t i = 0; i <= uitslagen.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const Rij& r : rijen) {
    std::printf("| %s | ", r.naam);
    for (const Uitslag& u : uitslagen) std::printf("%s | ", Getal(u.*r.veld, r.vorm).c_str());
    std::printf("%s |\n", r.doel);
  }
  return 0;
}
