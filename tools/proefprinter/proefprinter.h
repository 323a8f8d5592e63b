// A label printer for tests: it listens on 127.0.0.1, keeps every job it
// receives (the bytes of one connection), and answers the Zebra host status
// (~HS) and identification (~HI) queries and the Brother status request
// (ESC i S) with the state a test sets.
//
//   auto p = proefprinter::Proefprinter::Start({});        // any free port
//   p->ZetStaat({.KopOpen = true});
//   ... print to p->Adres() ...
//   auto job = p->WachtOpOpdracht(ctx, 1);                 // the first job's bytes
//   auto beelden = p->Beelden("zpl", 1);                   // what it would print
//
// It prints at a set speed (Opties::LabelsPerSeconde; by default every
// label is out the moment its job is in): while it prints, the Zebra
// status tells the formats in its buffer and the labels left in the batch,
// and the Brother status the printing phase. An open head, a pause or
// labels that are out hold the printing until the state changes back;
// Staat::PapierOpNa makes the labels run out after a given number.
//
// A connection that begins with queries gets them answered; whatever else
// it carries is one job, stored when the connection ends. A connection that
// carries nothing (a reachability check) stores no job. Jobs are numbered
// in the order their connections were accepted, so a job is listed only once
// every connection accepted before it has ended.
//
// Thread safety: every method may be called from any thread. The printer
// runs one thread for accepting and one per open connection; the
// destructor stops them all and waits for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"
#include "kern/taken.h"
#include "printtaal/lees.h"

namespace kavelo::proefprinter {

// What the printer reports. The defaults are a ready printer: a Zebra
// ZD421 at 203 dpi that is also a Brother QL-820NWB with a 62 mm roll.
struct Staat {
  bool KopOpen = false;                // head or cover open (Zebra and Brother)
  bool PapierOp = false;               // out of labels (Zebra and Brother)
  bool Pauze = false;                  // paused (Zebra only: Brother has no such state)
  bool Zwijgen = false;                // takes connections and jobs but answers no query
  bool Weigeren = false;               // refuses connections: nothing listens on the port
  bool Bezig = false;                  // busy with data it took: a format in a Zebra's buffer, a Brother in use
  bool HalfFormaat = false;            // Zebra: a format came in part and has not ended
  std::int64_t RolBreedteMM = 62;      // Brother media width
  std::int64_t RolLengteMM = 0;        // Brother label length; 0 = continuous roll
  std::string Model = "ZD421-203dpi";  // ~HI model text
  std::string Dichtheid = "8";         // ~HI dots per millimetre
  char BrotherModel = 'A';             // Brother model code (series '4')
  // When set, sent unchanged as the answer to any query, after which the
  // printer closes the connection (for broken or cut-off answers).
  std::optional<std::string> Antwoord;
  // When set, the labels run out (PapierOp becomes true by itself) once
  // this many more labels came out; the printing stops there. Needs a
  // speed: a printer that prints at once has no moment to run out.
  std::optional<std::int64_t> PapierOpNa;
  // Brother: the status "printing completed" is sent on a job's own
  // connection when its data has ended, as the printer does by itself once
  // it printed (at once: for a printer without a speed).
  bool MeldKlaar = false;
  // How long it thinks before it answers a query, as a printer that is
  // slow to answer (one busy with another connection) does.
  std::chrono::milliseconds Bedenktijd{0};
  // When set, a connection that carries a job is reset (SO_LINGER 0: no
  // FIN, a reset) once this many bytes came in on it, and not one more is
  // read; what came in is stored as the job.
  std::optional<std::size_t> ResetNa;
};

struct Opties {
  std::uint16_t Poort = 0;  // 0: any free port
  std::string Map;          // when set, every job is also written there as "opdracht-0001.bin", ...
  // With Map: the printer language to render each job in; its images go
  // beside it as "opdracht-0001-1.png", ..., or the reader's error as
  // "opdracht-0001.fout.txt".
  std::string Taal;
  // How fast it prints; 0: every label is out as soon as its job is in.
  double LabelsPerSeconde = 0;
};

// How far the printing is: what the status answers tell while it prints.
struct Voortgang {
  std::int64_t Formaten = 0;  // formats waiting in the buffer behind the one being printed
  std::int64_t Labels = 0;    // labels left of the format being printed
  std::int64_t Gedrukt = 0;   // labels that came out so far
};

class Proefprinter {
 public:
  // Starts listening on 127.0.0.1.
  static kern::Uitkomst<std::unique_ptr<Proefprinter>> Start(Opties opties);

  Proefprinter(const Proefprinter&) = delete;
  Proefprinter& operator=(const Proefprinter&) = delete;
  ~Proefprinter();  // closes every connection and waits for its threads

  std::uint16_t Poort() const { return poort_; }
  // "127.0.0.1:<port>".
  std::string Adres() const;

  // Sets what the printer reports from now on. When it returns, a change
  // of Weigeren has taken effect (the port is closed or open again); the
  // error says why the port could not be opened again.
  kern::Fout ZetStaat(Staat staat) KERN_SLUIT_UIT(mu_);
  Staat HuidigeStaat() const KERN_SLUIT_UIT(mu_);

  // Waits until n jobs (n from 1) have come in and returns the n-th.
  kern::Uitkomst<std::string> WachtOpOpdracht(const kern::Context& ctx, std::size_t n) KERN_SLUIT_UIT(mu_);
  // The jobs received so far, in the order their connections were accepted.
  std::vector<std::string> Opdrachten() const KERN_SLUIT_UIT(mu_);
  // The queries received so far ("~HS", "~HI", "ESC i S"), answered or not.
  std::vector<std::string> Vragen() const KERN_SLUIT_UIT(mu_);
  // Connections accepted so far.
  std::size_t Verbindingen() const KERN_SLUIT_UIT(mu_);
  // How far the printing is now.
  proefprinter::Voortgang Voortgang() const KERN_SLUIT_UIT(mu_);
  // Waits until at least n labels (in all) have come out; the count then.
  kern::Uitkomst<std::int64_t> WachtOpGedrukt(const kern::Context& ctx, std::int64_t n) KERN_SLUIT_UIT(mu_);

  // What job n (from 1) would print, read by the reader of taal ("zpl",
  // "brother", ...; see printtaal::Lees); an error when there is no such
  // job yet or the reader refuses it.
  kern::Uitkomst<printtaal::Gelezen> Beelden(std::string_view taal, std::size_t n) const KERN_SLUIT_UIT(mu_);
  // The same images as PNG files, one per image.
  kern::Uitkomst<std::vector<std::string>> PNGs(std::string_view taal, std::size_t n) const KERN_SLUIT_UIT(mu_);

 private:
  Proefprinter(int luister, std::uint16_t poort, Opties opties, int stop, int wek);
  void neemAan() KERN_SLUIT_UIT(mu_);
  void bedien(int fd, std::uint64_t volgnummer) KERN_SLUIT_UIT(mu_);
  // Records the end of connection volgnummer and stores, in order, every job
  // whose earlier connections have all ended.
  void rondAf(std::uint64_t volgnummer, std::string opdracht) KERN_SLUIT_UIT(mu_, bewaarMu_);
  void bewaar(std::string opdracht) KERN_VEREIST(bewaarMu_) KERN_SLUIT_UIT(mu_);
  // The answer to a query in the current state; nullopt: stay silent.
  std::optional<std::string> antwoord(std::string_view vraag) KERN_SLUIT_UIT(mu_);
  // Puts a stored job's labels in line to be printed.
  void drukAf(const std::string& opdracht) KERN_SLUIT_UIT(mu_);
  // The printing thread: one label per 1/LabelsPerSeconde while nothing holds it.
  void druk() KERN_SLUIT_UIT(mu_);
  bool houdtTegen() const KERN_VEREIST(mu_);
  proefprinter::Voortgang voortgang() const KERN_VEREIST(mu_);

  // Constant after construction.
  const std::uint16_t poort_;
  const Opties opties_;
  const int stop_;  // eventfd: readable once the printer stops
  const int wek_;   // eventfd: wakes the accept thread to apply a new state

  // Owned by the accept thread (and the destructor once it has ended).
  int luister_;
  int houd_ = -1;  // bound, not listening: keeps the port while it refuses

  kern::Slot bewaarMu_;  // serialises storing jobs (held across file writes; never inside mu_)
  mutable kern::Slot mu_;
  kern::Wachtpunt veranderd_;  // signalled when jobs arrive or a state is applied
  Staat staat_ KERN_BEWAAKT_DOOR(mu_);
  std::uint64_t gevraagd_ KERN_BEWAAKT_DOOR(mu_) = 0;   // generation of the latest ZetStaat
  std::uint64_t toegepast_ KERN_BEWAAKT_DOOR(mu_) = 0;  // generation the accept thread applied
  kern::Fout toepasFout_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<std::string> opdrachten_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<std::string> vragen_ KERN_BEWAAKT_DOOR(mu_);
  std::size_t verbindingen_ KERN_BEWAAKT_DOOR(mu_) = 0;                // also the next connection's number
  std::set<std::uint64_t> open_ KERN_BEWAAKT_DOOR(mu_);                // connections still open
  std::map<std::uint64_t, std::string> klaar_ KERN_BEWAAKT_DOOR(mu_);  // ended, waiting for earlier ones
  std::deque<std::int64_t> rij_ KERN_BEWAAKT_DOOR(mu_);  // labels of each format still to print; front: printing
  std::int64_t gedrukt_ KERN_BEWAAKT_DOOR(mu_) = 0;      // labels that came out
  bool stoppen_ KERN_BEWAAKT_DOOR(mu_) = false;          // the printing thread ends

  kern::Taken taken_;  // the accept thread and one per connection; last member, first to be joined
};

}  // namespace kavelo::proefprinter
