// kavelo-demo: the whole program on one computer, without CUPS or Avahi.
// It starts the test shop and two test printers (a ZPL label printer that
// prints about two labels a second and an ESC/POS receipt printer, both on
// 127.0.0.1, both keeping what they print as PNG), the background process in a fresh test folder with those
// printers as direct printers, pairs the program with the shop through the
// window server's command API as the page does, queues a few demo jobs,
// reports what happens to them, and opens the window when there is a
// display. Ctrl-C (SIGINT), SIGTERM or SIGHUP stops everything it started.
//
//   kavelo-demo -programma build/release/app/kavelo/kavelo [-map <folder>] [-stop-na-afdrukken]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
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

double Seconden(Klok::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string EenDecimaal(double s) {
  char b[32];
  std::snprintf(b, sizeof(b), "%.1f", s);
  return b;
}

// What a test printer made of its jobs: the PNG files, and the ".fout.txt"
// files of jobs it could not read, sorted.
std::set<std::string> Afdrukken(const std::string& map) {
  std::set<std::string> uit;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(map, ec)) {
    const std::string naam = e.path().filename().string();
    if (e.path().extension() == ".png" || naam.ends_with(".fout.txt")) uit.insert(e.path().string());
  }
  return uit;
}

// True when a stop signal came within wacht (a pending one is taken).
bool StopGevraagd(const sigset_t& stop, std::chrono::milliseconds wacht) {
  timespec t{.tv_sec = static_cast<time_t>(wacht.count() / 1000),
             .tv_nsec = static_cast<long>(wacht.count() % 1000) * 1000000};
  return ::sigtimedwait(&stop, nullptr, &t) > 0;
}

struct Klus {
  std::int64_t id = 0;
  bool klaar = false;  // reported "geprint" or "fout"
};

}  // namespace

int main(int argc, char** argv) {
  kern::Vlaggen v("kavelo-demo");
  std::string programma, wortel;
  bool stopNaAfdrukken = false, geenVenster = false;
  double bouwKlaar = 0;
  v.Tekst("programma", &programma, "", "het programma kavelo (verplicht)");
  v.Tekst("map", &wortel, "", "een nieuwe of lege map voor de demo (leeg: een nieuwe onder $TMPDIR)");
  v.Schakelaar("stop-na-afdrukken", &stopNaAfdrukken, false, "stop zodra elke demo-opdracht geprint is");
  v.Schakelaar("geen-venster", &geenVenster, false, "open het venster niet, ook niet met een scherm");
  v.Kommagetal("bouw-klaar", &bouwKlaar, 0, "Unix-tijd in seconden waarop de bouw klaar was (voor de meting)");
  if (kern::Fout f = v.Ontleed(std::vector<std::string>(argv + 1, argv + argc))) {
    return f.Is(kern::FoutHulp()) ? 0 : 2;
  }
  if (programma.empty()) {
    std::cerr << "kavelo-demo: -programma ontbreekt\n";
    return 2;
  }
  std::error_code ec;
  programma = fs::absolute(programma, ec).string();
  const auto start = Klok::now();

  // Block the stop signals before any thread starts: sigtimedwait below is
  // the only one to take them, and the children get the default back.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);  // the terminal closed
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  if (wortel.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string sjabloon = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavelo-demo-XXXXXX";
    if (::mkdtemp(sjabloon.data()) == nullptr) {
      std::perror("kavelo-demo: mkdtemp");
      return 1;
    }
    wortel = sjabloon;
  } else {
    fs::create_directories(wortel, ec);
    if (!fs::is_empty(wortel, ec) || ec) {
      std::cerr << "kavelo-demo: " << wortel << " is geen lege map\n";
      return 2;
    }
  }
  wortel = fs::absolute(wortel).lexically_normal().string();
  const std::string data = wortel + "/kavelo";
  const std::string labels = wortel + "/labels", bonnen = wortel + "/bonnen";
  fs::create_directories(labels);
  fs::create_directories(bonnen);
  auto zeg = [&](const std::string& regel) {
    std::cout << "[" << EenDecimaal(Seconden(Klok::now() - start)) << " s] " << regel << std::endl;
  };

  proefwinkel::Opties wo;
  wo.beheer = true;
  wo.winkelNaam = "Proefwinkel";
  proefwinkel::Proefwinkel winkel(wo);
  if (kern::Fout f = winkel.Start()) {
    std::cerr << "kavelo-demo: de proefwinkel start niet: " << f.Tekst() << "\n";
    return 1;
  }
  // The label printer takes its time, as a real one does (about two labels
  // a second), so the shop shows a label "bezig" until it came out.
  auto labelprinter = proefprinter::Proefprinter::Start({.Map = labels, .Taal = "zpl", .LabelsPerSeconde = 2});
  auto bonprinter = proefprinter::Proefprinter::Start({.Map = bonnen, .Taal = "escpos"});
  if (!labelprinter || !bonprinter) {
    std::cerr << "kavelo-demo: een proefprinter start niet: "
              << (!labelprinter ? labelprinter.error() : bonprinter.error()).Tekst() << "\n";
    return 1;
  }
  auto printdienst = demo::LegePrintdienst::Start();
  if (!printdienst) {
    std::cerr << "kavelo-demo: " << printdienst.error().Tekst() << "\n";
    return 1;
  }
  const std::vector<std::string> omgeving = demo::Afgeschermd(wortel, **printdienst);
  zeg("proefwinkel op " + winkel.Adres() + " (beheer: " + winkel.BeheerAdres() + ")");
  zeg("labelprinter (ZPL) op " + (*labelprinter)->Adres() + ", bonprinter (ESC/POS) op " + (*bonprinter)->Adres());

  if (kern::Fout f = demo::ZetPrinters(
          data, {demo::Labelprinter((*labelprinter)->Adres()), demo::Bonprinter((*bonprinter)->Adres())})) {
    std::cerr << "kavelo-demo: " << f.Tekst() << "\n";
    return 1;
  }
  const std::vector<std::string> basis = {programma, "--map", data, "--sleutel-in-bestand"};
  std::vector<std::string> draaiArgs = basis;
  draaiArgs.push_back("draai");
  auto kavelo = demo::Kind::Start(draaiArgs, omgeving, wortel + "/kavelo-uitvoer.log");
  if (!kavelo) {
    std::cerr << "kavelo-demo: " << kavelo.error().Tekst() << "\n";
    return 1;
  }
  zeg("kavelo draait (pid " + std::to_string((*kavelo)->Pid()) + ") met de map " + data);

  int uitkomst = 0;
  std::unique_ptr<demo::Kind> venster;
  // Every way out goes through here: the children first, then the peers
  // (their destructors).
  auto stopAlles = [&] {
    if (venster) venster->Stop();
    int st = (*kavelo)->Stop();
    zeg("kavelo gestopt (status " + std::to_string(st) + "); alles wat de demo startte is gestopt");
    std::cout << "De map blijft staan: " << wortel << std::endl;
  };
  auto faal = [&](const std::string& tekst) {
    std::cerr << "kavelo-demo: " << tekst << " (zie " << wortel << "/kavelo-uitvoer.log en " << data
              << "/Logs/kavelo.log)\n";
    stopAlles();
    return 1;
  };

  auto scherm = demo::WachtOpVenster(data, 20s, **kavelo);
  if (!scherm) return faal(scherm.error().Tekst());
  zeg("venster-server op poort " + std::to_string(scherm->poort));

  const proefwinkel::Koppelcode code = winkel.MaakCode();
  zeg("koppelcode " + code.code + "; koppelen via de opdracht \"koppel\" van de pagina");
  auto gekoppeld =
      demo::Opdracht(*scherm, "koppel", {{"adres", winkel.Adres()}, {"code", code.code}, {"naam", "Demo-computer"}});
  if (!gekoppeld) return faal(gekoppeld.error().Tekst());
  const auto winkelNaam = gekoppeld->find("winkel");
  zeg("gekoppeld met " +
      (winkelNaam != gekoppeld->end() && winkelNaam->is_string() ? winkelNaam->get<std::string>() : "de winkel"));

  const bool heeftScherm = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  if (heeftScherm && !geenVenster) {
    std::vector<std::string> vensterArgs = basis;
    vensterArgs.push_back("venster");
    auto k = demo::Kind::Start(vensterArgs, omgeving, wortel + "/venster-uitvoer.log");
    if (k) {
      venster = std::move(*k);
      zeg("het venster gaat open");
    } else {
      zeg("het venster openen lukt niet: " + k.error().Tekst());
    }
  }

  // The printers are listed in the shop once the program has found and
  // reported them; only then are jobs for them queued.
  const std::string labelSleutel = "net:" + (*labelprinter)->Adres();
  const std::string bonSleutel = "net:" + (*bonprinter)->Adres();
  auto gemeld = [&] {
    for (const auto& m : winkel.PrinterMeldingen()) {
      bool l = false, b = false;
      for (const auto& p : m.printers) {
        l = l || p.sleutel == labelSleutel;
        b = b || p.sleutel == bonSleutel;
      }
      if (l && b) return true;
    }
    return false;
  };
  if (!winkel.WachtTot(20s, gemeld)) return faal("de kavelo meldde de proefprinters niet aan de winkel");
  zeg("de kavelo meldde zijn printers aan de winkel");

  auto label = demo::Verzendlabel("KV-DEMO-1001");
  if (!label) return faal(label.error().Tekst());
  auto sticker = demo::Sticker();
  if (!sticker) return faal(sticker.error().Tekst());
  std::vector<proefwinkel::NieuweOpdracht> nieuw = {
      {.printer = labelSleutel,
       .document = "Verzendlabel KV-DEMO-1001",
       .soort = "label",
       .formaat = "pdf",
       .inhoud = *label},
      {.printer = bonSleutel, .document = "Bon 1001", .soort = "bon", .formaat = "pdf", .inhoud = demo::Bon("1001")},
      {.printer = labelSleutel,
       .document = "Sticker Deze kant boven",
       .soort = "label",
       .formaat = "png",
       .inhoud = *sticker},
  };
  std::vector<Klus> klussen;
  auto ids = winkel.ZetInRij(std::move(nieuw));
  if (!ids) return faal(ids.error().Tekst());
  for (std::int64_t id : *ids) klussen.push_back({.id = id});
  zeg("3 opdrachten in de rij van de winkel: een verzendlabel (PDF), een bon (PDF) en een sticker (PNG)");

  // Follow the jobs: every state report the shop receives, for the demo's
  // jobs and for any job queued later (through the shop's admin
  // interface), and every PNG the printers keep.
  std::map<std::int64_t, std::size_t> getoond;  // job number -> reports shown
  std::set<std::string> gezien;
  std::optional<double> eerste;
  auto volg = [&] {
    for (const proefwinkel::Opdracht& o : winkel.Opdrachten()) {
      std::size_t& n = getoond[o.id];
      for (; n < o.standen.size(); ++n) {
        const auto& st = o.standen[n];
        zeg(o.document + ": " + st.stand + (st.melding.empty() ? "" : " (" + st.melding + ")"));
        if (st.stand == "fout") uitkomst = 1;
        for (Klus& k : klussen) {
          if (k.id == o.id && (st.stand == "geprint" || st.stand == "fout")) k.klaar = true;
        }
      }
    }
    for (const std::string& map : {labels, bonnen}) {
      for (const std::string& p : Afdrukken(map)) {
        if (!gezien.insert(p).second) continue;
        if (p.ends_with(".fout.txt")) {
          zeg("de proefprinter kon een opdracht niet lezen: " + p);
          uitkomst = 1;
          continue;
        }
        zeg("afgedrukt: " + p);
        if (!eerste && map == labels) {  // the receipt printer may finish first
          eerste = Seconden(Klok::now() - start);
          std::string na = "eerste label als PNG na " + EenDecimaal(*eerste) + " s sinds de demo startte";
          if (bouwKlaar > 0) {
            const double sindsBouw =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - bouwKlaar;
            na += ", " + EenDecimaal(sindsBouw) + " s na het einde van de bouw";
          }
          zeg(na);
        }
      }
    }
    return std::ranges::all_of(klussen, [](const Klus& k) { return k.klaar; }) && gezien.size() >= klussen.size();
  };
  const auto tot = Klok::now() + 60s;
  bool gestopt = false;
  while (!volg()) {
    if (!(*kavelo)->Leeft()) return faal("de kavelo stopte onverwacht");
    if (Klok::now() >= tot) return faal("niet elke opdracht was binnen 60 s klaar");
    if (StopGevraagd(stop, 100ms)) {
      gestopt = true;
      break;
    }
  }

  if (!gestopt) {
    std::cout << "\n"
              << "Alles staat klaar.\n"
              << "  pagina:       " << scherm->Adres() << "\n"
              << "  labels (PNG): " << labels << "\n"
              << "  bonnen (PNG): " << bonnen << "\n"
              << "  winkel:       " << winkel.BeheerAdres() << " (beheer)\n"
              << "  nog een label: curl --data-binary @label.pdf '" << winkel.BeheerAdres()
              << "opdrachten?printer=" << labelSleutel << "&formaat=pdf'\n"
              << "  logboek:      " << data << "/Logs/kavelo.log\n"
              << std::endl;
  }
  if (!gestopt && !stopNaAfdrukken) {
    std::cout << "Stoppen met Ctrl-C." << std::endl;
    while (!StopGevraagd(stop, 250ms)) {
      volg();
      if (!(*kavelo)->Leeft()) {
        // "Stoppen" in the menu ends the background process normally.
        if ((*kavelo)->Stop() != 0) return faal("de kavelo stopte onverwacht");
        zeg("de kavelo is gestopt; de demo stopt ook");
        break;
      }
      if (venster && !venster->Leeft()) {
        venster.reset();
        zeg("het venster is dicht; de kavelo draait door (stoppen met Ctrl-C)");
      }
    }
  }
  stopAlles();
  return uitkomst;
}
