#include "motor/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

namespace kavelo::motor::detail {
namespace {

// libcurl's global set-up, done once for the whole program before the
// first handle is made.
void curlOpgezet() {
  static std::once_flag eenmaal;
  std::call_once(eenmaal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle handles kept for reuse; more are closed.
constexpr std::size_t kMaxVrij = 8;

struct Lijst {
  curl_slist* l = nullptr;
  ~Lijst() { curl_slist_free_all(l); }
  void voeg(const std::string& s) { l = curl_slist_append(l, s.c_str()); }
};

// Collects the body up to the limit that the status sets.
struct Ontvanger {
  CURL* easy = nullptr;
  const Grens* grens = nullptr;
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
  std::size_t ruimte = o->limiet - o->lichaam.size();
  if (n > ruimte) {
    // Keep what fits and stop the transfer: the rest is never read.
    o->lichaam.append(data, ruimte);
    o->teGroot = true;
    return 0;
  }
  o->lichaam.append(data, n);
  return n;
}

std::string methodeTekst(const std::string& m) {
  // "Get", "Post": the way errors of the transport name the request.
  std::string uit = m;
  std::transform(uit.begin() + (uit.empty() ? 0 : 1), uit.end(), uit.begin() + (uit.empty() ? 0 : 1),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return uit;
}

}  // namespace

// DNS answers and TLS sessions shared between the handles; curl calls the
// lock functions from whichever thread runs a transfer.
struct Verbinder::Deling {
  CURLSH* sh = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> sloten;

  Deling() {
    sh = curl_share_init();
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Deling::sluit);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Deling::open);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Deling() { curl_share_cleanup(sh); }

  static void sluit(CURL*, curl_lock_data d, curl_lock_access, void* p) {
    static_cast<Deling*>(p)->sloten[static_cast<std::size_t>(d)].lock();
  }
  static void open(CURL*, curl_lock_data d, void* p) {
    static_cast<Deling*>(p)->sloten[static_cast<std::size_t>(d)].unlock();
  }
};

// One transfer handle with its own multi handle: the multi handle holds
// the open connection between requests and lets another thread wake the
// transfer when the context ends.
struct Verbinder::Handvat {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handvat() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Handvat() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
  Handvat(const Handvat&) = delete;
  Handvat& operator=(const Handvat&) = delete;
};

Verbinder::Verbinder(std::string caBestand) : caBestand_(std::move(caBestand)) {
  curlOpgezet();
  deling_ = std::make_unique<Deling>();
}

Verbinder::~Verbinder() {
  kern::OpSlot vast(mu_);
  vrij_.clear();
}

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
  if (ctx.Klaar()) {
    a.fout = mislukt(ctx.Oorzaak());
    return a;
  }

  std::unique_ptr<Handvat> h = neem();
  if (!h->easy || !h->multi) {
    a.fout = mislukt(kern::Fout::Nieuw("curl kan geen verbinding maken"));
    return a;
  }
  CURL* e = h->easy;
  curl_easy_reset(e);  // keeps the open connections, the DNS and TLS caches

  std::array<char, CURL_ERROR_SIZE> foutTekst{};
  Ontvanger ontvanger{.easy = e, .grens = &grens};
  Lijst koppen;
  for (const std::string& k : v.koppen) koppen.voeg(k);
  koppen.voeg("Expect:");

  curl_easy_setopt(e, CURLOPT_URL, v.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, deling_->sh);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, foutTekst.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, koppen.l);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &schrijf);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ontvanger);
  if (!caBestand_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caBestand_.c_str());
  if (v.methode == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    if (v.methode != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, v.methode.c_str());
    if (v.lichaam || v.methode == "POST") {
      const std::string& l = v.lichaam ? *v.lichaam : std::string();
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(l.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, l.c_str());
    }
  }
  std::optional<kern::Duur> rest = ctx.Resterend();
  if (rest) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*rest).count();
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<decltype(ms)>(ms, 1)));
  }

  CURLcode uitkomst = CURLE_OK;
  bool afgebroken = false;
  if (curl_multi_add_handle(h->multi, e) != CURLM_OK) {
    a.fout = mislukt(kern::Fout::Nieuw("curl kan de aanvraag niet beginnen"));
    return a;
  }
  {
    // Ending the context wakes the poll below from any thread.
    CURLM* m = h->multi;
    kern::Haak haak = ctx.BijEinde([m] { curl_multi_wakeup(m); });
    int lopend = 1;
    for (;;) {
      CURLMcode mc = curl_multi_perform(h->multi, &lopend);
      if (mc != CURLM_OK) {
        uitkomst = CURLE_FAILED_INIT;
        break;
      }
      if (lopend == 0) {
        int over = 0;
        while (CURLMsg* msg = curl_multi_info_read(h->multi, &over)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) uitkomst = msg->data.result;
        }
        break;
      }
      if (ctx.Klaar()) {
        afgebroken = true;
        break;
      }
      // The wake-up ends the wait at once; the time-out is only a fallback.
      curl_multi_poll(h->multi, nullptr, 0, 5000, nullptr);
    }
  }

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  a.status = static_cast<int>(status);
  curl_header* kop = nullptr;
  if (curl_easy_header(e, "Retry-After", 0, CURLH_HEADER, -1, &kop) == CURLHE_OK && kop) a.retryAfter = kop->value;
  a.lichaam = std::move(ontvanger.lichaam);
  a.teGroot = ontvanger.teGroot;
  // An aborted transfer leaves its connection closed; the handle is fine.
  curl_multi_remove_handle(h->multi, e);

  if (afgebroken) {
    a.fout = mislukt(ctx.Oorzaak());
  } else if (uitkomst == CURLE_WRITE_ERROR && a.teGroot) {
    // We stopped reading ourselves at the limit.
  } else if (uitkomst == CURLE_OPERATION_TIMEDOUT && rest) {
    a.fout = mislukt(kern::FoutVerlopen());
  } else if (uitkomst != CURLE_OK) {
    std::string tekst = foutTekst[0] != '\0' ? std::string(foutTekst.data()) : curl_easy_strerror(uitkomst);
    a.fout = mislukt(kern::Fout::Nieuw(std::move(tekst)));
  }
  // The handle goes back to the pool: nothing may point into this frame.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  geefTerug(std::move(h));
  return a;
}

}  // namespace kavelo::motor::detail
