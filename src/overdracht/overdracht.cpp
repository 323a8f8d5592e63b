/*
 * Runs libcurl transfers that a context can cut short. A caller sets options on the easy handle,
 * may copy the context's remaining time into it, and then lets Draai drive it through a private
 * multi handle until libcurl has a result or the context ends. FoutTekst turns a failed result
 * into words. Handles and shares run the one-time global set-up before they create anything in
 * libcurl.
 */
#include "overdracht/overdracht.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kavelo::overdracht {

void ZetCurlOp() {
  static std::once_flag eenmaal;
  std::call_once(eenmaal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Koppen::~Koppen() { curl_slist_free_all(lijst_); }

void Koppen::Voeg(const std::string& regel) {
  // A failed append returns null and leaves the old list intact, so the head changes only on
  // success and the lines already added stay owned.
  if (curl_slist* l = curl_slist_append(lijst_, regel.c_str())) lijst_ = l;
}

Deling::Deling(Delen wat) {
  ZetCurlOp();
  share_ = curl_share_init();
  if (!share_) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Deling::sluit);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Deling::open);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (wat == Delen::DnsEnTls) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Deling::~Deling() { curl_share_cleanup(share_); }

void Deling::sluit(CURL*, curl_lock_data d, curl_lock_access, void* zelf) {
  static_cast<Deling*>(zelf)->sloten_[static_cast<std::size_t>(d)].lock();
}

void Deling::open(CURL*, curl_lock_data d, void* zelf) {
  static_cast<Deling*>(zelf)->sloten_[static_cast<std::size_t>(d)].unlock();
}

Handvat::Handvat(long maxVerbindingen) {
  ZetCurlOp();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (multi_ && maxVerbindingen > 0) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, maxVerbindingen);
}

Handvat::~Handvat() {
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
}

kern::Uitkomst<Afloop> Handvat::Draai(const kern::Context& ctx) {
  if (!Goed()) return kern::Mis(kern::Fout::Nieuw("curl kan de aanvraag niet beginnen"));
  Afloop afloop;
  // Over a connection kept open the first perform already sends the
  // request: a context that has ended sends nothing.
  if (ctx.Klaar()) {
    afloop.afgebroken = true;
    return afloop;
  }
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    return kern::Mis(kern::Fout::Nieuw("curl kan de aanvraag niet beginnen"));
  }
  {
    // Ending the context wakes the poll below from any thread.
    CURLM* m = multi_;
    kern::Haak haak = ctx.BijEinde([m] { curl_multi_wakeup(m); });
    for (;;) {
      int lopend = 0;
      if (curl_multi_perform(multi_, &lopend) != CURLM_OK) {
        // The transfer has already begun here, so the failure travels in the code and not as an
        // error.
        afloop.code = CURLE_FAILED_INIT;
        break;
      }
      // Tested before the context, so a transfer that finishes in the same round as the context
      // ends keeps its result. That result comes only from the message queue.
      if (lopend == 0) {
        int over = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &over)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) afloop.code = msg->data.result;
        }
        break;
      }
      // A wake-up that lands between this test and the poll is not lost: libcurl remembers it and
      // the next poll returns at once.
      if (ctx.Klaar()) {
        afloop.afgebroken = true;
        break;
      }
      // The wake-up ends the wait at once; the time-out is only a fallback.
      curl_multi_poll(multi_, nullptr, 0, 5000, nullptr);
    }
  }
  // An aborted transfer leaves its connection closed; the handle is fine.
  curl_multi_remove_handle(multi_, easy_);
  return afloop;
}

std::optional<kern::Duur> ZetTijdslimiet(CURL* easy, const kern::Context& ctx) {
  const std::optional<kern::Duur> rest = ctx.Resterend();
  if (rest) {
    // Rounded up and held to at least 1, because libcurl reads 0 as no limit: 0.4 ms left gives 1,
    // and so does a deadline already passed.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*rest).count();
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<decltype(ms)>(ms, 1)));
  }
  return rest;
}

std::string FoutTekst(CURLcode code, const Foutbuffer& buffer) {
  if (buffer[0] != '\0') return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
  return curl_easy_strerror(code);
}

}  // namespace kavelo::overdracht
