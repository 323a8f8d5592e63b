/*
 * Carries out one HTTP request with libcurl and returns status, body and error in one Antwoord.
 * Doe borrows a handle from a small pool, sets it up from scratch, runs it under the caller's
 * context and gives it back. While the body arrives, schrijf collects it up to a limit that
 * depends on the status. All handles share DNS answers and TLS sessions through deling_.
 */
#include "motor/http.h"

#include <algorithm>

#include <fmt/format.h>

#include "overdracht/overdracht.h"

namespace kavelo::motor::detail {
namespace {

// Idle handles kept for reuse; more are closed.
constexpr std::size_t kMaxVrij = 8;

// Collects the body up to the limit that the status sets.
struct Ontvanger {
  CURL* easy = nullptr;
  const Grens* grens = nullptr;
  // Set once the limit is known. It cannot be asked for earlier, since the status arrives just
  // before the body.
  bool bepaald = false;
  std::size_t limiet = 0;
  std::string lichaam;
  bool teGroot = false;
};

std::size_t schrijf(char* data, std::size_t grootte, std::size_t aantal, void* doel) {
  auto* o = static_cast<Ontvanger*>(doel);
  std::size_t n = grootte * aantal;
  if (!o->bepaald) {
    long status = 0;
    curl_easy_getinfo(o->easy, CURLINFO_RESPONSE_CODE, &status);
    o->limiet = (*o->grens)(static_cast<int>(status));
    o->bepaald = true;
  }
  // Never wraps around, because the body is not allowed to grow past limiet.
  std::size_t ruimte = o->limiet - o->lichaam.size();
  if (n > ruimte) {
    // Keep what fits and stop the transfer: the rest is never read.
    o->lichaam.append(data, ruimte);
    // Tells this stop apart from a real write error: returning 0 for n > 0 makes curl end with
    // CURLE_WRITE_ERROR.
    o->teGroot = true;
    return 0;
  }
  o->lichaam.append(data, n);
  return n;
}

std::string methodeTekst(const std::string& m) {
  // "Get", "Post": the way errors of the transport name the request.
  std::string uit = m;
  // Skips the first letter, so "DELETE" becomes "Delete". An empty method would otherwise step
  // past the end.
  std::transform(uit.begin() + (uit.empty() ? 0 : 1), uit.end(), uit.begin() + (uit.empty() ? 0 : 1),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return uit;
}

}  // namespace

// DNS answers and TLS sessions shared between the handles.
struct Verbinder::Deling : overdracht::Deling {
  Deling() : overdracht::Deling(overdracht::Delen::DnsEnTls) {}
};

struct Verbinder::Handvat : overdracht::Handvat {};

Verbinder::Verbinder(std::string caBestand) : caBestand_(std::move(caBestand)) {
  deling_ = std::make_unique<Deling>();
}

Verbinder::~Verbinder() {
  kern::OpSlot vast(mu_);
  // The handles go first, as they still use the share in deling_.
  vrij_.clear();
}

// A handle runs one transfer at a time, so calls at the same moment each get their own.
std::unique_ptr<Verbinder::Handvat> Verbinder::neem() const {
  {
    kern::OpSlot vast(mu_);
    if (!vrij_.empty()) {
      auto h = std::move(vrij_.back());
      vrij_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handvat>();
}

void Verbinder::geefTerug(std::unique_ptr<Handvat> h) const {
  kern::OpSlot vast(mu_);
  if (vrij_.size() < kMaxVrij) vrij_.push_back(std::move(h));
}

Antwoord Verbinder::Doe(const kern::Context& ctx, const Verzoek& v, const Grens& grens) const {
  Antwoord a;
  auto mislukt = [&](const kern::Fout& oorzaak) {
    return kern::Fout::Omhul(fmt::format("{} \"{}\": {}", methodeTekst(v.methode), v.url, oorzaak.Tekst()), oorzaak);
  };
  // A context that is already done costs no handle and sends nothing.
  if (ctx.Klaar()) {
    a.fout = mislukt(ctx.Oorzaak());
    return a;
  }

  std::unique_ptr<Handvat> h = neem();
  if (!h->Goed()) {
    a.fout = mislukt(kern::Fout::Nieuw("curl kan geen verbinding maken"));
    return a;
  }
  CURL* e = h->Easy();
  curl_easy_reset(e);  // keeps the open connections, the DNS and TLS caches

  overdracht::Foutbuffer foutTekst{};
  Ontvanger ontvanger{.easy = e, .grens = &grens};
  overdracht::Koppen koppen;
  for (const std::string& k : v.koppen) koppen.Voeg(k);
  // A name without a value tells curl to leave that header out.
  koppen.Voeg("Expect:");

  curl_easy_setopt(e, CURLOPT_URL, v.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, deling_->Share());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, foutTekst.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, koppen.Lijst());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &schrijf);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ontvanger);
  if (!caBestand_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caBestand_.c_str());
  if (v.methode == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    if (v.methode != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, v.methode.c_str());
    // A POST without a body still sets an empty one, or curl would send a GET. PUT with a body
    // uses the same path under its own method name.
    if (v.lichaam || v.methode == "POST") {
      const std::string& l = v.lichaam ? *v.lichaam : std::string();
      // The size must come first: COPYPOSTFIELDS copies that many bytes, zero bytes included.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(l.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, l.c_str());
    }
  }
  const std::optional<kern::Duur> rest = overdracht::ZetTijdslimiet(e, ctx);
  const kern::Uitkomst<overdracht::Afloop> afloop = h->Draai(ctx);
  if (!afloop) {
    a.fout = mislukt(afloop.error());
    return a;
  }

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  a.status = static_cast<int>(status);
  curl_header* kop = nullptr;
  if (curl_easy_header(e, "Retry-After", 0, CURLH_HEADER, -1, &kop) == CURLHE_OK && kop) a.retryAfter = kop->value;
  a.lichaam = std::move(ontvanger.lichaam);
  a.teGroot = ontvanger.teGroot;

  if (afloop->afgebroken) {
    a.fout = mislukt(ctx.Oorzaak());
  } else if (afloop->code == CURLE_WRITE_ERROR && a.teGroot) {
    // We stopped reading ourselves at the limit.
  } else if (afloop->code == CURLE_OPERATION_TIMEDOUT && rest) {
    a.fout = mislukt(kern::FoutVerlopen());
  } else if (afloop->code != CURLE_OK) {
    a.fout = mislukt(kern::Fout::Nieuw(overdracht::FoutTekst(afloop->code, foutTekst)));
  }
  // The handle goes back to the pool: nothing may point into this frame.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  geefTerug(std::move(h));
  return a;
}

}  // namespace kavelo::motor::detail
