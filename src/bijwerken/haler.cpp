#include "bijwerken/haler.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "bijwerken/bijwerken.h"
#include "versie/versie.h"

namespace kavelo::bijwerken::detail {
namespace {

void curlOpgezet() {
  static std::once_flag eenmaal;
  std::call_once(eenmaal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isDoorsturen(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string standaardTekst(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "status code " + std::to_string(code);
  }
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

struct Haler::Handvat {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  ~Handvat() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

Haler::Haler(bool lokaal, std::string caBestand, kern::Duur limiet)
    : lokaal_(lokaal), caBestand_(std::move(caBestand)), limiet_(limiet) {
  curlOpgezet();
  h_ = std::make_unique<Handvat>();
}

Haler::~Haler() = default;

kern::Uitkomst<Status> Haler::Get(const kern::Context& ouder, const std::string& begin, const Neem& neem) {
  auto [ctx, stop] = kern::MetLimiet(ouder, limiet_);
  std::string url = begin;
  auto mislukt = [&](const kern::Fout& oorzaak) {
    return kern::Mis(kern::Fout::Omhul("Get \"" + url + "\": " + oorzaak.Tekst(), oorzaak));
  };
  if (!h_->easy || !h_->multi) return mislukt(kern::Fout::Nieuw("curl kan geen verbinding maken"));
  const std::string gebruiker = "User-Agent: " + Gebruiker();

  for (int verzoeken = 1;; ++verzoeken) {
    if (ctx.Klaar()) return mislukt(ctx.Oorzaak());
    CURL* e = h_->easy;
    curl_easy_reset(e);  // keeps the open connection for the next request
    std::array<char, CURL_ERROR_SIZE> foutTekst{};
    Ontvangst o{.easy = e, .neem = &neem};
    curl_slist* koppen = curl_slist_append(nullptr, gebruiker.c_str());
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, koppen);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, foutTekst.data());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &kop);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &o);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &lichaam);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &o);
    if (!caBestand_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caBestand_.c_str());
    if (auto rest = ctx.Resterend()) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*rest).count();
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<decltype(ms)>(ms, 1)));
    }

    CURLcode uitkomst = CURLE_OK;
    bool afgebroken = false;
    if (curl_multi_add_handle(h_->multi, e) != CURLM_OK) {
      curl_slist_free_all(koppen);
      return mislukt(kern::Fout::Nieuw("curl kan de aanvraag niet beginnen"));
    }
    {
      CURLM* m = h_->multi;
      kern::Haak haak = ctx.BijEinde([m] { curl_multi_wakeup(m); });
      for (;;) {
        int lopend = 0;
        if (curl_multi_perform(h_->multi, &lopend) != CURLM_OK) {
          uitkomst = CURLE_FAILED_INIT;
          break;
        }
        if (lopend == 0) {
          int over = 0;
          while (CURLMsg* msg = curl_multi_info_read(h_->multi, &over)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) uitkomst = msg->data.result;
          }
          break;
        }
        if (ctx.Klaar()) {
          afgebroken = true;
          break;
        }
        curl_multi_poll(h_->multi, nullptr, 0, 5000, nullptr);
      }
    }
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    std::string verder;
    if (char* doel = nullptr; curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &doel) == CURLE_OK && doel) verder = doel;
    curl_multi_remove_handle(h_->multi, e);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(koppen);

    if (afgebroken) return mislukt(ctx.Oorzaak());
    if (uitkomst == CURLE_OPERATION_TIMEDOUT) return mislukt(kern::FoutVerlopen());
    if (uitkomst != CURLE_OK && !(uitkomst == CURLE_WRITE_ERROR && o.zelfGestopt)) {
      std::string tekst = foutTekst[0] != '\0' ? std::string(foutTekst.data()) : curl_easy_strerror(uitkomst);
      return mislukt(kern::Fout::Nieuw(std::move(tekst)));
    }
    const int status = static_cast<int>(code);
    if (isDoorsturen(status) && !verder.empty()) {
      if (verzoeken >= 5) return mislukt(kern::Fout::Nieuw("te vaak doorgestuurd"));
      if (kern::Fout f = Mag(verder, lokaal_)) return mislukt(f);
      url = verder;
      continue;
    }
    return Status{status, std::to_string(status) + " " + (o.regel.empty() ? standaardTekst(status) : o.regel)};
  }
}

}  // namespace kavelo::bijwerken::detail
