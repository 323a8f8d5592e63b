// Direct printers, their state and the repair of a raw queue on port 631.
#include "printers/direct.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "brother/brother.h"
#include "grens/grens.h"
#include "kern/tcpverbinding.h"
#include "printers/adres.h"
#include "printers/herken.h"
#include "printers/papier.h"
#include "printers/zoeker.h"
#include "zebra/zebra.h"

namespace kavelo::printers {
namespace {

using namespace std::chrono_literals;

constexpr kern::Duur kSocketTijd = 3s;
constexpr kern::Duur kIPPTijd = 5s;

// Gives the kind for a setting that names a language but no kind. A language outside this list,
// the empty one included, gives "onbekend".
std::string soortVanTaal(std::string_view taal) {
  if (taal == "zpl" || taal == "epl" || taal == "tspl" || taal == "dpl") return "label";
  if (taal == "escpos") return "bon";
  if (taal == "pdf") return "a4";
  if (taal == "brother") return "etiket";
  return "onbekend";
}

// Only the outcome of connecting counts; no data is sent, so this works for printers that have no
// status question.
bool neemtVerbindingAan(const kern::Context& ctx, std::string_view hostEnPoort) {
  auto [c, stop] = kern::MetLimiet(ctx, kSocketTijd);
  return kern::TcpVerbinding::Open(c, hostEnPoort).has_value();
}

// Takes what follows the last colon, so the colons inside an IPv6 address do no harm. No colon,
// text that isn't a number and a negative number all give 0.
int poortVan(std::string_view hostEnPoort) {
  const auto p = hostEnPoort.rfind(':');
  return p == std::string_view::npos ? 0 : std::max(0, std::atoi(std::string(hostEnPoort.substr(p + 1)).c_str()));
}

// The time limit is set anew for each call, so when Herstel tries several paths each one gets its
// full time.
kern::Uitkomst<ipp::Bericht> vraagPrinter(const kern::Context& ctx, std::string_view adres,
                                          std::vector<std::string> gevraagd) {
  ipp::Bericht v = ipp::Verzoek(ipp::kGetPrinterAttributes);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", std::string(adres)));
  v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", std::move(gevraagd)));
  auto [c, stop] = kern::MetLimiet(ctx, kIPPTijd);
  return ipp::Vraag(c, adres, v);
}

}  // namespace

Staat socketStand(const kern::Context& ctx, std::string_view hostEnPoort, std::string_view taal) {
  if (taal != "zpl")
    return neemtVerbindingAan(ctx, hostEnPoort) ? Staat{"klaar", ""} : Staat{"fout", "Niet bereikbaar"};
  auto z = zebra::Vraag(ctx, hostEnPoort, kSocketTijd);
  if (!z) {
    // The printer took the connection but gave no status. It may well print, so the state is
    // unknown and not an error; bereikbaar counts the same case as reachable.
    if (z.error().Is(zebra::FoutGeenStatus())) return {"onbekend", ""};
    return {"fout", "Niet bereikbaar"};
  }
  // The order is the priority, since only the first flag that is set is reported. With both the
  // head open and the labels out, the text is "Klep open".
  const std::pair<bool, const char*> vlaggen[] = {
      {z->KopOpen, "Klep open"},
      {z->PapierOp, "Labels op"},
      {z->LintOp, "Lint op"},
      {z->Pauze, "Gepauzeerd op de printer"},
      {z->TeWarm, "Printkop te warm"},
      {z->TeKoud, "Printkop te koud"},
      {z->GeheugenStuk, "Geheugen van de printer beschadigd"},
      {z->BufferVol, "Printer is nog bezig"},
  };
  for (const auto& [aan, tekst] : vlaggen)
    if (aan) return {"fout", tekst};
  return {"klaar", ""};
}

void brotherStand(const kern::Context& ctx, Printer& p, std::string_view hostEnPoort) {
  auto s = brother::VraagStand(ctx, hostEnPoort, kSocketTijd);
  if (!s) {
    // A Brother that takes the connection but sends no status counts as ready, where a silent
    // Zebra is "onbekend". Model and paper then stay as the setting gave them.
    if (s.error().Is(brother::FoutGeenStatus())) {
      p.Stand = "klaar";
    } else {
      p.Stand = "fout";
      p.StandTekst = "Niet bereikbaar";
    }
    return;
  }
  // A model from the setting wins; the printer's own name only fills an empty one.
  if (std::string model = s->ModelNaam(); !model.empty() && p.Model.empty()) p.Model = "Brother " + model;
  // The size in the printer replaces that of the setting. Length 0 means a continuous roll: 62 and
  // 0 give "Doorlopende rol 62 mm", 62 and 29 give "Etiketten 62 × 29 mm". Without a width the
  // setting's size is kept.
  if (s->BreedteMM > 0) {
    p.BreedteMM = static_cast<int>(s->BreedteMM);
    p.HoogteMM = static_cast<int>(s->LengteMM);
    p.Papier = s->LengteMM > 0 ? fmt::format("Etiketten {} × {} mm", s->BreedteMM, s->LengteMM)
                               : fmt::format("Doorlopende rol {} mm", s->BreedteMM);
  }
  p.Stand = "klaar";
  p.StandTekst.clear();
  // Checked after the paper is filled in, so a printer with a problem still shows what is loaded.
  if (std::string probleem = s->Probleem(); !probleem.empty()) {
    p.Stand = "fout";
    p.StandTekst = probleem;
  }
}

void ippStand(const kern::Context& ctx, Printer& p) {
  auto a = vraagPrinter(ctx, p.IPP,
                        {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
                         "document-format-supported", "printer-make-and-model", "media-default"});
  // Formaten stays empty here. The caller reads that as "not known" and not as "reads no PDF".
  if (!a) {
    p.Stand = "fout";
    p.StandTekst = "Niet bereikbaar";
    return;
  }
  const ipp::Attributen& g = a->Eerste(ipp::Tag::Printer);
  p.Formaten = ipp::Teksten(g, "document-format-supported");
  p.Model = ipp::Tekst(g, "printer-make-and-model");
  // A printer that leaves this attribute out is taken as accepting jobs, unlike a queue in
  // leesCUPS. If the attribute is there, only a true boolean counts.
  bool neemtAan = true;
  if (const ipp::Attribuut* x = ipp::Zoek(g, "printer-is-accepting-jobs")) {
    neemtAan = !x->Waarden.empty() && x->Waarden[0].Soort == ipp::Tag::Waarheid && x->Waarden[0].Getal != 0;
  }
  const Staat s =
      Stand(ipp::Getal(g, "printer-state").value_or(0), neemtAan, ipp::Teksten(g, "printer-state-reasons"), p.Soort);
  p.Stand = s.Stand;
  p.StandTekst = s.Tekst;
}

bool bereikbaar(const kern::Context& ctx, std::string_view hostEnPoort, std::string_view taal) {
  if (taal != "zpl") return neemtVerbindingAan(ctx, hostEnPoort);
  auto z = zebra::Vraag(ctx, hostEnPoort, kSocketTijd);
  // A Zebra that stays silent still took the connection, so raw data can be sent to it. Any other
  // error means it can't be reached.
  return z || z.error().Is(zebra::FoutGeenStatus());
}

kern::Uitkomst<ipp::Attributen> printerVragen(const kern::Context& ctx, std::string_view adres) {
  auto a = vraagPrinter(ctx, adres, {"printer-state", "document-format-supported", "printer-make-and-model"});
  if (!a) return kern::Mis(a.error());
  return a->Eerste(ipp::Tag::Printer);
}

// The setting's values go in first and the printer's answers fill or replace them. After that come
// the language, the kind and the paper, in that order, because each is derived from the one
// before. An empty p.Stand means that the printer still has to be asked.
Printer rechtstreeks(const kern::Context& ctx, bool alleenProef, const instelling::Rechtstreeks& r) {
  Printer p;
  p.Naam = r.Naam;
  p.Taal = r.Taal;
  p.Soort = r.Soort;
  p.Model = r.Model;
  p.BreedteMM = r.BreedteMM;
  p.HoogteMM = r.HoogteMM;
  p.DPI = r.DPI;
  p.Vervangt = r.Vervangt;
  p.Sleutel = SleutelVan(r);

  const Adres a = adresVan(r.Adres);
  // Returns before any question is asked, as there is no host to ask. The raw address serves as
  // the name, so the user can tell which setting is meant.
  if (!a.ok) {
    p.Onbruikbaar = true;
    if (p.Naam.empty()) p.Naam = r.Adres;
    p.Stand = "fout";
    p.StandTekst = "Adres klopt niet";
    p.Uitleg = "Het adres " + r.Adres + " klopt niet; het moet beginnen met socket:// of ipp://.";
    p.Taal = p.Soort = "onbekend";
    p.Papier = "Nog onbekend";
    p.Verbinding = "Rechtstreeks";
    return p;
  }
  const std::string host(grens::hostVan(a.hostEnPoort));
  if (p.Naam.empty()) p.Naam = "Printer op " + host;
  // A true result means that test mode refuses this address. Filling Stand here is what keeps both
  // branches below from contacting the printer.
  if (grens::Grens{alleenProef}.Adres(a.hostEnPoort)) {
    p.Stand = "onbekend";
    p.StandTekst = "Niet nagevraagd: dit is een proef";
  }

  if (a.schema == "socket") {
    p.Socket = a.hostEnPoort;
    p.Verbinding = fmt::format("Netwerk {}, poort {}, rechtstreeks", host, poortVan(a.hostEnPoort));
    // Set before the state is asked: an unknown language makes socketStand test the connection
    // only.
    if (p.Taal.empty()) p.Taal = "onbekend";
    if (p.Stand.empty()) {
      if (p.Taal == "brother") {
        brotherStand(ctx, p, a.hostEnPoort);
      } else {
        const Staat s = socketStand(ctx, a.hostEnPoort, p.Taal);
        p.Stand = s.Stand;
        p.StandTekst = s.Tekst;
      }
    }
  } else {
    p.IPP = r.Adres;
    p.Verbinding = fmt::format("Netwerk {}, rechtstreeks (IPP)", host);
    // Must come before the two uses of Verstaat, as it fills the formats that they look at.
    if (p.Stand.empty()) ippStand(ctx, p);
    if (p.Taal.empty()) p.Taal = p.Verstaat("application/pdf") ? "pdf" : "onbekend";
    // An empty list means that the printer wasn't asked or didn't answer, and that says nothing
    // about PDF. With a list that lacks PDF the printer is unusable, even if ippStand just called
    // it ready.
    if (!p.Formaten.empty() && !p.Verstaat("application/pdf")) {
      p.Onbruikbaar = true;
      p.Stand = "fout";
      p.StandTekst = "Leest geen pdf";
      p.Uitleg =
          "Deze printer zegt dat hij geen pdf kan lezen. Zet hem in Printers en scanners op de Mac: dan zet de Mac "
          "het om, en vindt de kavelo hem daar.";
    }
  }
  // Waits until the language is final, because an IPP printer may only have got "pdf" a few lines
  // up.
  if (p.Soort.empty()) p.Soort = soortVanTaal(p.Taal);
  if (!p.Vervangt.empty()) p.Verbinding += ", niet via de wachtrij van de Mac";
  // Paper that brotherStand read from the printer is kept.
  if (p.Papier.empty()) {
    // A receipt roll is known by its width alone; its length is the roll's.
    const bool rol = p.Soort == "bon" && p.BreedteMM > 0 && p.HoogteMM == 0;
    if (rol)
      p.Papier = papierTekst(p.Soort, "", {}, p.BreedteMM, p.BreedteMM);
    else if (p.BreedteMM > 0 && p.HoogteMM > 0)
      p.Papier = papierTekst(p.Soort, "", {}, p.BreedteMM, p.HoogteMM);
    else
      p.Papier = papierOnbekend(p.Soort);
  }
  return p;
}

// deelIn makes such queues for port 631. A printer from rechtstreeks never qualifies, even when
// unusable, because it has no Wachtrij.
bool KanHerstellen(bool alleenProef, const Printer& p) {
  return p.Onbruikbaar && !p.Wachtrij.empty() && !p.Socket.empty() && !grens::Grens{alleenProef}.Adres(p.Socket);
}

// Only builds and returns a setting; storing it is up to the caller. The raw port is tried first
// and IPP second, and each way out without a working address is an error with advice for the user.
kern::Uitkomst<instelling::Rechtstreeks> Herstel(const kern::Context& ctx, bool alleenProef, const Printer& p) {
  if (!KanHerstellen(alleenProef, p))
    return kern::Mis(kern::Fout::Nieuw("deze printer hoeft de kavelo niet te herstellen"));
  const grens::Grens grens{alleenProef};
  const std::string host(grens::hostVan(p.Socket));
  const Herkenning h = herken(p.Naam + " " + p.Wachtrij + " " + p.Model);

  instelling::Rechtstreeks r;
  // Vervangt lets MetRechtstreeks take the queue out of the list, and the queue's own key is
  // carried over to the setting.
  r.Vervangt = p.Wachtrij;
  r.Sleutel = p.Sleutel;

  // Office printers and label writers without a known language skip the raw port and go straight
  // to IPP.
  if (!h.taal.empty()) {
    const std::string ruw = hostEnPoort(host, 9100);
    // Test mode is asked again because KanHerstellen checked the queue's own port and this is
    // another one.
    if (!grens.Adres(ruw) && bereikbaar(ctx, ruw, h.taal)) {
      r.Adres = "socket://" + ruw;
      r.Taal = h.taal;
      r.Soort = h.soort;
      return r;
    }
  }

  std::string adres;
  std::optional<ipp::Attributen> antwoord;
  // Tries the common IPP paths on the queue's own port, ending with the bare root. An HTTP or IPP
  // error shows that something answered there, so the next path is worth a try; after any other
  // error the loop stops.
  for (std::string_view pad : {"ipp/print", "ipp", ""}) {
    adres = "ipp://" + p.Socket + "/" + std::string(pad);
    auto a = printerVragen(ctx, adres);
    if (a) {
      antwoord = std::move(*a);
      break;
    }
    if (!a.error().Als<ipp::HTTPFout>() && !a.error().Als<ipp::Fout>()) break;  // no connection, time-out
  }
  if (!antwoord) {
    return kern::Mis(kern::Foutf(
        "de printer op {} antwoordt niet als netwerkprinter; kijk in Printers en scanners welk adres hij heeft, of "
        "zet hem daar opnieuw neer",
        host));
  }
  const std::vector<std::string> formaten = ipp::Teksten(*antwoord, "document-format-supported");
  if (std::ranges::find(formaten, "application/pdf") == formaten.end()) {
    return kern::Mis(
        kern::Foutf("de printer op {} antwoordt wel, maar leest geen pdf; zet hem in Printers en "
                    "scanners opnieuw neer, dan kiest de {} er zelf het goede stuurprogramma bij",
                    host, "Mac"));
  }
  // The loop stopped at the path that answered, so adres still holds that one.
  r.Adres = adres;
  r.Taal = "pdf";
  r.Soort = "a4";
  r.Model = modelNaam(ipp::Tekst(*antwoord, "printer-make-and-model"));
  return r;
}

// Fails as a whole when the queues can't be read. A caller that already has a list can use
// MetRechtstreeks, which can't fail.
kern::Uitkomst<std::vector<Printer>> Zoeker::Vind(const kern::Context& ctx) const {
  auto lijst = computer(ctx);
  if (!lijst) return kern::Mis(lijst.error());
  return MetRechtstreeks(ctx, std::move(*lijst));
}

// Queues that aren't replaced keep their order, and the direct printers follow in the order of the
// settings. A printer that replaces a queue no longer in the list is still added.
std::vector<Printer> Zoeker::MetRechtstreeks(const kern::Context& ctx, std::vector<Printer> lijst) const {
  std::vector<Printer> direct;
  for (const instelling::Rechtstreeks& r : Rechtstreeks) {
    Printer p = rechtstreeks(ctx, AlleenProef, r);
    if (!p.Vervangt.empty()) {
      auto q = std::ranges::find_if(lijst, [&](const Printer& x) { return x.Wachtrij == p.Vervangt; });
      if (q != lijst.end()) {
        // Looks at the setting's name and not at p.Naam, which rechtstreeks has already filled
        // with "Printer op ..." by now. Name and default mark must be read before the erase, which
        // makes q invalid.
        if (r.Naam.empty()) p.Naam = q->Naam;
        p.Standaard = q->Standaard;
        lijst.erase(q);
      }
    }
    direct.push_back(std::move(p));
  }
  lijst.insert(lijst.end(), std::make_move_iterator(direct.begin()), std::make_move_iterator(direct.end()));
  return lijst;
}

}  // namespace kavelo::printers
