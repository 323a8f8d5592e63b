/*
 * Performs a GET on a reused curl handle and turns the outcome into a status line or an error. Get
 * sends one request per loop round; during it curl calls kop for header lines and lichaam for
 * pieces of body, and both write to that round's Ontvangst. Get then reads it beside curl's result
 * code to tell a deliberate stop from a failed transfer. An accepted redirect starts another round
 * under the same context and time limit; anything else ends the loop.
 */
#include "bijwerken/haler.h"

#include "bijwerken/bijwerken.h"
#include "overdracht/overdracht.h"
#include "versie/versie.h"

namespace kavelo::bijwerken::detail {
namespace {

bool isDoorsturen(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string standaardTekst(int code) {
  // Used when the server sent no reason phrase. If RedenVan has nothing for 799, the text becomes
  // "status code 799".
  const std::string_view reden = overdracht::RedenVan(code);
  return reden.empty() ? "status code " + std::to_string(code) : std::string(reden);
}

// One request's answer as it arrives.
struct Ontvangst {
  CURL* easy = nullptr;
  const Neem* neem = nullptr;
  std::string regel;  // reason phrase of the last status line
  bool zelfGestopt = false;
};

std::size_t kop(char* data, std::size_t grootte, std::size_t aantal, void* doel) {
  auto* o = static_cast<Ontvangst*>(doel);
  const std::size_t n = grootte * aantal;
  std::string_view lijn(data, n);
  if (lijn.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found\r\n": the reason after the code.
    o->regel.clear();
    auto spatie = lijn.find(' ');
    if (spatie != std::string_view::npos) {
      auto rest = lijn.substr(spatie + 1);
      auto tweede = rest.find(' ');
      if (tweede != std::string_view::npos) {
        // "HTTP/2 200 \r\n" has no reason: only the line end is left here, it is cut to nothing,
        // and Get falls back on standaardTekst.
        auto reden = rest.substr(tweede + 1);
        while (!reden.empty() && (reden.back() == '\r' || reden.back() == '\n')) reden.remove_suffix(1);
        o->regel = std::string(reden.substr(0, 200));
      }
    }
  }
  return n;
}

std::size_t lichaam(char* data, std::size_t grootte, std::size_t aantal, void* doel) {
  auto* o = static_cast<Ontvangst*>(doel);
  long code = 0;
  curl_easy_getinfo(o->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200 || !(*o->neem)(std::string_view(data, grootte * aantal))) {
    // Returning 0 makes curl end with CURLE_WRITE_ERROR; this flag tells Get that the stop was
    // intended.
    o->zelfGestopt = true;
    return 0;
  }
  return grootte * aantal;
}

}  // namespace

std::string Gebruiker() {
  return "Morvan-Kavelo/" + std::string(versie::kVersie) + " (" + std::string(versie::kSysteem) + "; " +
         std::string(versie::kProcessor) + ")";
}

struct Haler::Handvat : overdracht::Handvat {};

Haler::Haler(bool lokaal, std::string caBestand, kern::Duur limiet)
    : lokaal_(lokaal), caBestand_(std::move(caBestand)), limiet_(limiet) {
  h_ = std::make_unique<Handvat>();
}

// Defined here because unique_ptr can only delete Handvat where the type is complete.
Haler::~Haler() = default;

// Only redirect targets pass through Mag here, so the caller checks begin itself, as Kijk does
// with its base. mislukt holds url by reference and so names the address of the current round, not
// the first one.
kern::Uitkomst<Status> Haler::Get(const kern::Context& ouder, const std::string& begin, const Neem& neem) {
  auto [ctx, stop] = kern::MetLimiet(ouder, limiet_);
  std::string url = begin;
  auto mislukt = [&](const kern::Fout& oorzaak) {
    return kern::Mis(kern::Fout::Omhul("Get \"" + url + "\": " + oorzaak.Tekst(), oorzaak));
  };
  if (!h_->Goed()) return mislukt(kern::Fout::Nieuw("curl kan geen verbinding maken"));
  const std::string gebruiker = "User-Agent: " + Gebruiker();

  for (int verzoeken = 1;; ++verzoeken) {
    if (ctx.Klaar()) return mislukt(ctx.Oorzaak());
    CURL* e = h_->Easy();
    curl_easy_reset(e);  // keeps the open connection for the next request
    overdracht::Foutbuffer foutTekst{};
    Ontvangst o{.easy = e, .neem = &neem};
    overdracht::Koppen koppen;
    koppen.Voeg(gebruiker);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, koppen.Lijst());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, foutTekst.data());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &kop);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &o);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &lichaam);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &o);
    if (!caBestand_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caBestand_.c_str());
    overdracht::ZetTijdslimiet(e, ctx);
    const kern::Uitkomst<overdracht::Afloop> afloop = h_->Draai(ctx);
    if (!afloop) return mislukt(afloop.error());
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    std::string verder;
    // With following switched off, curl still works out the absolute target. The pointer belongs
    // to the handle, so the text is copied before the next reset.
    if (char* doel = nullptr; curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &doel) == CURLE_OK && doel) verder = doel;
    // koppen and foutTekst end with this round while the handle lives on.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);

    if (afloop->afgebroken) return mislukt(ctx.Oorzaak());
    const CURLcode uitkomst = afloop->code;
    if (uitkomst == CURLE_OPERATION_TIMEDOUT) return mislukt(kern::FoutVerlopen());
    if (uitkomst != CURLE_OK && !(uitkomst == CURLE_WRITE_ERROR && o.zelfGestopt)) {
      return mislukt(kern::Fout::Nieuw(overdracht::FoutTekst(uitkomst, foutTekst)));
    }
    const int status = static_cast<int>(code);
    if (isDoorsturen(status) && !verder.empty()) {
      // The fifth request may still bring a final answer, but not another redirect.
      if (verzoeken >= 5) return mislukt(kern::Fout::Nieuw("te vaak doorgestuurd"));
      if (kern::Fout f = Mag(verder, lokaal_)) return mislukt(f);
      url = verder;
      continue;
    }
    return Status{status, std::to_string(status) + " " + (o.regel.empty() ? standaardTekst(status) : o.regel)};
  }
}

}  // namespace kavelo::bijwerken::detail
