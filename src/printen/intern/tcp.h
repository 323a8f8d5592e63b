// Inside the output layer: one raw TCP connection to a printer's port for
// one hand-over. Connecting is bounded by a context; writing and draining
// by time points of their own, so that a hand-over once begun is finished
// whatever happens to the caller.
#pragma once

#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::printen::detail {

class Aansluiting {
 public:
  // Connects to adres ("host:port", "[v6]:port") before ctx ends. Errors
  // read "dial tcp 127.0.0.1:9100: connect: connection refused".
  static kern::Uitkomst<Aansluiting> Verbind(const kern::Context& ctx, std::string_view adres);

  Aansluiting(Aansluiting&& ander) noexcept;
  Aansluiting& operator=(Aansluiting&&) = delete;
  Aansluiting(const Aansluiting&) = delete;
  Aansluiting& operator=(const Aansluiting&) = delete;
  ~Aansluiting();  // closes when Sluit was not called

  // Writes all of data before tot.
  kern::Fout Schrijf(std::string_view data, kern::Tijdstip tot);
  // Closes the sending direction: the printer sees the end of the data.
  kern::Fout SluitSchrijven();
  // Reads and drops what the printer sends until it closes or tot passes.
  // A broken connection is an error: the printer reset it, because it
  // closed with data of ours still unread, or because it closes that way
  // after reading everything (the socket cannot tell which).
  // terug, when given, keeps the last 4 KiB of what was read.
  kern::Fout Leeg(kern::Tijdstip tot, std::string* terug = nullptr);
  // Closes the connection; the close's error, if any.
  kern::Fout Sluit();

 private:
  Aansluiting(int fd, std::string naam) : fd_(fd), naam_(std::move(naam)) {}
  int fd_ = -1;
  std::string naam_;  // "127.0.0.1:4711->127.0.0.1:9100", for errors
};

}  // namespace kavelo::printen::detail
