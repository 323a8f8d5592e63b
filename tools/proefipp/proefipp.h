// An IPP printer for tests that must inject a fault a real printer does not
// make on request: per operation it answers, answers with an IPP error
// status, reads the whole request and never answers, reads it and closes
// the connection without a word, or answers with something that is no IPP. It listens on 127.0.0.1, keeps a
// connection open between requests as HTTP/1.1 does, and counts the
// requests of each operation as they come in.
//
//   auto p = proefipp::Proefipp::Start();
//   (*p)->Zet(ipp::kPrintJob, proefipp::Gedrag::Zwijg);
//   ... a Print-Job to (*p)->Adres() ...
//   EXPECT_EQ((*p)->Aantal(ipp::kPrintJob), 1u);     // sent once, never again
//
// Its answers are those of a ready printer: Get-Printer-Attributes gives
// printer-state 3 (idle), no reasons, accepting jobs and the formats of
// ZetFormaten; Print-Job gives the next job number; Get-Job-Attributes says
// the job completed (job-state 9). Requests carry a Content-Length (the
// program's client always sends one); anything else ends the connection.
//
// Thread safety: every method may be called from any thread. The printer
// runs one thread that accepts and one per connection; the destructor stops
// them all, a silent connection too, and waits for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"
#include "kern/taken.h"

namespace kavelo::proefipp {

// What the printer does with a request of one operation.
enum class Gedrag {
  Antwoord,  // answers as a ready printer
  Fout,      // answers with the IPP status given to Zet
  Zwijg,     // reads the whole request and never answers; the connection stays open
  Sluit,     // reads the whole request and closes the connection without answering
  Rommel,    // reads the whole request and answers HTTP 200 with a body that is no IPP message
};

class Proefipp {
 public:
  // Starts listening on a free port of 127.0.0.1.
  static kern::Uitkomst<std::unique_ptr<Proefipp>> Start();

  Proefipp(const Proefipp&) = delete;
  Proefipp& operator=(const Proefipp&) = delete;
  ~Proefipp();  // closes every connection and waits for its threads

  std::uint16_t Poort() const { return poort_; }
  // "ipp://127.0.0.1:<port>/ipp/print".
  std::string Adres() const;

  // What the printer does from now on with requests of this operation
  // (every operation answers until told otherwise); status is the IPP
  // status code for Gedrag::Fout.
  void Zet(std::uint16_t operatie, Gedrag gedrag, std::uint16_t status = 0) KERN_SLUIT_UIT(mu_);
  // The document-format-supported of its printer answers; by default
  // "application/pdf" and "image/pwg-raster".
  void ZetFormaten(std::vector<std::string> formaten) KERN_SLUIT_UIT(mu_);

  // Requests of this operation that came in, counted as soon as their
  // operation code was read: a request cut off after that counts too.
  std::size_t Aantal(std::uint16_t operatie) const KERN_SLUIT_UIT(mu_);
  // Connections accepted so far.
  std::size_t Verbindingen() const KERN_SLUIT_UIT(mu_);
  // Waits until n requests of this operation came in; false when ctx ended first.
  bool WachtOp(const kern::Context& ctx, std::uint16_t operatie, std::size_t n) KERN_SLUIT_UIT(mu_);

 private:
  struct Regel {
    Gedrag gedrag = Gedrag::Antwoord;
    std::uint16_t status = 0;
  };

  Proefipp(int luister, std::uint16_t poort, int stop) : poort_(poort), stop_(stop), luister_(luister) {}
  void neemAan();
  void bedien(int fd) KERN_SLUIT_UIT(mu_);
  // Reads from fd into buf; false when the peer closed, the read failed or
  // the printer stops.
  bool lees(int fd, std::string& buf) const;
  // The answer to a request of this operation in the current state.
  std::string antwoord(std::uint16_t operatie, std::uint16_t status, std::int32_t id) KERN_SLUIT_UIT(mu_);

  // Constant after construction.
  const std::uint16_t poort_;
  const int stop_;     // eventfd: readable once the printer stops
  const int luister_;  // owned by the accept thread, closed by the destructor

  mutable kern::Slot mu_;
  kern::Wachtpunt veranderd_;  // signalled when a request comes in
  std::map<std::uint16_t, Regel> regels_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<std::string> formaten_ KERN_BEWAAKT_DOOR(mu_) = {"application/pdf", "image/pwg-raster"};
  std::map<std::uint16_t, std::size_t> aantallen_ KERN_BEWAAKT_DOOR(mu_);
  std::size_t verbindingen_ KERN_BEWAAKT_DOOR(mu_) = 0;

  kern::Taken taken_;  // the accept thread and one per connection; last member, first to be joined
};

}  // namespace kavelo::proefipp
