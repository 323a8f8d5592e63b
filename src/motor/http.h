// The HTTP transport of the shop client, on libcurl.
//
// A Verbinder keeps a small pool of transfer handles; each handle keeps its
// connection open after a request, so the next request to the same shop
// reuses it (the pool hands out the most recently used handle first). DNS
// answers and TLS sessions are shared by all handles of one Verbinder.
//
// There is no time-out of its own: a transfer runs until it is done or the
// caller's context ends, and ending the context aborts it at once, also
// while it waits for a server that holds the request open.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"

namespace kavelo::motor::detail {

struct Verzoek {
  std::string methode;  // "GET", "POST", "PUT" or "DELETE"
  std::string url;
  // "Naam: waarde" lines; "Naam:" keeps curl from sending a header of its own.
  std::vector<std::string> koppen;
  std::optional<std::string> lichaam;  // sent with Content-Length when present
};

struct Antwoord {
  int status = 0;          // 0: no answer came
  std::string lichaam;     // at most the limit that the status asked for
  bool teGroot = false;    // the body was longer than that limit (the rest was not read)
  std::string retryAfter;  // the "Retry-After" header, empty when absent
  // Why the transfer failed (no connection, context ended, broken body);
  // status is what arrived before it broke.
  kern::Fout fout;
};

// The most body bytes to keep for an answer of this status.
using Grens = std::function<std::size_t(int status)>;

class Verbinder {
 public:
  // caBestand: PEM file of the authorities to trust instead of the system's
  // store (tests); empty: the system's store. Peers are always verified.
  explicit Verbinder(std::string caBestand);
  ~Verbinder();
  Verbinder(const Verbinder&) = delete;
  Verbinder& operator=(const Verbinder&) = delete;

  // Sends v and reads the answer. Safe to call from many threads at once.
  Antwoord Doe(const kern::Context& ctx, const Verzoek& v, const Grens& grens) const;

 private:
  struct Handvat;
  struct Deling;
  std::unique_ptr<Handvat> neem() const;
  void geefTerug(std::unique_ptr<Handvat> h) const;

  const std::string caBestand_;
  std::unique_ptr<Deling> deling_;  // outlives every handle
  mutable kern::Slot mu_;
  mutable std::vector<std::unique_ptr<Handvat>> vrij_ KERN_BEWAAKT_DOOR(mu_);
};

}  // namespace kavelo::motor::detail
