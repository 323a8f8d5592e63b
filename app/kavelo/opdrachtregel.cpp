#include "app/kavelo/opdrachtregel.h"

#include "kern/aanhalen.h"
#include "kern/vlaggen.h"
#include "versie/versie.h"

namespace kavelo::app {

std::vector<std::string> schoonArgumenten(const std::vector<std::string>& argumenten) {
  std::vector<std::string> uit;
  for (const auto& a : argumenten) {
    if (!a.starts_with("-psn_")) uit.push_back(a);
  }
  return uit;
}

kern::Uitkomst<instelling::Map> kiesMap(const std::string& map, bool sleutelInBestand) {
  if (!map.empty()) return instelling::Proefmap(map, sleutelInBestand);
  if (sleutelInBestand) return kern::Mis(kern::Fout::Nieuw("--sleutel-in-bestand kan alleen bij een proef (--map)"));
  return instelling::Standaard();
}

std::string gebruikTekst() {
  return "Morvan Kavelo " + std::string(versie::kVersie) +
         "\n"
         "\n"
         "Gebruik: kavelo [--map <map>] [--sleutel-in-bestand] [stand]\n"
         "\n"
         "Standen:\n"
         "  (geen)      zorgt dat de kavelo op de achtergrond draait en opent het venster;\n"
         "              de eerste keer zet hij ook \"starten bij inloggen\" aan\n"
         "  draai       de kavelo op de achtergrond: het icoontje in de menubalk, de\n"
         "              wachtrij en het venster\n"
         "  venster     opent het venster\n"
         "  installeer  start de kavelo voortaan bij het inloggen en start hem nu\n"
         "  ingebouwd   de kavelo als onderdeel van het programma Morvan voor de\n"
         "              computer: zonder icoontje en zonder eigen venster. Hij werkt\n"
         "              zichzelf niet bij en stopt als het programma stopt (als zijn\n"
         "              invoer sluit). Op de eerste regel van de uitvoer staat waar het\n"
         "              programma hem vindt (JSON: poort en teken)\n"
         "  verwijder   stopt de kavelo op de achtergrond en start hem niet meer bij\n"
         "              het inloggen; de instellingen en de sleutel blijven staan\n"
         "  printers    laat zien welke printers de kavelo vindt; dat stuurt niets naar\n"
         "              een printer\n"
         "  omzetten    zet een pdf of png om naar de taal van een label- of bonprinter\n"
         "              en schrijft dat naar stdout: kavelo omzetten --taal zpl label.pdf\n"
         "  bekijk      maakt een png van wat een label- of bonprinter kreeg:\n"
         "              kavelo bekijk --taal zpl label.zpl > label.png\n"
         "  opruimen    (Windows) haalt de kavelo helemaal weg: loskoppelen van elke\n"
         "              winkel, niet meer starten, snelkoppeling, instellingen en het\n"
         "              programma; dit doet Instellingen \u203a Apps \u203a Verwijderen\n"
         "  versie      laat de versie zien\n"
         "  vertaal     (intern) vertaalt de module voor het omzetten in een eigen proces\n"
         "\n"
         "--map <map>           alles in deze map in plaats van in die van het systeem:\n"
         "                      een proef. Dan print de kavelo alleen naar proefprinters\n"
         "                      (de wachtrij Morvan-Proef en adressen op deze computer) en\n"
         "                      komt er niets in launchctl.\n"
         "--sleutel-in-bestand  bij een proef de sleutel in een bestand (rechten 0600) in\n"
         "                      plaats van in de sleutelhanger. Alleen voor tests.\n";
}

std::string versieRegel() {
  return "Morvan Kavelo " + std::string(versie::kVersie) + " (" + std::string(versie::kPlatform) + ", " +
         versie::Systeem() + ")\n";
}

int stop(const kern::Fout& f, std::ostream& fout) {
  fout << "kavelo: " << f.Tekst() << "\n";
  fout.flush();
  return 1;
}

int Voer(const std::vector<std::string>& argumenten, Uitvoer io, const std::map<std::string, Stand>& standen) {
  const std::vector<std::string> woorden = schoonArgumenten(argumenten);

  kern::Vlaggen vlaggen("kavelo");
  std::string map;
  bool sleutelInBestand = false;
  vlaggen.Tekst("map", &map, "", "alles in deze map in plaats van in die van het systeem: een proef");
  vlaggen.Schakelaar("sleutel-in-bestand", &sleutelInBestand, false, "bij een proef de sleutel in een bestand");
  vlaggen.Uitvoer(&io.fout);
  vlaggen.Gebruik([&io] { io.fout << gebruikTekst(); });
  if (vlaggen.Ontleed(woorden)) return 2;

  auto gekozen = kiesMap(map, sleutelInBestand);
  if (!gekozen) return stop(gekozen.error(), io.fout);

  const std::vector<std::string>& rest = vlaggen.Rest();
  const std::string woord = rest.empty() ? "" : rest[0];
  auto it = standen.find(woord);
  if (it == standen.end()) {
    io.fout << "Onbekende stand " << kern::Aanhalen(woord) << ".\n\n" << gebruikTekst();
    return 2;
  }
  const std::vector<std::string> daarna(rest.empty() ? rest.end() : rest.begin() + 1, rest.end());
  if (kern::Fout f = it->second(*gekozen, daarna, io)) return stop(f, io.fout);
  io.uit.flush();
  return 0;
}

}  // namespace kavelo::app
