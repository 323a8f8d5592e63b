// What a failed hand-over tells the shop worker.
#include <fmt/format.h>

#include "ipp/ipp.h"
#include "kern/context.h"
#include "printen/intern/uitleg.h"

namespace kavelo::printen::detail {

namespace {

constexpr std::uint16_t kFormaatNiet = 0x040A;   // client-error-document-format-not-supported
constexpr std::uint16_t kNeemtNietAan = 0x0506;  // server-error-not-accepting-jobs
constexpr std::uint16_t kServerfouten = 0x0500;  // from here on the printer's own trouble

// What came out of the printer, as the user looks for it, and the word that
// stands for it again.
struct Ding {
  std::string_view naam;
  std::string_view het;
};

Ding dingVan(const printers::Printer& printer) {
  if (printer.Soort == "bon") return {"de bon", "hem"};
  // Raw TCP goes to label printers; IPP to printers of any paper.
  if (printer.IPP.empty()) return {"het label", "het"};
  return {"de opdracht", "hem"};
}

kern::Fout zin(std::string zin, const kern::Fout& fout) {
  return Mislukt(std::move(zin), fout).Waarde();
}

// The document went out whole, and the printer broke the connection off
// or kept silent after it: it may have printed.
std::string naHeel(bool stil, Ding d) {
  if (stil)
    return fmt::format("De printer gaf geen antwoord nadat hij de opdracht had ontvangen. Kijk of {} eruit kwam.",
                       d.naam);
  return fmt::format("De printer brak de verbinding af nadat hij de opdracht had ontvangen. Kijk of {} eruit kwam.",
                     d.naam);
}

// Part of the document went out: part of it may have printed.
std::string halverwege(Ding d) {
  return fmt::format(
      "De verbinding met de printer brak af tijdens het versturen. Kijk of {} eruit kwam; zo niet, print {} opnieuw.",
      d.naam, d.het);
}

}  // namespace

kern::Fout uitgelegd(const kern::Fout& fout, const Document& document, const printers::Printer& printer) {
  if (!fout || fout.Als<Mislukt>() || fout.Als<Weigering>()) return fout;
  const Ding d = dingVan(printer);

  if (const Afgebroken* a = fout.Als<Afgebroken>()) {
    return zin(a->Heel ? naHeel(false, d) : halverwege(d), fout);
  }
  if (const ipp::Onbeantwoord* o = fout.Als<ipp::Onbeantwoord>()) {
    if (!o->Heel) return zin(halverwege(d), fout);
    return zin(naHeel(fout.Is(kern::FoutVerlopen()), d), fout);
  }
  // It answered, with something that cannot be read: it took the whole
  // request, and may have printed it.
  if (fout.Als<ipp::Onleesbaar>()) {
    return zin(fmt::format("De printer gaf een antwoord dat de kavelo niet begrijpt. Kijk of {} eruit kwam.", d.naam),
               fout);
  }
  if (const ipp::HTTPFout* h = fout.Als<ipp::HTTPFout>()) {
    if (h->Status.starts_with("404")) {
      return zin("De printer kent het adres van deze opdracht niet. Kijk of het adres van de printer klopt.", fout);
    }
    if (h->Status.starts_with("401") || h->Status.starts_with("403")) {
      return zin("De printer liet de opdracht niet toe.", fout);
    }
    return zin("De printer weigerde de opdracht.", fout);
  }
  if (const ipp::Fout* f = fout.Als<ipp::Fout>()) {
    if (f->Status == kFormaatNiet) {
      return zin(fmt::format("Deze printer zegt dat hij geen {} kan lezen.", document.Formaat), fout);
    }
    if (f->Status == kNeemtNietAan) return zin("De printer neemt nu geen opdrachten aan.", fout);
    if (f->Status >= kServerfouten) return zin("De printer kon de opdracht niet aannemen.", fout);
    return zin("De printer weigerde de opdracht.", fout);
  }
  return fout;
}

}  // namespace kavelo::printen::detail
