// The queues through the lpstat tool and the queues' PPD files: the way in
// when the print system does not answer over IPP.
#include <set>

#include <re2/re2.h>

#include "kern/bestand.h"
#include "printers/papier.h"
#include "printers/tekst.h"
#include "printers/zoeker.h"

namespace kavelo::printers {
namespace {

constexpr std::size_t kMaxPPD = 16u << 20;    // largest PPD file read
constexpr std::size_t kMaxRegel = 64u << 10;  // longest PPD line read; reading stops at a longer one

// The lines of a text, each without its line end ("\n", or "\r\n").
std::vector<std::string_view> regels(std::string_view tekst) {
  std::vector<std::string_view> uit;
  while (!tekst.empty()) {
    const auto eind = tekst.find('\n');
    std::string_view r = tekst.substr(0, eind);
    if (r.ends_with('\r')) r.remove_suffix(1);
    uit.push_back(r);
    if (eind == std::string_view::npos) break;
    tekst.remove_prefix(eind + 1);
  }
  return uit;
}

std::vector<std::string_view> woorden(std::string_view tekst) {
  std::vector<std::string_view> uit;
  constexpr std::string_view wit = " \t\n\v\f\r";
  while (true) {
    const auto begin = tekst.find_first_not_of(wit);
    if (begin == std::string_view::npos) break;
    tekst.remove_prefix(begin);
    const auto eind = tekst.find_first_of(wit);
    uit.push_back(tekst.substr(0, eind));
    if (eind == std::string_view::npos) break;
    tekst.remove_prefix(eind);
  }
  return uit;
}

std::string_view zonderAanhalingstekens(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

}  // namespace

kern::Uitkomst<std::string> lpstat(const kern::Context& ctx, kern::Systeem& sys,
                                   const std::vector<std::string>& omgeving, std::vector<std::string> argumenten) {
  kern::Aanroep a;
  a.argv = {"lpstat"};
  a.argv.insert(a.argv.end(), std::make_move_iterator(argumenten.begin()), std::make_move_iterator(argumenten.end()));
  a.omgeving = {"LC_ALL=C", "LANG=C"};
  a.omgeving.insert(a.omgeving.end(), omgeving.begin(), omgeving.end());
  a.maxUitvoer = 4u << 20;
  kern::Afloop af = sys.Voer(ctx, a);
  if (af.fout) return kern::Mis(af.fout);
  return std::move(af.uit);
}

std::string blok(std::string_view tekst, std::string_view naam) {
  const std::string zoek = " " + std::string(naam) + " ";
  std::string uit;
  bool genomen = false;
  while (!tekst.empty()) {
    const auto eind = tekst.find('\n');
    const std::string_view regel = eind == std::string_view::npos ? tekst : tekst.substr(0, eind + 1);
    tekst.remove_prefix(regel.size());
    if (!regel.starts_with('\t') && !regel.starts_with(' ')) {
      std::string_view kaal = regel;
      while (kaal.ends_with('\n') || kaal.ends_with('\r')) kaal.remove_suffix(1);
      genomen = (" " + std::string(kaal) + " ").find(zoek) != std::string::npos;
    }
    if (genomen) uit.append(regel);
  }
  return uit;
}

PPD leesPPDTekst(std::string_view tekst) {
  static const RE2 punten(R"(^w(\d+(?:\.\d+)?)h(\d+(?:\.\d+)?)$)");
  PPD ppd;
  for (std::string_view regel : regels(tekst)) {
    if (regel.size() > kMaxRegel) break;
    const auto scheiding = regel.find(": ");
    if (scheiding == std::string_view::npos) continue;
    const std::string_view sleutel = regel.substr(0, scheiding);
    const std::string_view waarde = zonderAanhalingstekens(bijgesneden(regel.substr(scheiding + 2)));
    if (sleutel == "*NickName") {
      ppd.model = waarde;
    } else if (sleutel == "*DefaultPageSize") {
      std::string w, h;
      ppd.media = RE2::FullMatch(waarde, punten, &w, &h) ? puntenNaarMedia(w, h) : mediaVanPagina(waarde);
    } else if (sleutel == "*DefaultResolution") {
      ppd.dpi = dpiUit(waarde);
    }
  }
  return ppd;
}

PPD leesPPD(const std::string& pad) {
  // The name comes from lpstat's output: whatever stands there, a FIFO or a
  // device must not hold the search (or the printers command) for ever. No
  // driver file comes near the bound; one above it is left unread, as a
  // file that cannot be read.
  auto tekst = kern::LeesGewoonBestand(pad, kMaxPPD);
  if (!tekst) return {};
  return leesPPDTekst(*tekst);
}

kern::Uitkomst<std::vector<kenmerken>> leesLpstat(const kern::Context& ctx, kern::Systeem& sys,
                                                  const std::vector<std::string>& omgeving) {
  auto namen = lpstat(ctx, sys, omgeving, {"-e"});
  if (!namen) return kern::Mis(namen.error());
  if (bijgesneden(*namen).empty()) {
    // lpstat -e ends well and says nothing when no scheduler answers: ask
    // whether one runs, so that a stopped print system is not taken for a
    // computer without queues.
    const std::string r = lpstat(ctx, sys, omgeving, {"-r"}).value_or("");
    if (r.find("not running") != std::string::npos) return kern::Mis(kern::Fout::Nieuw(std::string(bijgesneden(r))));
    return std::vector<kenmerken>{};
  }
  // lpstat -e lists classes too; a class is no printer.
  std::set<std::string> klassen;
  const std::string klasseLijst = lpstat(ctx, sys, omgeving, {"-c"}).value_or("");
  for (std::string_view regel : regels(klasseLijst)) {
    constexpr std::string_view voor = "members of class ";
    if (regel.starts_with(voor) && regel.ends_with(':')) {
      klassen.emplace(regel.substr(voor.size(), regel.size() - voor.size() - 1));
    }
  }
  const std::string apparaten = lpstat(ctx, sys, omgeving, {"-v"}).value_or("");
  const std::string blokken = lpstat(ctx, sys, omgeving, {"-l", "-p"}).value_or("");

  static const RE2 reden(R"(^[a-z][a-z0-9.-]*-(report|warning|error)$)");
  std::vector<kenmerken> uit;
  for (std::string_view regel : regels(*namen)) {
    const std::string_view naam = bijgesneden(regel);
    if (naam.empty() || klassen.contains(std::string(naam))) continue;
    kenmerken k{.wachtrij = std::string(naam), .toestand = 3, .neemtAan = true};

    const std::string zoek = " " + k.wachtrij + ": ";
    for (std::string_view v : regels(apparaten)) {
      if (auto p = v.find(zoek); p != std::string_view::npos) k.uri = bijgesneden(v.substr(p + zoek.size()));
    }
    const std::string b = blok(blokken, k.wachtrij);
    for (std::string_view woord : woorden(b)) {
      if (RE2::FullMatch(woord, reden)) {
        k.redenen.emplace_back(woord);
      } else if (woord.ends_with(".ppd")) {
        PPD ppd = leesPPD(std::string(woord));
        k.model = std::move(ppd.model);
        k.media = std::move(ppd.media);
        k.dpi = ppd.dpi;
      }
    }
    uit.push_back(std::move(k));
  }
  return uit;
}

std::string standaardWachtrij(const kern::Context& ctx, kern::Systeem& sys, const std::vector<std::string>& omgeving,
                              const std::set<std::string>& namen) {
  const std::string uit = lpstat(ctx, sys, omgeving, {"-d"}).value_or("");
  for (std::string_view regel : regels(uit)) {
    const auto p = regel.rfind(": ");
    const std::string naam(bijgesneden(p == std::string_view::npos ? regel : regel.substr(p + 2)));
    if (namen.contains(naam)) return naam;
  }
  return {};
}

}  // namespace kavelo::printers
