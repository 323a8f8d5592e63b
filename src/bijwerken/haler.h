// The HTTP client of the update: GET on libcurl with the redirect rule of
// the downloads.
//
// curl follows nothing itself: each redirect is looked at here, followed
// only when fewer than five requests precede it and its target passes Mag,
// so a redirect can never lead to plain http or to another scheme. Only
// the body of a final 200 answer is read; any other answer is reported by
// its status line without reading its body. The time limit covers the
// whole exchange (redirects and body); ending the context aborts at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::bijwerken::detail {

struct Status {
  int code = 0;
  std::string regel;  // "404 Not Found"
};

// Takes one piece of the body; false stops the transfer (the rest is
// never read, which is no error).
using Neem = std::function<bool(std::string_view stuk)>;

class Haler {
 public:
  Haler(bool lokaal, std::string caBestand, kern::Duur limiet);
  ~Haler();
  Haler(const Haler&) = delete;
  Haler& operator=(const Haler&) = delete;

  // One GET with its redirects. The error of the transport reads
  // "Get \"<url>\": <why>". Not for use by two threads at once.
  kern::Uitkomst<Status> Get(const kern::Context& ctx, const std::string& url, const Neem& neem);

 private:
  struct Handvat;
  const bool lokaal_;
  const std::string caBestand_;
  const kern::Duur limiet_;
  std::unique_ptr<Handvat> h_;
};

// "Morvan-Kavelo/1.6.0 (linux; amd64)".
std::string Gebruiker();

}  // namespace kavelo::bijwerken::detail
