// Following a handed-over job: one look at what the print system or the
// printer says about it.
#include "ipp/ipp.h"
#include "printen/intern/sturen.h"
#include "printen/printen.h"
#include "printers/stand.h"

namespace kavelo::printen {

namespace {

// Shared by volgCUPS and volgIPP, which each pass the address they send it to as printer-uri. The
// job is named by that address plus job-id, and job-id goes out as 32 bits, so a larger number
// would not survive the cast.
ipp::Bericht jobVraag(const std::string& uri, std::int64_t job, std::vector<std::string> attributen) {
  ipp::Bericht v = ipp::Verzoek(ipp::kGetJobAttributes);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", uri));
  v.Voeg(ipp::Tag::Operatie, ipp::Geheel("job-id", static_cast<std::int32_t>(job)));
  v.Voeg(ipp::Tag::Operatie, ipp::Naam("requesting-user-name", gebruiker()));
  v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", std::move(attributen)));
  return v;
}

}  // namespace

// The order of the tests matters: a Zebra or Brother job sent over a socket has number 0 too, and
// must reach volgPrinter before the general test for 0 calls it printed.
kern::Uitkomst<Gevolgd> Stuurder::Volg(const kern::Context& ctx, const Verzonden& verzonden) {
  if (verzonden.Job == 0 && !verzonden.Socket.empty() && (verzonden.Taal == "zpl" || verzonden.Taal == "brother")) {
    return volgPrinter(ctx, verzonden);
  }
  // Without a number there is nothing to ask about: an "epl" job with Job 0 counts as printed at
  // once.
  if (verzonden.Job == 0) return Gevolgd{"geprint", ""};
  if (verzonden.Route == "ipp") return volgIPP(ctx, verzonden);
  if (verzonden.Route == "lp" || verzonden.Route == "lp-ruw") return volgCUPS(ctx, verzonden);
  return Gevolgd{"geprint", ""};
}

kern::Uitkomst<Gevolgd> Stuurder::volgCUPS(const kern::Context& ctx, const Verzonden& verzonden) const {
  std::string adres = cups();
  while (!adres.empty() && adres.back() == '/') adres.pop_back();
  // The loop above took off trailing slashes, so an address ending in "631/" gives
  // "631/printers/..." and not a double slash.
  const std::string uri = adres + "/printers/" + verzonden.Wachtrij;

  // One limit for both questions below: time spent on the job is no longer there for the queue.
  auto [c, stop] = kern::MetLimiet(ctx, Limieten.Vraag);
  auto a =
      ipp::Vraag(c, uri, jobVraag(uri, verzonden.Job, {"job-state", "job-state-reasons", "job-printer-state-message"}));
  if (!a) {
    // An unknown job is a final outcome for the caller; any other error is returned as a failed
    // look, which says nothing about the job.
    if (const ipp::Fout* f = a.error().Als<ipp::Fout>(); f && f->Status == ipp::kNietGevonden) {
      return Gevolgd{"fout",
                     "De Mac weet niet meer wat er met deze opdracht gebeurd is. Kijk of hij uit de printer kwam."};
    }
    return kern::Mis(a.error());
  }
  const ipp::Attributen& job = a->Eerste(ipp::Tag::Job);
  // A missing job-state becomes 0 and takes the default branch, as a job still under way.
  const std::int32_t staat = ipp::Getal(job, "job-state").value_or(0);
  switch (staat) {
    case 4:
      return Gevolgd{"wacht", "Staat vastgehouden op de Mac"};
    case 7:
      return Gevolgd{"fout", "Op de Mac geannuleerd."};
    case 8:
      // CUPS's own words on why, for the log.
      return Gevolgd{"fout", "De Mac kon de opdracht niet printen.", ipp::Tekst(job, "job-printer-state-message")};
    case 9:
      return Gevolgd{"geprint", ""};
    default:
      break;
  }

  // Pending or processing: the queue may hold it up.
  ipp::Bericht v = ipp::Verzoek(ipp::kGetPrinterAttributes);
  v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", uri));
  v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", {"printer-state", "printer-state-reasons"}));
  // A failed answer here is dropped: the job itself was found, so it is reported as "bezig", even
  // when staat is 6.
  auto p = ipp::Vraag(c, uri, v);
  if (p) {
    const ipp::Attributen& pa = p->Eerste(ipp::Tag::Printer);
    if (ipp::Getal(pa, "printer-state") == 5 || staat == 6) return Gevolgd{"wacht", "Gepauzeerd op de Mac"};
    if (std::string h = printers::Hapert(ipp::Teksten(pa, "printer-state-reasons"), verzonden.Soort); !h.empty()) {
      return Gevolgd{"wacht", h};
    }
  }
  return Gevolgd{"bezig", ""};
}

kern::Uitkomst<Gevolgd> Stuurder::volgIPP(const kern::Context& ctx, const Verzonden& verzonden) const {
  kern::Uitkomst<ipp::Bericht> a;
  {
    // The limit covers this question alone; kanIPP below gets ctx, not what is left of c.
    auto [c, stop] = kern::MetLimiet(ctx, Limieten.Vraag);
    a = ipp::Vraag(c, verzonden.IPP, jobVraag(verzonden.IPP, verzonden.Job, {"job-state", "job-state-reasons"}));
  }
  if (!a) return kern::Mis(a.error());
  const std::int32_t staat = ipp::Getal(a->Eerste(ipp::Tag::Job), "job-state").value_or(0);
  switch (staat) {
    case 4:
    case 6: {
      std::string t = kanIPP(ctx, verzonden.IPP, verzonden.Soort);
      return Gevolgd{"wacht", t.empty() ? "De printer houdt de opdracht vast" : t};
    }
    case 7:
      return Gevolgd{"fout", "Op de printer geannuleerd."};
    case 8:
      return Gevolgd{"fout", "De printer kon de opdracht niet printen."};
    case 9:
      return Gevolgd{"geprint", ""};
    default: {
      std::string t = kanIPP(ctx, verzonden.IPP, verzonden.Soort);
      // The printer answered the job question a moment ago, so being unreachable now does not
      // count as a reason to wait; in states 4 and 6 that text is passed on.
      if (t.empty() || t == "Niet bereikbaar") return Gevolgd{"bezig", ""};
      return Gevolgd{"wacht", t};
    }
  }
}

}  // namespace kavelo::printen
