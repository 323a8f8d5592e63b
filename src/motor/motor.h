// The client of a shop's server API.
//
// One Client per shop link: pairing is done before there is a client (the
// free Koppel); after that the client renews and drops the key, reports
// the printers and the computer's name, fetches jobs by long poll and their
// content, reports job states, asks for a reprint and for the update
// address. All of it is JSON over HTTPS under "/api/v1/kavelo" on the
// shop's own address.
//
// Every failure of a call is an error that holds a motor::Fout (fout.h)
// with the status and the shop's error fields, or status 0 and the cause
// when no answer came. No call retries by itself, and no call has a time
// limit of its own except the long poll: the caller's context bounds it,
// and ending that context aborts the transfer at once.
//
// Thread safety: a Client has no state that changes after construction
// and may be used from any number of tasks at once; the key function is
// called from those tasks and must be safe for that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "motor/adres.h"
#include "motor/berichten.h"
#include "motor/fout.h"
#include "versie/versie.h"

namespace kavelo::motor {

namespace detail {
class Verbinder;
}

// Every key the shop issues starts with this.
inline constexpr std::string_view kSleutelVoorvoegsel = "kv_";
// Content of a job at most, in bytes, as the queue fetches it.
inline constexpr std::int64_t kMaxInhoud = 50 << 20;

// Operating system and processor of this build: "linux/amd64".
std::string_view Platform();
// "Morvan-Kavelo/<versie> (linux; amd64)".
std::string Gebruiker(std::string_view versie);

struct Opties {
  std::string versie = std::string(kavelo::versie::kVersie);  // "X-Kavelo-Versie" and the User-Agent
  // PEM file of the certificate authorities to trust instead of the
  // system's store (a test shop with its own authority); empty: the system's.
  std::string caBestand;
};

class Client final {
 public:
  // Returns the link's current key; called for every request, so a
  // renewed key is used from the next request on.
  using SleutelBron = std::function<std::string()>;

  // adres: "https://host[:port]" (SchoonAdres); trailing "/" are removed.
  Client(std::string adres, SleutelBron sleutel, Opties opties = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& Adres() const { return adres_; }

  // POST /sleutel: a new key. An answer without a usable key is a
  // Fout with status 200 and "de winkel gaf geen bruikbare sleutel terug".
  kern::Uitkomst<NieuweSleutel> Vernieuw(const kern::Context& ctx) const;
  // PUT /printers: reports the printers; the shop answers with its names.
  kern::Uitkomst<InMorvan> MeldPrinters(const kern::Context& ctx, std::string_view systeem, bool gepauzeerd,
                                        const std::vector<Printer>& printers) const;
  // PUT /computer: renames this computer; returns it as the shop stored it.
  kern::Uitkomst<Computer> ZetNaam(const kern::Context& ctx, std::string_view naam) const;
  // GET /opdrachten?wacht=: the long poll, bounded by wacht + 20 seconds.
  kern::Uitkomst<std::vector<Opdracht>> Opdrachten(const kern::Context& ctx, int wacht) const;
  // GET /opdrachten/<nummer>/inhoud: more than max bytes is a Fout
  // "het document is groter dan <max in MiB> MB".
  kern::Uitkomst<std::string> Inhoud(const kern::Context& ctx, std::int64_t nummer, std::int64_t max) const;
  // POST /opdrachten/<nummer>/opnieuw: returns the number of the new job.
  kern::Uitkomst<std::int64_t> Opnieuw(const kern::Context& ctx, std::int64_t nummer) const;
  // POST /opdrachten/<nummer>/stand.
  kern::Fout MeldStand(const kern::Context& ctx, std::int64_t nummer, std::string_view stand,
                       std::string_view melding) const;
  // DELETE /koppeling: the shop forgets this computer.
  kern::Fout Loskoppelen(const kern::Context& ctx) const;
  // GET /update: the address of the update listing.
  kern::Uitkomst<std::string> Downloads(const kern::Context& ctx) const;

 private:
  friend kern::Uitkomst<Koppeling> Koppel(const kern::Context&, std::string_view, std::string_view, const Apparaat&,
                                          const Opties&);
  // Reads a wanted answer; an error makes the answer unreadable.
  using Lezer = std::function<kern::Fout(const kern::Json&)>;

  // One API call: the request body (nullptr: none), the reader of the
  // answer (nullptr: the answer is read and dropped).
  kern::Fout vraag(const kern::Context& ctx, std::string_view methode, std::string_view pad, const kern::Json* lichaam,
                   const Lezer& lees) const;
  // The headers of a request: version, platform, agent, the key (when
  // there is a key function), "Accept" and "Content-Type" as asked.
  // A key that cannot be a header value is an error.
  kern::Uitkomst<std::vector<std::string>> koppen(bool accept, bool metLichaam) const;

  // Constant after construction.
  const std::string adres_;
  const SleutelBron sleutel_;  // empty: no key (pairing)
  const Opties opties_;
  std::unique_ptr<detail::Verbinder> http_;
};

// Makes the client of a shop link.
std::shared_ptr<Client> Nieuw(std::string adres, Client::SleutelBron sleutel, Opties opties = {});

// POST /koppelen with the pairing code; no key is sent. The answer must
// hold a usable key ("kv_…") and a computer number, else a Fout with
// status 201 and "de winkel gaf geen bruikbare sleutel terug".
kern::Uitkomst<Koppeling> Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                 const Apparaat& apparaat, const Opties& opties = {});

}  // namespace kavelo::motor
