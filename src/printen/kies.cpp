// Which way a document goes to a printer, or why it cannot go there.
#include <array>

#include "kern/aanhalen.h"
#include "printen/intern/maak.h"
#include "printen/printen.h"

namespace kavelo::printen {

namespace {

constexpr std::array<std::string_view, 6> kTalen = {"zpl", "epl", "tspl", "dpl", "escpos", "brother"};

bool pagina(std::string_view formaat) {
  return formaat == "pdf" || formaat == "png";
}

std::string_view mime(std::string_view formaat) {
  return formaat == "pdf" ? "application/pdf" : "image/png";
}

}  // namespace

bool Omzetbaar(std::string_view taal) {
  for (std::string_view t : kTalen) {
    if (t == taal) return true;
  }
  return false;
}

std::string_view taalNaam(std::string_view taal) {
  if (taal == "pdf") return "pdf";
  if (taal == "zpl") return "Zebra-taal";
  if (taal == "epl") return "Zebra-taal (EPL)";
  if (taal == "dpl") return "Datamax-taal";
  if (taal == "tspl") return "TSC-taal";
  if (taal == "escpos") return "bontaal";
  if (taal == "brother") return "Brother-taal";
  return "de taal van deze printer";
}

bool moetOmzetten(std::string_view formaat, const printers::Printer& p) {
  return pagina(formaat) && p.Taal != "pdf" && !p.Stuurprogramma && p.IPP.empty() && Omzetbaar(p.Taal);
}

kern::Uitkomst<Route> Kies(std::string_view formaat, const printers::Printer& p) {
  if (p.Onbruikbaar) return kern::Mis(Weiger("{}", p.Uitleg));
  if (pagina(formaat)) {
    // A queue with a driver takes PDF even when the printer's language is
    // known: the driver knows the printer better.
    if (!p.Wachtrij.empty() && (p.Taal == "pdf" || p.Stuurprogramma)) return Route("lp");
    if (!p.IPP.empty()) {
      // No formats: the printer could not be asked (off, an error answer).
      // That is no refusal; the hand-over asks it again.
      if (p.Formaten.empty() || p.Verstaat(mime(formaat))) return Route("ipp");
      return kern::Mis(Weiger("Deze printer zegt dat hij geen {} kan lezen.", formaat));
    }
    if (p.Taal.empty() || p.Taal == "onbekend") {
      return kern::Mis(Weiger(
          "De kavelo weet nog niet welke taal deze printer spreekt, dus hij kan er nog geen {} naar sturen.", formaat));
    }
    return kern::Mis(Weiger("Een {} voor deze printer moet eerst worden omgezet naar {}.", formaat, taalNaam(p.Taal)));
  }
  if (Omzetbaar(formaat)) {
    if (formaat != p.Taal) {
      return kern::Mis(Weiger("Deze printer verstaat geen {}. Kies een printer die dat wel doet.", taalNaam(formaat)));
    }
    // A direct printer that replaces a queue is reached straight by TCP.
    if (!p.Socket.empty()) return Route("tcp");
    if (!p.Wachtrij.empty()) return Route("lp-ruw");
    return kern::Mis(Weiger("De kavelo weet niet hoe hij deze printer bereikt."));
  }
  return kern::Mis(Weiger("Een document in formaat {} kan de kavelo niet printen.", kern::Aanhalen(formaat)));
}

}  // namespace kavelo::printen
