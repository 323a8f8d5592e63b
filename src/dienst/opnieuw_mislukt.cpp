// Printing all of today's failed jobs again, each once, by the same road as
// printing one job again.
#include <algorithm>
#include <set>

#include "dienst/dienst.h"

namespace kavelo::dienst {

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
