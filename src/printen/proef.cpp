// The test page: a one-page PDF sized for the printer, with the program's
// name, the printer, its paper, the computer and the time, a border that
// shows whether the paper sits straight, and a bar code that shows whether
// the print is sharp enough.
#include <algorithm>
#include <cmath>

#include "pdf/pdf.h"
#include "printen/intern/maak.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"

namespace kavelo::printen {

namespace {

constexpr double kPuntPerMM = 72 / 25.4;
const std::string kUitleg =
    "Staat de rand netjes rondom, dan zit het papier recht. Is de streepjescode te lezen, dan is de afdruk scherp "
    "genoeg.";

// "06-12-2026 16:25": day, month, year and the 24-hour time, local time.
std::string tijdTekst(const kern::Tijd& t) {
  const kern::Tijd lokaal = t.Lokaal();
  const std::string d = lokaal.Datum();  // "2026-12-06"
  return d.substr(8, 2) + "-" + d.substr(5, 2) + "-" + d.substr(0, 4) + " " + lokaal.UurMinuut();
}

}  // namespace

kern::Uitkomst<Document> Stuurder::Proef(const kern::Context& ctx, const printers::Printer& printer,
                                         const std::string& computer, const kern::Tijd& tijd) {
  if (printer.Taal != "pdf" && !printer.Stuurprogramma && printer.IPP.empty() && !Omzetbaar(printer.Taal)) {
    return kern::Mis(
        Weiger("Een proefafdruk voor een printer in {} kan de kavelo niet maken.", taalNaam(printer.Taal)));
  }
  double breedte = 0, hoogte = 0;
  std::int64_t r = 600;
  if (moetOmzetten("pdf", printer)) {
    // The page the conversion will draw: exactly the dots it has.
    const Maten m = maatVoor(ctx, printer);
    r = m.maat.DPI;
    breedte = static_cast<double>(m.maat.Breedte) / static_cast<double>(r) * 25.4;
    hoogte = m.maat.Hoogte > 0 ? static_cast<double>(m.maat.Hoogte) / static_cast<double>(r) * 25.4
                               : std::min(1.6 * breedte, 110.0);
  } else if (printer.BreedteMM >= 1 && printer.HoogteMM >= 1) {
    breedte = printer.BreedteMM;
    hoogte = printer.HoogteMM;
  } else if (printer.Soort == "label") {
    breedte = 100, hoogte = 150;
  } else if (printer.Soort == "etiket") {
    breedte = 62, hoogte = 100;
  } else if (printer.Soort == "bon") {
    breedte = 80, hoogte = 110;
  } else {
    breedte = 210, hoogte = 297;
  }
  const std::vector<std::string> regels = {
      "Printer: " + printer.Naam,
      "Papier: " + printer.Papier,
      "Computer: " + computer,
      "Tijd: " + tijdTekst(tijd),
  };
  return Document{"Proefafdruk Morvan Kavelo", "pdf", proefPagina(r, regels, breedte, hoogte), 1};
}

std::string proefPagina(std::int64_t r, const std::vector<std::string>& regels, double breedteMM, double hoogteMM) {
  const double W = breedteMM * kPuntPerMM, H = hoogteMM * kPuntPerMM;
  const double s = std::min(breedteMM / 100, 1.6);
  const double i = std::max(3 * s, 2.5) * kPuntPerMM;
  const double x = i + std::max(5 * s, 3.0) * kPuntPerMM;
  const double L = W - 2 * x;
  const double T = std::max(20 * s, 10.0), U = std::max(13 * s, 8.0), B = std::max(9.5 * s, 6.5);

  pdf::Pagina p(W, H);
  p.Rechthoek(i, i, W - 2 * i, H - 2 * i, std::max(1.4 * s, 1.0));
  double y = H - i - 1.6 * T;
  p.Tekst(true, "Morvan Kavelo", x, y, T);
  y -= 1.6 * U;
  p.Tekst(false, "Proefafdruk", x, y, U);
  y -= 1.2 * B;
  p.Lijn(x, y, W - x, y, 0.6);
  for (const std::string& regel : regels) {
    for (const std::string& stuk : pdf::Afbreken(regel, L, B)) {
      y -= 1.45 * B;
      p.Tekst(false, stuk, x, y, B);
    }
  }

  // The bar code on whole printer dots, so that every bar is the same
  // number of dots wide and a scanner can read it.
  const double d = 72 / static_cast<double>(r);
  const auto afgerond = std::llround(static_cast<double>(r) / 100);
  const double module = static_cast<double>(afgerond < 3 ? 2 : afgerond) * d;
  const double balk = std::min(hoogteMM / 8, 15.0) * kPuntPerMM;
  const double links = std::round(x / d) * d;
  y -= 1.2 * B + balk;
  const std::string code = L < pdf::Code128Modules("MORVAN-PROEF") * module ? "PROEF" : "MORVAN-PROEF";
  auto breed = p.Streepjescode(code, links, y, module, balk);
  // Too wide for the text, or (on a short label) below the border where
  // no printer puts it: the page without bar code.
  if (!breed || *breed > L || y < i) return proefZonderCode(W, H, regels, i, x, T, U, B);
  y -= 1.3 * B;
  p.Tekst(false, code, links, y, B);
  for (const std::string& stuk : pdf::Afbreken(kUitleg, L, B)) {
    if (y - 1.45 * B < i + B) break;
    y -= 1.45 * B;
    p.Tekst(false, stuk, x, y, B);
  }
  return pdf::Bestand({p});
}

std::string proefZonderCode(double breedte, double hoogte, const std::vector<std::string>& regels, double inzet,
                            double tekstrand, double titel, double ondertitel, double tekst) {
  pdf::Pagina p(breedte, hoogte);
  p.Rechthoek(inzet, inzet, breedte - 2 * inzet, hoogte - 2 * inzet, 1);
  double y = hoogte - inzet - 1.6 * titel;
  p.Tekst(true, "Morvan Kavelo", tekstrand, y, titel);
  y -= 1.6 * ondertitel;
  p.Tekst(false, "Proefafdruk", tekstrand, y, ondertitel);
  const double L = breedte - 2 * tekstrand;
  for (const std::string& regel : regels) {
    for (const std::string& stuk : pdf::Afbreken(regel, L, tekst)) {
      if (y - 1.45 * tekst < inzet + tekst) return pdf::Bestand({p});
      y -= 1.45 * tekst;
      p.Tekst(false, stuk, tekstrand, y, tekst);
    }
  }
  return pdf::Bestand({p});
}

}  // namespace kavelo::printen
