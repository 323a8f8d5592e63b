// Handing a prepared document over: to this computer's print system with
// lp, to an IPP printer with Print-Job, or over raw TCP to a printer's port.
#include <pwd.h>
#include <unistd.h>

#include <re2/re2.h>

#include <charconv>
#include <vector>

#include "ipp/ipp.h"
#include "kern/aanhalen.h"
#include "kern/proces.h"
#include "printen/intern/sturen.h"
#include "printen/intern/tcp.h"
#include "printen/intern/uitleg.h"
#include "printen/printen.h"
#include "zebra/zebra.h"

namespace kavelo::printen {

namespace {

const std::string kNietBereikbaar = "Niet bereikbaar";
constexpr std::uint16_t kBezig = 0x0507;  // server-error-busy

std::string_view bijgesneden(std::string_view s) {
  constexpr std::string_view kWit = " \t\n\v\f\r";
  const std::size_t b = s.find_first_not_of(kWit);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWit) - b + 1);
}

std::string mime(std::string_view formaat) {
  return formaat == "png" ? "image/png" : "application/pdf";
}

}  // namespace

std::shared_ptr<kern::Slot> Stuurder::slot(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  auto& s = sloten_[sleutel];
  if (!s) s = std::make_shared<kern::Slot>();
  return s;
}

std::shared_ptr<kern::Slot> Stuurder::poortSlot(const std::string& socket) {
  kern::OpSlot vast(mu_);
  auto& s = poortSloten_[socket];
  if (!s) s = std::make_shared<kern::Slot>();
  return s;
}

std::string Stuurder::cups() const {
  return ipp::PrintsysteemAdres(CUPS);
}

std::string gebruiker() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* gevonden = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &gevonden) == 0 && gevonden && gevonden->pw_name &&
      gevonden->pw_name[0] != '\0') {
    return gevonden->pw_name;
  }
  return "kavelo";
}

kern::Uitkomst<Verzonden> Stuurder::Stuur(const kern::Context& ctx, const printers::Printer& printer,
                                          const Route& route, const Document& document) {
  const int aantal = std::max(1, document.Aantal);
  const std::shared_ptr<kern::Slot> s = slot(printer.Sleutel);
  kern::OpSlot vast(*s);

  Verzonden uit{.Route = route, .Wachtrij = printer.Wachtrij, .IPP = printer.IPP, .Soort = printer.Soort};
  if (ctx.Klaar()) return kern::Mis(NietAangekomen("Gestopt voor het versturen", ctx.Oorzaak()).Waarde());

  // A failure that did not arrive is tried again as it is; any other is
  // final and told to the user in a sentence of its own (detail::uitgelegd).
  const auto mis = [&](const kern::Fout& f) {
    return kern::Mis(f.Als<NietAangekomen>() ? f : detail::uitgelegd(f, document, printer));
  };
  if (route == "ipp") {
    if (kern::Fout f = grensIPP(printer.IPP)) return kern::Mis(f);
    if (printer.Formaten.empty()) {
      if (kern::Fout f = formaatIPP(ctx, printer, document)) return mis(f);
    }
    Document d = document;
    d.Aantal = aantal;
    auto job = stuurIPP(ctx, printer, d);
    if (!job) return mis(job.error());
    uit.Job = *job;
  } else if (route == "tcp") {
    if (kern::Fout f = Grens.Adres(printer.Socket)) return kern::Mis(f);
    // Only a printer that is asked its state holds its port: others have
    // no question there for a hand-over to meet.
    const bool vraagbaar = printer.Taal == "zpl" || printer.Taal == "brother";
    const std::shared_ptr<kern::Slot> poort = vraagbaar ? poortSlot(printer.Socket) : nullptr;
    std::optional<kern::OpSlot> poortVast;
    if (poort) poortVast.emplace(*poort);
    std::string terug;
    kern::Fout f = stuurTCP(ctx, printer.Socket, document, aantal, &terug);
    bool volgen = false;
    std::uint64_t nummer = 0;
    {
      kern::OpSlot m(mu_);
      Poort& p = poorten_[printer.Socket];
      nummer = ++p.overdrachten;  // also one that broke off: the printer may have read it
      volgen = p.antwoordde;
    }
    if (const detail::Afgebroken* a = f.Als<detail::Afgebroken>(); a && a->Heel) f = naVerbreken(ctx, printer, f);
    if (f) return mis(f);
    // A Zebra or Brother that told its state before the send tells when the
    // job is out; one that kept it to itself is done at the hand-over. A
    // Brother may have said so already on the job's own connection.
    if (volgen && printer.Taal == "brother" && brotherKlaarGemeld(terug)) volgen = false;
    if (volgen && vraagbaar) {
      uit.Socket = printer.Socket;
      uit.Taal = printer.Taal;
      uit.Overdracht = nummer;
    }
  } else if (route == "lp" || route == "lp-ruw") {
    if (kern::Fout f = Grens.Wachtrij(printer.Wachtrij)) return kern::Mis(f);
    Document d = document;
    d.Aantal = aantal;
    auto job = naarWachtrij(ctx, route == "lp-ruw", printer, d);
    if (!job) return kern::Mis(job.error());
    uit.Job = *job;
  } else {
    return kern::Mis(kern::Foutf("onbekende route {}", kern::Aanhalen(route)));
  }
  return uit;
}

kern::Uitkomst<std::int64_t> Stuurder::naarWachtrij(const kern::Context& ctx, bool ruw,
                                                    const printers::Printer& printer, const Document& document) {
  Document d = document;
  if (!ruw) {
    auto gepast = opHetLabel(ctx, printer, document);
    if (!gepast) return kern::Mis(NietAangekomen("Het document is niet te tekenen", gepast.error()).Waarde());
    d = std::move(*gepast);
  }
  return lp(printer.Wachtrij, ruw, d.Titel, d.Inhoud, d.Aantal);
}

kern::Uitkomst<std::int64_t> Stuurder::lp(const std::string& wachtrij, bool ruw, const std::string& titel,
                                          const std::string& inhoud, int aantal) const {
  kern::Aanroep a{.argv = {"lp", "-d", wachtrij, "-n", std::to_string(aantal), "-t", titel}};
  if (ruw) {
    a.argv.push_back("-o");
    a.argv.push_back("raw");
  }
  a.invoer = inhoud;
  // Its messages in the fixed English form that is read below; and the
  // same print system that the rest of the program asks.
  a.omgeving = {"LC_ALL=C", "LANG=C"};
  if (!CUPS.empty()) {
    if (std::string server = ipp::CupsServerVoor(CUPS); !server.empty()) a.omgeving.push_back("CUPS_SERVER=" + server);
  }
  // A started hand-over is finished: lp gets its own deadline, not the
  // caller's context, so a stopping queue never leaves a job half queued.
  auto [lpCtx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), Limieten.Lp);
  const kern::Afloop af = kern::Voer(lpCtx, a);
  if (af.fout) {
    const std::string tekst(bijgesneden(af.fout_tekst + " " + af.fout.Tekst()));
    kern::Fout f = kern::Fout::Omhul(fmt::format("de Mac nam de opdracht niet aan: {}", tekst), af.fout);
    if (lpCtx.Klaar()) return kern::Mis(f);
    return kern::Mis(NietAangekomen("De Mac neemt de opdracht nu niet aan", f).Waarde());
  }
  return lpNummer(af.uit, wachtrij);
}

std::int64_t lpNummer(std::string_view uitvoer, std::string_view wachtrij) {
  // RE2's \b is a boundary of ASCII word characters, as lp's ids are.
  const RE2 patroon(RE2::QuoteMeta(wachtrij) + R"(-(\d+)\b)");
  if (!patroon.ok()) return 0;
  std::string cijfers;
  if (!RE2::PartialMatch(uitvoer, patroon, &cijfers)) return 0;
  std::int64_t n = 0;
  const auto [p, ec] = std::from_chars(cijfers.data(), cijfers.data() + cijfers.size(), n);
  if (ec != std::errc() || p != cijfers.data() + cijfers.size()) return 0;
  return n;
}

kern::Fout Stuurder::formaatIPP(const kern::Context& ctx, const printers::Printer& printer,
                                const Document& document) const {
  ipp::Bericht v = ipp::Verzoek(ipp::kGetPrinterAttributes);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", printer.IPP));
  v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", {"document-format-supported"}));
  auto [c, stop] = kern::MetLimiet(ctx, Limieten.Vraag);
  auto a = ipp::Vraag(c, printer.IPP, v);
  // Off, or an error answer: what it reads is still not known, so it is no
  // reason to refuse the job, only to wait for the printer.
  if (!a) {
    if (ctx.Klaar()) return NietAangekomen("Gestopt voor het versturen", a.error()).Waarde();
    if (const ipp::Fout* f = a.error().Als<ipp::Fout>(); f && f->Status == kBezig) {
      return NietAangekomen("Printer is nog bezig", a.error()).Waarde();
    }
    return NietAangekomen(kNietBereikbaar, kern::Fout::Omhul(fmt::format("de printer op {} is niet bereikbaar: {}",
                                                                         printer.IPP, a.error().Tekst()),
                                                             a.error()))
        .Waarde();
  }
  for (const std::string& f : ipp::Teksten(a->Eerste(ipp::Tag::Printer), "document-format-supported")) {
    if (f == mime(document.Formaat)) return {};
  }
  return Weiger("Deze printer zegt dat hij geen {} kan lezen.", document.Formaat);
}

kern::Uitkomst<std::int64_t> Stuurder::stuurIPP(const kern::Context& ctx, const printers::Printer& printer,
                                                const Document& document) const {
  ipp::Bericht v = ipp::Verzoek(ipp::kPrintJob);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", printer.IPP));
  v.Voeg(ipp::Tag::Operatie, ipp::Naam("requesting-user-name", gebruiker()));
  v.Voeg(ipp::Tag::Operatie, ipp::Naam("job-name", document.Titel));
  v.Voeg(ipp::Tag::Operatie, ipp::Mime("document-format", mime(document.Formaat)));
  if (document.Aantal > 1) v.Voeg(ipp::Tag::Job, ipp::Geheel("copies", document.Aantal));
  // Unlike lp, the caller's end ends the Print-Job: a printer that took the
  // job and keeps silent would otherwise hold the program's stop for the
  // whole limit. What went out by then may print; the queue then closes the
  // job as possibly printed and never sends it again.
  auto [c, stop] = kern::MetLimiet(ctx, Limieten.PrintJob);
  auto antwoord = ipp::Vraag(c, printer.IPP, v, document.Inhoud);
  if (!antwoord) {
    // Only a request of which nothing went out may go again (NietVerbonden
    // says so); one that went out and got no answer may have printed.
    if (antwoord.error().Als<ipp::NietVerbonden>()) {
      if (ctx.Klaar()) return kern::Mis(NietAangekomen("Gestopt voor het versturen", antwoord.error()).Waarde());
      return kern::Mis(
          NietAangekomen(kNietBereikbaar, kern::Fout::Omhul(fmt::format("de printer op {} is niet bereikbaar: {}",
                                                                        printer.IPP, antwoord.error().Tekst()),
                                                            antwoord.error()))
              .Waarde());
    }
    // A printer busy with another job says so and takes this one later:
    // that is no reason to fail the job.
    if (const ipp::Fout* f = antwoord.error().Als<ipp::Fout>(); f && f->Status == kBezig) {
      return kern::Mis(NietAangekomen("Printer is nog bezig", antwoord.error()).Waarde());
    }
    return kern::Mis(antwoord.error());
  }
  return static_cast<std::int64_t>(ipp::Getal(antwoord->Eerste(ipp::Tag::Job), "job-id").value_or(0));
}

kern::Fout Stuurder::stuurTCP(const kern::Context& ctx, const std::string& socket, const Document& document, int aantal,
                              std::string* terug) const {
  auto [verbindCtx, stop] = kern::MetLimiet(ctx, Limieten.TcpVerbinden);
  auto a = detail::Aansluiting::Verbind(verbindCtx, socket);
  if (!a) {
    return NietAangekomen(kNietBereikbaar, kern::Fout::Omhul(fmt::format("de printer op {} is niet bereikbaar: {}",
                                                                         socket, a.error().Tekst()),
                                                             a.error()))
        .Waarde();
  }
  const auto afgebroken = [&](const kern::Fout& f, bool heel) {
    kern::Negeer(a->Sluit(), "the send already failed; that is the error reported");
    return kern::Fout::Van(detail::Afgebroken(fmt::format("versturen naar {} brak af: {}", socket, f.Tekst()), heel),
                           f);
  };
  // From here on the transfer has its own time and is finished whatever
  // the caller does: a label half sent would come out half.
  const kern::Tijdstip tot = kern::Klok::now() + Limieten.TcpVersturen;
  for (int i = 0; i < std::max(1, aantal); ++i) {
    if (kern::Fout f = a->Schrijf(document.Inhoud, tot)) return afgebroken(f, false);
  }
  // The end of the data, then whatever the printer still says: it has taken
  // everything when it closes or has been quiet for the drain time. A reset
  // from here on comes after the whole document was written: the printer
  // may have read it all and closed hard, or dropped data it had not read;
  // the socket cannot tell which (Stuur asks the printer, when it can).
  if (kern::Fout f = a->SluitSchrijven()) return afgebroken(f, true);
  if (kern::Fout f = a->Leeg(std::min(tot, kern::Klok::now() + Limieten.TcpLeegmaken), terug)) {
    return afgebroken(f, true);
  }
  return a->Sluit();
}

kern::Fout Stuurder::naVerbreken(const kern::Context& ctx, const printers::Printer& printer, const kern::Fout& fout) {
  std::string gezegd;  // what the printer said, for the log
  if (printer.Taal == "zpl") {
    auto z = zebra::Vraag(ctx, printer.Socket, Limieten.ZebraStatus);
    if (!z) {
      gezegd = z.error().Tekst();
    } else if (std::string reden = zebraReden(*z); !reden.empty()) {
      gezegd = reden;
    } else if (z->FormatenInBuffer > 0 || z->HalfFormaat) {
      gezegd = fmt::format("{} opdracht(en) in de buffer{}", z->FormatenInBuffer, z->HalfFormaat ? ", een half" : "");
    } else {
      // It holds nothing and nothing is wrong: it took the label and printed it.
      return {};
    }
  } else if (printer.Taal == "brother") {
    if (std::optional<brother::Stand> b = brotherStand(ctx, true, printer); !b) {
      gezegd = "geen status";
    } else if (std::string probleem = b->Probleem(); !probleem.empty()) {
      gezegd = probleem;
    } else {
      return {};
    }
  } else {
    return fout;  // a printer without a status question: nobody can tell
  }
  return kern::Fout::Omhul(fmt::format("{}; daarna zei de printer: {}", fout.Tekst(), gezegd), fout);
}

kern::Fout Stuurder::grensIPP(std::string_view adres) const {
  auto host = ipp::HostVan(adres);
  if (!host) return host.error();
  return Grens.Adres(*host);
}

}  // namespace kavelo::printen
