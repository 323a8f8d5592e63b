// The mode "printers": which printers the program finds, without sending
// anything to a printer and without a background process.
#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/kavelo/standen.h"
#include "app/kavelo/uitlijnen.h"
#include "bonjour/bonjour.h"
#include "printers/netwerk.h"
#include "printers/zoeker.h"

namespace kavelo::app {
namespace {

// What a queue or a device on the network calls itself goes to a terminal:
// a tab or line end would move the columns or make a row of its own, an
// escape sequence would drive the terminal. Every control character (C0,
// DEL and C1) becomes a space.
std::string cel(std::string_view s) {
  std::string uit;
  uit.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      uit += ' ';
    } else if (c == 0xc2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xe0) == 0x80) {
      uit += ' ';  // U+0080 to U+009F
      ++i;
    } else {
      uit += s[i];
    }
  }
  return uit;
}

}  // namespace

kern::Fout tabel(const std::string& printdienst, const std::vector<instelling::Rechtstreeks>& rechtstreeks, bool proef,
                 std::ostream& uit) {
  using namespace std::chrono_literals;
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), 30s);

  printers::Zoeker zoeker{.CUPS = printdienst, .Rechtstreeks = rechtstreeks, .AlleenProef = proef};
  auto lijst = zoeker.Vind(ctx);
  if (!lijst) return lijst.error();
  if (lijst->empty()) {
    uit << "Geen printers gevonden.\n";
    uit.flush();
    return {};
  }

  Uitlijner u;
  u.Voeg("SLEUTEL\tNAAM\tSOORT\tTAAL\tPAPIER\tVERBINDING\tSTAND\n");
  for (const printers::Printer& p : *lijst) {
    u.Voeg(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", cel(p.Sleutel),
                       cel(p.Standaard ? p.Naam + " (standaard)" : p.Naam), cel(p.Soort), cel(p.Taal), cel(p.Papier),
                       cel(p.Verbinding), cel(p.StandTekst.empty() ? p.Stand : p.Stand + ": " + p.StandTekst)));
  }
  u.Schrijf(uit);
  for (const printers::Printer& p : *lijst) {
    if (!p.Uitleg.empty()) uit << fmt::format("\n{}: {}\n", cel(p.Naam), cel(p.Uitleg));
  }

  auto diensten = bonjour::Zoek(ctx, proef);
  if (!diensten) {
    uit << fmt::format("\nIn het netwerk zoeken lukte niet: {}\n", diensten.error());
    uit.flush();
    return {};
  }
  const std::vector<printers::Gevonden> gevonden =
      printers::Netwerk(*diensten, *lijst, rechtstreeks, proef, printers::EigenAdressen());
  if (!gevonden.empty()) {
    uit << "\nIn het netwerk gevonden, nog niet op deze computer:\n";
    u.Voeg("NAAM\tSOORT\tTAAL\tWAAR\tADRES\n");
    for (const printers::Gevonden& g : gevonden) {
      u.Voeg(fmt::format("{}\t{}\t{}\t{}\t{}\n", cel(g.Naam), cel(g.Soort), cel(g.Taal), cel(g.Waar), cel(g.Adres)));
    }
    u.Schrijf(uit);
  }
  uit.flush();
  if (!uit) return kern::Fout::Nieuw("write /dev/stdout: kan niet schrijven");
  return {};
}

kern::Fout toonPrinters(const instelling::Map& map, const std::vector<std::string>&, Uitvoer& io) {
  auto inst = map.Laad();
  if (!inst) return inst.error();
  return tabel("", inst->Rechtstreeks, map.Proef, io.uit);
}

}  // namespace kavelo::app
