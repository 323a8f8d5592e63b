// Printing all of today's failed jobs again, each once, by the same road as
// printing one job again.
#include <algorithm>
#include <set>

#include "dienst/dienst.h"
#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"
#include "kern/json.h"

namespace kavelo::dienst {
namespace {

// The notes of today's jobs offered again, in the data folder:
// {"datum": "2027-01-03", "sleutels": [job key, ...]}.
constexpr std::string_view kGevraagd = "opnieuw-gevraagd.json";
// A day's failed jobs of a busy warehouse are some thousands of keys of
// some 60 bytes; a larger file is no file of ours.
constexpr std::size_t kGrootsteGevraagd = std::size_t{16} << 20;

}  // namespace

void Dienst::leesGevraagd() {
  const std::string pad = m_.Bestand(kGevraagd);
  auto bytes = kern::LeesGewoonBestand(pad, kGrootsteGevraagd);
  if (!bytes) {
    if (!bytes.error().Is(kern::FoutBestaatNiet())) {
      log_.Waarschuw("wat opnieuw gevraagd was, is niet te lezen", {{"fout", bytes.error()}});
    }
    return;
  }
  std::string datum;
  std::vector<std::string> sleutels;
  auto j = kern::LeesJson(*bytes);
  kern::Fout f = j ? kern::Fout() : j.error();
  if (!f)
    f = j->is_object() ? kern::VeldLezer(*j).Veld("datum", datum).Veld("sleutels", sleutels).Fout()
                       : kern::Fout::Nieuw("een object verwacht");
  if (f) {
    log_.Waarschuw("wat opnieuw gevraagd was, is niet te lezen", {{"fout", kern::Fout::Wikkel(pad, f)}});
    return;
  }
  // Only today's count: the window and the tray show today's jobs.
  if (datum != nu().Lokaal().Datum()) return;
  kern::OpSlot vast(mu_);
  for (std::string& s : sleutels) opnieuwGevraagd_.emplace(std::move(s), datum);
}

void Dienst::bewaarGevraagd() {
  // One write at a time, each of the notes as they are when it begins: the
  // last write holds every note.
  kern::OpSlot volgorde(gevraagdMu_);
  const std::string vandaag = nu().Lokaal().Datum();
  kern::Json sleutels = kern::Json::array();
  {
    kern::OpSlot vast(mu_);
    for (const auto& [sleutel, dag] : opnieuwGevraagd_) {
      if (dag == vandaag) sleutels.push_back(sleutel);
    }
  }
  kern::Json j = kern::Json::object();
  j["datum"] = vandaag;
  j["sleutels"] = std::move(sleutels);
  if (kern::Fout f = instelling::SchrijfVeilig(m_.Bestand(kGevraagd), kern::SchrijfJson(j) + "\n", 0600)) {
    log_.Waarschuw("bewaren wat opnieuw gevraagd is lukt niet", {{"fout", f}});
  }
}

bool Dienst::noteerGevraagd(const std::string& sleutel) {
  const std::string vandaag = nu().Lokaal().Datum();
  kern::OpSlot vast(mu_);
  std::erase_if(opnieuwGevraagd_, [&](const auto& paar) { return paar.second != vandaag; });
  return opnieuwGevraagd_.emplace(sleutel, vandaag).second;
}

void Dienst::vergeetGevraagd(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  opnieuwGevraagd_.erase(sleutel);
}

bool Dienst::neemOnderweg(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  return onderweg_.insert(sleutel).second;
}

void Dienst::laatOnderweg(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  onderweg_.erase(sleutel);
}

kern::Uitkomst<int> Dienst::OpnieuwMislukt() {
  // The snapshot says which of today's jobs may be printed again (their shop
  // runs, their printer is here); oldest first, so that the new jobs come in
  // the order the first ones came.
  std::vector<std::string> mislukt;
  for (const OpdrachtRegel& o : Toestand().Opdrachten) {
    if (o.Stand == "fout" && o.Opnieuw && !o.OpnieuwGevraagd) mislukt.push_back(o.Sleutel);
  }
  std::ranges::reverse(mislukt);

  int gevraagd = 0;
  kern::Fout eersteFout;
  std::set<std::string> onbereikbaar;  // pairings whose shop refused or did not answer
  for (const std::string& sleutel : mislukt) {
    // Read again: meanwhile the job may have been offered again (from
    // another window) or have been replaced.
    const std::optional<wachtrij::Klus> k = journaal_->Klus(sleutel);
    if (!k || !k->Klaar() || k->Stand != "fout") continue;
    // A shop that failed one job would most likely fail the rest the same
    // way, each after its own time limit.
    if (onbereikbaar.contains(k->Koppeling)) continue;
    // On its way from another request (its own "Opnieuw"): that one offers it.
    if (!neemOnderweg(sleutel)) continue;
    if (!noteerGevraagd(sleutel)) {
      laatOnderweg(sleutel);
      continue;
    }
    kern::Fout f = opnieuw(*k);
    laatOnderweg(sleutel);
    if (f) {
      vergeetGevraagd(sleutel);
      bewaarGevraagd();
      onbereikbaar.insert(k->Koppeling);
      if (!eersteFout) eersteFout = f;
      continue;
    }
    ++gevraagd;
  }
  log_.Info("mislukte opdrachten opnieuw gevraagd", {{"aantal", gevraagd}});
  veranderd();
  if (eersteFout) return kern::Mis(eersteFout);
  return gevraagd;
}

}  // namespace kavelo::dienst
