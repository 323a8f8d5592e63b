// Package overdracht: HTTP transfers on libcurl that a context can end.
//
// The shop client, the IPP client and the updater each prepare their own
// requests; what they share lives here: libcurl's one-time set-up, owned
// header lists, a DNS (and TLS session) cache shared between handles, a
// reusable transfer handle whose transfer ends as soon as its context does,
// the time limit that a context sets, and the standard reason phrases of
// HTTP statuses.
//
//   overdracht::Handvat h;
//   curl_easy_setopt(h.Easy(), CURLOPT_URL, ...);
//   overdracht::ZetTijdslimiet(h.Easy(), ctx);
//   auto afloop = h.Draai(ctx);   // error only when it could not begin
//
// Handles are used by one thread at a time; a Deling may be shared by
// handles on any thread.
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/tijd.h"

namespace kavelo::overdracht {

// libcurl's global set-up, done once for the whole program; every
// constructor below calls it, so callers need not.
void ZetCurlOp();

// An owned list of header lines.
class Koppen {
 public:
  Koppen() = default;
  ~Koppen();
  Koppen(const Koppen&) = delete;
  Koppen& operator=(const Koppen&) = delete;

  void Voeg(const std::string& regel);
  curl_slist* Lijst() const { return lijst_; }

 private:
  curl_slist* lijst_ = nullptr;
};

// What a Deling shares besides DNS answers.
enum class Delen { AlleenDns, DnsEnTls };

// DNS answers, and TLS sessions when asked, shared between handles.
class Deling {
 public:
  explicit Deling(Delen wat = Delen::AlleenDns);
  ~Deling();
  Deling(const Deling&) = delete;
  Deling& operator=(const Deling&) = delete;

  CURLSH* Share() const { return share_; }

 private:
  static void sluit(CURL*, curl_lock_data d, curl_lock_access, void* zelf);
  static void open(CURL*, curl_lock_data d, void* zelf);

  CURLSH* share_ = nullptr;
  // libcurl takes and releases these from its callbacks, in separate calls,
  // so no scoped lock can stand for them.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> sloten_;
};

// How a transfer ended.
struct Afloop {
  CURLcode code = CURLE_OK;
  bool afgebroken = false;  // the context ended first; code means nothing then
};

// One easy handle with a multi handle of its own. The multi handle keeps the
// open connection between transfers and lets the context's end wake a
// running transfer from another thread.
class Handvat {
 public:
  // maxVerbindingen > 0 bounds the connections the handle keeps open.
  explicit Handvat(long maxVerbindingen = 0);
  ~Handvat();
  Handvat(const Handvat&) = delete;
  Handvat& operator=(const Handvat&) = delete;

  // Both libcurl handles were made.
  bool Goed() const { return multi_ != nullptr && easy_ != nullptr; }
  CURL* Easy() const { return easy_; }

  // Runs the transfer prepared on Easy() until it ends or ctx ends. The
  // easy handle's information (status, times, headers) stays readable
  // afterwards. A ctx that has already ended sends nothing (afgebroken).
  // An error only when the transfer could not begin.
  kern::Uitkomst<Afloop> Draai(const kern::Context& ctx);

 private:
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
};

// Sets the transfer's time limit to what is left of ctx's deadline (at
// least 1 ms) and returns what was left; nothing when ctx has no deadline.
std::optional<kern::Duur> ZetTijdslimiet(CURL* easy, const kern::Context& ctx);

// The error buffer that CURLOPT_ERRORBUFFER points at.
using Foutbuffer = std::array<char, CURL_ERROR_SIZE>;

// libcurl's own words for a failed transfer: the detailed text of the
// buffer when it has one, else the code's general text.
std::string FoutTekst(CURLcode code, const Foutbuffer& buffer);

// The standard English reason phrase of an HTTP status ("Not Found");
// empty for an unknown status.
std::string_view RedenVan(int status);

}  // namespace kavelo::overdracht
