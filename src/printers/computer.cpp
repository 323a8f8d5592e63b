// The computer's queues over IPP, with lpstat as the way in when IPP fails.
#include "ipp/ipp.h"
#include "printers/zoeker.h"

namespace kavelo::printers {
namespace {

// A flag counts as true only when the attribute exists and its first value is of the boolean type
// and nonzero. An absent, empty or differently typed attribute reads as false, so a queue that
// doesn't report printer-is-accepting-jobs is taken as refusing jobs.
bool waar(const ipp::Attributen& a, std::string_view naam) {
  const ipp::Attribuut* x = ipp::Zoek(a, naam);
  return x && !x->Waarden.empty() && x->Waarden[0].Soort == ipp::Tag::Waarheid && x->Waarden[0].Getal != 0;
}

}  // namespace

kern::Uitkomst<std::vector<kenmerken>> leesCUPS(const kern::Context& ctx, std::string_view adres) {
  ipp::Bericht v = ipp::Verzoek(ipp::kCupsGetPrinters);
  v.Voeg(ipp::Tag::Operatie,
         ipp::Trefwoorden("requested-attributes",
                          {"printer-name", "printer-info", "printer-make-and-model", "device-uri", "printer-state",
                           "printer-state-reasons", "printer-is-accepting-jobs", "printer-type", "printer-is-temporary",
                           "media-default", "media-supported", "printer-resolution-default"}));
  auto antwoord = ipp::Vraag(ctx, adres, v);
  if (!antwoord) {
    const auto* f = antwoord.error().Als<ipp::Fout>();
    // CUPS answers "not found" when it has no queues at all. That is an empty list and not a
    // failure, so computer() doesn't go on to lpstat for it.
    if (f && f->Status == ipp::kNietGevonden) return std::vector<kenmerken>{};
    return kern::Mis(antwoord.error());
  }

  std::vector<kenmerken> uit;
  for (const ipp::Attributen* g : antwoord->Alle(ipp::Tag::Printer)) {
    const auto type = ipp::Getal(*g, "printer-type");
    // Bit 0 of printer-type marks a class: 5 & 1 is 1 and is skipped, 4 & 1 is 0 and is kept. A
    // queue without printer-type is kept.
    if ((type && (*type & 1)) || waar(*g, "printer-is-temporary")) continue;  // a class, or a temporary queue
    kenmerken k;
    k.wachtrij = ipp::Tekst(*g, "printer-name");
    k.info = ipp::Tekst(*g, "printer-info");
    k.model = ipp::Tekst(*g, "printer-make-and-model");
    k.uri = ipp::Tekst(*g, "device-uri");
    // IPP printer states start at 3, so 0 can only mean that no state was given.
    k.toestand = ipp::Getal(*g, "printer-state").value_or(0);
    k.redenen = ipp::Teksten(*g, "printer-state-reasons");
    k.neemtAan = waar(*g, "printer-is-accepting-jobs");
    k.media = ipp::Tekst(*g, "media-default");
    k.mediaLijst = ipp::Teksten(*g, "media-supported");
    if (const ipp::Attribuut* r = ipp::Zoek(*g, "printer-resolution-default");
        r && !r->Waarden.empty() && r->Waarden[0].Soort == ipp::Tag::Resolutie) {
      const ipp::Waarde& w = r->Waarden[0];
      // In IPP, unit 4 is dots per centimetre. 80 of those gives 80 * 2.54 + 0.5 = 203.7, cut off
      // to 203 dpi; other units pass unchanged.
      k.dpi = w.Eenheid == 4 ? static_cast<int>(w.Getal * 2.54 + 0.5) : w.Getal;
    }
    uit.push_back(std::move(k));
  }
  return uit;
}

std::vector<std::string> Zoeker::omgeving() const {
  if (CUPS.empty()) return {};
  const std::string server = ipp::CupsServerVoor(CUPS);
  if (server.empty()) return {};
  return {"CUPS_SERVER=" + server};
}

kern::Uitkomst<std::vector<Printer>> Zoeker::computer(const kern::Context& ctx) const {
  const std::vector<std::string> omg = omgeving();
  auto wachtrijen = leesCUPS(ctx, ipp::PrintsysteemAdres(CUPS));
  if (!wachtrijen) {
    // lpstat runs only after IPP has failed. When both fail the message carries both errors, since
    // either may hold the cause.
    auto lp = leesLpstat(ctx, systeem(), omg);
    if (!lp) {
      return kern::Mis(kern::Foutf("de printers van de computer zijn niet te lezen: CUPS zegt {}, lpstat zegt {}",
                                   wachtrijen.error(), lp.error()));
    }
    wachtrijen = std::move(lp);
  }
  std::set<std::string> namen;
  for (const kenmerken& k : *wachtrijen) namen.insert(k.wachtrij);
  // Without queues there can be no default, so the question is skipped.
  const std::string standaard = namen.empty() ? std::string() : standaardWachtrij(ctx, systeem(), omg, namen);

  std::vector<Printer> uit;
  for (kenmerken& k : *wachtrijen) {
    // The test for empty keeps a queue without a name from matching an unknown default.
    k.standaard = !standaard.empty() && k.wachtrij == standaard;
    uit.push_back(deelIn(k));
  }
  return uit;
}

}  // namespace kavelo::printers
