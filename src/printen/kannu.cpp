// Whether a printer can take a job right now, and why not.
#include "ipp/ipp.h"
#include "kern/tcpverbinding.h"
#include "printen/intern/maak.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"
#include "printers/stand.h"
#include "zebra/zebra.h"

namespace kavelo::printen {

namespace {

const std::string kNietBereikbaar = "Niet bereikbaar";

}  // namespace

std::string zebraReden(const zebra::ZebraStand& z) {
  if (z.KopOpen) return "Klep open";
  if (z.PapierOp) return "Labels op";
  if (z.LintOp) return "Lint op";
  if (z.Pauze) return "Gepauzeerd op de printer";
  if (z.TeWarm) return "Printkop te warm";
  if (z.TeKoud) return "Printkop te koud";
  if (z.GeheugenStuk) return "Geheugen van de printer beschadigd";
  if (z.BufferVol) return "Printer is nog bezig";
  return "";
}

std::string Stuurder::KanNu(const kern::Context& ctx, const printers::Printer& printer, const Route& route) {
  const std::shared_ptr<kern::Slot> s = slot(printer.Sleutel);
  kern::OpSlot vast(*s);
  if (route == "ipp") return kanIPP(ctx, printer.IPP, printer.Soort);
  if (route == "tcp") {
    // The hand-over reports the limit itself.
    if (Grens.Adres(printer.Socket)) return "";
    const bool vraagbaar = printer.Taal == "zpl" || printer.Taal == "brother";
    const std::shared_ptr<kern::Slot> poort = vraagbaar ? poortSlot(printer.Socket) : nullptr;
    std::optional<kern::OpSlot> poortVast;
    if (poort) poortVast.emplace(*poort);
    if (printer.Taal == "brother") {
      std::optional<brother::Stand> stand = brotherStand(ctx, true, printer);
      {
        kern::OpSlot m(mu_);
        poorten_[printer.Socket].antwoordde = stand.has_value();
        if (stand) zagLeeg(printer.Socket, brotherGevolgd(*stand));
      }
      if (stand) return stand->Probleem();
    }
    return kanTCP(ctx, printer);
  }
  // "lp", "lp-ruw": the print system queues the job itself; trouble shows
  // while following it.
  return "";
}

void Stuurder::zagLeeg(const std::string& socket, const Gevolgd& g) {
  // The question before a hand-over is an answer like a look's: nothing
  // left to print means every job handed over there before it came out,
  // also those whose followers have not looked since. Else such a job
  // would wait for the next one, and show that one's troubles (its labels
  // running out) as its own.
  Poort& p = poorten_[socket];
  if (g.Stand == "geprint") p.leegNa = p.overdrachten;
}

std::string Stuurder::kanIPP(const kern::Context& ctx, const std::string& adres, const std::string& soort) const {
  if (grensIPP(adres)) return "";
  ipp::Bericht v = ipp::Verzoek(ipp::kGetPrinterAttributes);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", adres));
  v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", {"printer-state", "printer-state-reasons"}));
  auto [c, stop] = kern::MetLimiet(ctx, Limieten.Vraag);
  auto a = ipp::Vraag(c, adres, v);
  if (!a) return kNietBereikbaar;
  const ipp::Attributen& p = a->Eerste(ipp::Tag::Printer);
  if (ipp::Getal(p, "printer-state") == 5) return "Gepauzeerd op de printer";
  return printers::Hapert(ipp::Teksten(p, "printer-state-reasons"), soort);
}

std::string Stuurder::kanTCP(const kern::Context& ctx, const printers::Printer& printer) {
  if (printer.Taal == "zpl") {
    auto stand = zebra::Vraag(ctx, printer.Socket, Limieten.ZebraStatus);
    {
      // Only a printer that tells its state now is followed after the send.
      kern::OpSlot m(mu_);
      poorten_[printer.Socket].antwoordde = stand.has_value();
      if (stand) zagLeeg(printer.Socket, zebraGevolgd(*stand));
    }
    if (!stand) {
      // It took the connection but keeps its state to itself: it can still
      // take the job.
      if (stand.error().Is(zebra::FoutGeenStatus())) return "";
      return kNietBereikbaar;
    }
    return zebraReden(*stand);
  }
  auto [c, stop] = kern::MetLimiet(ctx, Limieten.ZebraStatus);
  auto v = kern::TcpVerbinding::Open(c, printer.Socket);
  return v ? "" : kNietBereikbaar;
}

}  // namespace kavelo::printen
