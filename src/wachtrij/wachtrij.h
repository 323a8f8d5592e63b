// The job queue of one shop link.
//
// A Wachtrij fetches jobs from its shop by long poll, journals every job it
// receives (journaal.h) and puts it in the row of its printer. One worker per
// printer row handles the row's jobs one after the other: it waits for the
// printer list, fetches and checks the content, lets the output layer
// prepare it, waits while printing is paused or the printer cannot take it,
// hands it over (trying again when it did not arrive) and either closes the
// job or starts a follower that asks the output layer about it until it is
// printed (a Zebra or Brother label printer that tells its state is asked
// until the job came out: at most OpPrinter, and a printer that stops
// answering closes it as handed over after 5 failed looks in a row). One
// reporter tells the shop every change of a job's state, and
// repeats the state of an unfinished job as a heartbeat.
//
// The journal is the queue's memory: every step is written there before
// anything else happens, so after a restart Draai takes each job up where
// it was. A job that was being handed over when the program stopped is
// closed as possibly printed and never sent twice; a job the shop offers
// again is recognised and not printed twice.
//
// When the journal cannot be written (a full disk, a file size limit), a
// job's steps are written again every Opnieuw until they hold (werkBijVast):
// its worker or follower waits there, so every job goes on, and ends printed
// or with a message, once there is room again. A job that could not be
// journalled at intake is not taken; the shop offers it again. What the shop
// accepted is kept in memory until the journal takes it, so the reporter
// does not send the same state again at every tick. What else is written
// (the wait shown on the jobs behind, a follower's news) is written again
// at its next try: the next wait, the next look of the follower.
//
//   auto q = wachtrij::Nieuw({.Motor = m, .Koppeling = id, .Printers = p,
//                             .Stuurder = s, .Journaal = j});
//   kern::Fout f = q->Draai(ctx);   // until ctx ends or the shop drops us
//   if (f.Is(wachtrij::FoutWeg())) ...pair again...
//
// Tasks: the caller of Draai runs the intake; beside it run the reporter,
// one worker per printer with jobs and one follower per sent job. Draai
// returns only after all of them have ended.
//
// Locks, in the order they may be taken:
//   klusMu_ (the job lock) serialises every read-modify-write of a job
//     (werkBij) and is held while the journal is read and written, so the
//     journal's own lock is taken inside it;
//   mu_ (the queue lock) guards the rows, the followers, the pause, the
//     connection state, the running context, the last local number,
//     which job's report is on its way and the reports accepted but not
//     yet written. It
//     is held only for those fields: never while calling the shop, the
//     output layer, the printer list or the journal, never while taking
//     klusMu_, and never while calling Veranderd, which is always called
//     with no lock of the queue held.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/sein.h"
#include "kern/slot.h"
#include "kern/taken.h"
#include "kern/tijd.h"
#include "logboek/logboek.h"
#include "voorbeeld/voorbeeld.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klus.h"
#include "wachtrij/koppelvlak.h"

namespace kavelo::wachtrij {

// "de winkel kent deze computer niet meer: koppel hem opnieuw": the shop
// answered 401, the link is gone. Draai returns it wrapped with the shop's
// error ("<this>: <shop's text>"); compare with Is().
const kern::Fout& FoutWeg();
// "de kavelo is niet verbonden met een winkel": the operation needs a
// running queue and there is none.
const kern::Fout& FoutNietVerbonden();

// The queue's timings. A table whose Volgen is empty is replaced whole by
// Standaard(); tests set Volgen and shorten the rest.
struct Tijden {
  using Duur = kern::Duur;
  int Wacht = 25;                             // seconds the shop may hold a long poll open
  Duur Hartslag = std::chrono::seconds(45);   // an unchanged open state is reported again after this
  Duur Opnieuw = std::chrono::seconds(5);     // re-check of a printer that cannot take a job; retry on ipp/tcp
  Duur Melden = std::chrono::seconds(2);      // tick of the reporter
  Duur ModuleUit = std::chrono::seconds(60);  // wait after the shop said printing is switched off
  std::vector<Duur> Terugval{std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(5),
                             std::chrono::seconds(10), std::chrono::seconds(30)};  // after failures in a row
  std::vector<Duur> Geweigerd{std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(60),
                              std::chrono::seconds(120),
                              std::chrono::seconds(240)};  // waits on "lp" refusals; then the job fails
  std::function<Duur(int)> Volgen;                         // wait before look n+1 at a sent job
  // The longest a job is followed on a label printer that is asked itself
  // (Verzonden::Socket); then it is closed as a hand-over to it was before.
  Duur OpPrinter = std::chrono::minutes(10);

  // The service's timings: the values above, and following every 1 s for
  // the first 10 looks, every 3 s up to the 30th, then every 10 s.
  static Tijden Standaard();
};

// What the service gives a queue.
struct Config {
  std::shared_ptr<wachtrij::Motor> Motor;        // the shop
  std::string Koppeling;                         // pairing identity; every job of this queue carries it
  std::shared_ptr<Printerlijst> Printers;        // the printer list
  std::shared_ptr<wachtrij::Stuurder> Stuurder;  // the output layer, shared by all queues
  std::shared_ptr<wachtrij::Journaal> Journaal;  // the journal, shared by all queues
  // Where the first page of a job the output layer drew goes, for the
  // window; absent: nowhere. Shared by all queues.
  std::shared_ptr<voorbeeld::Opslag> Voorbeelden;
  std::function<std::string()> Computer;  // this computer's name (for the test page)
  std::optional<logboek::Logger> Log;     // absent: lines go to standard error
  std::function<void()> Veranderd;        // after every visible change; absent: nothing
  wachtrij::Tijden Tijden;                // Volgen empty: all defaults
  bool Gepauzeerd = false;                // start paused
  bool OudeEigen = false;                 // also resume local jobs without a pairing identity
};

// The link's connection state, for the window and the menu bar.
struct Verbinding {
  std::string Stand;  // "verbinden", "verbonden", "gepauzeerd", "module_uit", "geen", "koppeling_weg"
  std::string Tekst;  // detail, empty as a rule
  kern::Tijd Sinds;   // last change
};

class Wachtrij {
 public:
  Wachtrij(const Wachtrij&) = delete;
  Wachtrij& operator=(const Wachtrij&) = delete;
  ~Wachtrij();

  // Runs the queue until ctx ends or the shop no longer knows this computer;
  // returns the wrapped FoutWeg in the latter case, else no error. Resumes
  // the journalled jobs of this link first. Runs once per queue.
  kern::Fout Draai(const kern::Context& ctx) KERN_SLUIT_UIT(mu_, klusMu_);

  // Pauses or resumes printing of shop jobs (local jobs are not held).
  void Pauzeer(bool gepauzeerd) KERN_SLUIT_UIT(mu_);
  bool Gepauzeerd() const KERN_SLUIT_UIT(mu_);

  // The shop answered another call: "verbinden" becomes "verbonden".
  void Bereikt() KERN_SLUIT_UIT(mu_);
  // A copy of the connection state.
  wachtrij::Verbinding Verbinding() const KERN_SLUIT_UIT(mu_);

  // Makes, journals and queues a test print on this printer. Fails with
  // FoutNietVerbonden when the queue does not run, with "deze printer staat
  // niet op deze computer" for an unknown printer and with the printer's
  // Uitleg when it is unusable; then no record is made.
  kern::Uitkomst<Klus> Proefafdruk(const std::string& printer) KERN_SLUIT_UIT(mu_, klusMu_);

 private:
  friend std::unique_ptr<Wachtrij> Nieuw(Config cfg);
  explicit Wachtrij(Config cfg);

  // ---- the run (wachtrij.cpp) ----
  void hervat(const kern::Context& ctx, const Klus& k) KERN_SLUIT_UIT(mu_, klusMu_);
  // The running context; FoutNietVerbonden before Draai or after its end.
  kern::Uitkomst<kern::Context> draaiContext() const KERN_SLUIT_UIT(mu_);

  // ---- intake (ophalen.cpp) ----
  void ophalen(const kern::Context& ctx) KERN_SLUIT_UIT(mu_, klusMu_);
  void ontvang(const kern::Context& ctx, const motor::Opdracht& o) KERN_SLUIT_UIT(mu_, klusMu_);

  // ---- rows and workers (wachtrij.cpp) ----
  // Appends the job's key to its printer's row; starts the row's worker
  // when the printer had no row.
  void inRij(const kern::Context& ctx, const Klus& k) KERN_SLUIT_UIT(mu_);
  void werker(const kern::Context& ctx, const std::string& printer) KERN_SLUIT_UIT(mu_, klusMu_);
  // The keys behind the first one in the printer's row.
  std::vector<std::string> achterInRij(const std::string& printer) const KERN_SLUIT_UIT(mu_);

  // ---- pause and connection state (wachtrij.cpp) ----
  // Waits until the pause changes or ctx ends; returns at once when not paused.
  void wachtOpPauze(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  void zetVerbinding(const std::string& stand, const std::string& tekst) KERN_SLUIT_UIT(mu_);
  // Stores the state; true when it changed. The caller calls Veranderd.
  bool zetVerbindingVast(const std::string& stand, const std::string& tekst) KERN_VEREIST(mu_);

  // ---- local jobs (wachtrij.cpp) ----
  std::int64_t eigenNummer() KERN_SLUIT_UIT(mu_);
  // Stamps the record as received now, journals and queues it.
  kern::Fout eigenKlus(const kern::Context& ctx, Klus& k) KERN_SLUIT_UIT(mu_, klusMu_);

  // ---- shared job operations (wachtrij.cpp) ----
  // Whether a change wakes the reporter. The reporter's own bookkeeping
  // (what the shop accepted or refused) must not: for a job the shop keeps
  // refusing, that would make the reporter report it again at once.
  enum class Wek { Ja, Niet };
  // Read-modify-write of one job under the job lock: true when applied
  // (and written when it changed anything), false when the job is unknown;
  // the journal's error, and nothing changed, when it could not be written.
  kern::Uitkomst<bool> bijwerken(const std::string& sleutel, const std::function<void(Klus&)>& wijzig, Wek wek)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // bijwerken; false when the job is unknown or the journal could not be
  // written (logged). With Wek::Ja the reporter is woken when what is to be
  // reported changed or is not reported yet.
  bool werkBij(const std::string& sleutel, const std::function<void(Klus&)>& wijzig, Wek wek = Wek::Ja)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // werkBij for this job only: false, and nothing changed, when its record
  // now belongs to a newer job that re-uses the number (another Ontvangen).
  // bijwerkenZelfde is the same without the log line.
  kern::Uitkomst<bool> bijwerkenZelfde(const Klus& k, const std::function<void(Klus&)>& wijzig, Wek wek)
      KERN_SLUIT_UIT(mu_, klusMu_);
  bool werkBijZelfde(const Klus& k, const std::function<void(Klus&)>& wijzig, Wek wek = Wek::Ja)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // werkBijZelfde for a step of the job that must hold (it leaves the job
  // where nothing else takes it up): while the journal cannot be written (a
  // full disk), the change is made again every Opnieuw on the record as it
  // is then, until it is written, the record is gone or another job's, or
  // ctx ends. True when it was written; false leaves the job as the journal
  // has it, for the next start.
  bool werkBijVast(const kern::Context& ctx, const Klus& k, const std::function<void(Klus&)>& wijzig)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // Finishes this job (not a newer one that re-uses its number): Stap
  // "klaar" with this state and message, through werkBijVast.
  void sluit(const kern::Context& ctx, const Klus& k, const std::string& stand, const std::string& melding)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // The log line of a job that sluit finished.
  void gesloten(const Klus& k, const std::string& stand, const std::string& melding) const;
  // Logs a journal write that failed and is not tried again by itself
  // ("journaal schrijven lukt niet"): the first at once, then at most one
  // line a minute for the whole queue, with the number left out. A full
  // disk fails every write of every task, each look of a follower and each
  // pass of the reporter; the log, often on that same disk, must not grow
  // with them.
  void schrijfFout(const std::string& sleutel, const kern::Fout& fout) KERN_SLUIT_UIT(mu_);
  // Finishes this job as "fout" for this error: the message is its Dutch
  // sentence (printen::MeldingVan), and the error with its cause goes to
  // the log.
  void sluitMislukt(const kern::Context& ctx, const Klus& k, const kern::Fout& fout) KERN_SLUIT_UIT(mu_, klusMu_);
  // True (and the queue stopping) when the error says the shop no longer
  // knows this computer.
  bool weg(const kern::Fout& fout) KERN_SLUIT_UIT(mu_);
  // Sleeps d or until ctx ends; true when the whole time passed.
  static bool slaap(const kern::Context& ctx, kern::Duur d);
  void veranderd() const;

  // ---- processing (verwerk.cpp) ----
  void verwerk(const kern::Context& ctx, const std::string& sleutel) KERN_SLUIT_UIT(mu_, klusMu_);
  // The printer of k once the printer list knows it; meanwhile k shows the
  // list's reason for not knowing yet. Nullopt when ctx ends first.
  std::optional<Opgezocht> wachtOpPrinter(const kern::Context& ctx, const Klus& k) KERN_SLUIT_UIT(mu_, klusMu_);
  kern::Uitkomst<Document> document(const kern::Context& ctx, const Klus& k, const printers::Printer& p)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // This job waits with this reason, and so do the jobs behind it in its row.
  void wacht(const Klus& k, const std::string& tekst) KERN_SLUIT_UIT(mu_, klusMu_);
  void wachtenOpgelost(const std::string& printer) KERN_SLUIT_UIT(mu_, klusMu_);
  // Starts a follower for the job unless it has one. overdracht is the
  // hand-over's number that Stuur gave (Verzonden::Overdracht; 0 when not
  // known, as for a job resumed at the start), which its looks pass on.
  void volg(const kern::Context& ctx, const std::string& sleutel, std::uint64_t overdracht = 0) KERN_SLUIT_UIT(mu_);
  void volger(const kern::Context& ctx, const std::string& sleutel, std::uint64_t overdracht)
      KERN_SLUIT_UIT(mu_, klusMu_);
  // The signal that a job followed on this printer was seen done: a job
  // that the printer refused as busy is tried again then, not only after
  // the full wait.
  std::shared_ptr<kern::Sein> klaarSein(const std::string& printer) KERN_SLUIT_UIT(mu_);

  // ---- reporting (melder.cpp) ----
  void melder(const kern::Context& ctx) KERN_SLUIT_UIT(mu_, klusMu_);
  // The reporter: a report of this job is on its way to the shop.
  void meldingOnderweg(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  // The reporter, once that report is answered: true when the shop offered
  // the job again meanwhile, so that its state is due once more.
  bool opnieuwAangebodenOnderweg() KERN_SLUIT_UIT(mu_);
  // The intake: the shop offers this job again. Called under klusMu_, in the
  // same read-modify-write that empties the job's Gemeld.
  void opnieuwAangeboden(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  // A report the shop accepted while the journal could not record that (a
  // full disk): what was accepted and when.
  struct Aangenomen {
    std::string teMelden;
    kern::Tijd op;
  };
  // The reporter's record of such a report of this job, when it was of the
  // state t; nullopt otherwise.
  std::optional<Aangenomen> onbewaard(const std::string& sleutel, const std::string& t) const KERN_SLUIT_UIT(mu_);
  void zetOnbewaard(const std::string& sleutel, Aangenomen a) KERN_SLUIT_UIT(mu_);
  void wisOnbewaard(const std::string& sleutel, const std::string& t) KERN_SLUIT_UIT(mu_);
  // Drops the records of jobs that are no longer open to reporting.
  void houdOnbewaard(const std::vector<Klus>& open) KERN_SLUIT_UIT(mu_);
  // Writes down what onbewaard holds for this job, unless the shop offered
  // it again meanwhile; its record goes once that is written.
  void bewaarGemeld(const Klus& k, const Aangenomen& a) KERN_SLUIT_UIT(mu_, klusMu_);

  // The news that the pause changed, for everybody who waits on it at once:
  // a context that ends once (then all waiting tasks wake) and is replaced
  // by a fresh one at every change of the pause. Not a kern::Sein, which
  // wakes one waiting task per signal.
  struct PauzeWissel {
    kern::Context gewisseld;  // ends when the pause changes
    kern::Annuleer meld;      // ends it
  };
  static PauzeWissel nieuweWissel();

  // ---- constant after construction ----
  const Config cfg_;
  const logboek::Logger log_;

  mutable kern::Slot mu_;                                                        // the queue lock
  std::map<std::string, std::deque<std::string>> rijen_ KERN_BEWAAKT_DOOR(mu_);  // printer -> job keys; front = busy
  std::set<std::string> volgers_ KERN_BEWAAKT_DOOR(mu_);                         // job keys that have a follower
  std::map<std::string, std::shared_ptr<kern::Sein>> klaarSeinen_ KERN_BEWAAKT_DOOR(mu_);  // printer -> klaarSein
  bool gepauzeerd_ KERN_BEWAAKT_DOOR(mu_) = false;
  PauzeWissel pauzeSein_ KERN_BEWAAKT_DOOR(mu_);
  wachtrij::Verbinding verbinding_ KERN_BEWAAKT_DOOR(mu_);
  std::optional<kern::Context> ctx_ KERN_BEWAAKT_DOOR(mu_);  // set by Draai
  kern::Annuleer stop_ KERN_BEWAAKT_DOOR(mu_);
  bool gedraaid_ KERN_BEWAAKT_DOOR(mu_) = false;
  std::int64_t volgend_ KERN_BEWAAKT_DOOR(mu_) = 0;  // last local number handed out
  // The job whose report is on its way (the last one sent), and whether
  // the shop offered it again since that report set off.
  std::string onderweg_ KERN_BEWAAKT_DOOR(mu_);
  bool onderwegAangeboden_ KERN_BEWAAKT_DOOR(mu_) = false;
  // Reports the shop accepted while the journal could not record that, by
  // job key. The reporter takes such a job as reported, so that a full disk
  // does not make it send the same state at every tick, and writes it down
  // as soon as it can; a new offer of the job drops its entry, so that its
  // state goes once more. Kept in memory only: after a restart the journal
  // says the state was not reported, and it is reported once more.
  std::map<std::string, Aangenomen> onbewaard_ KERN_BEWAAKT_DOOR(mu_);
  // When schrijfFout last wrote its line, and the failures it left out since.
  std::optional<kern::Tijdstip> schrijfFoutGelogd_ KERN_BEWAAKT_DOOR(mu_);
  int schrijfFoutenStil_ KERN_BEWAAKT_DOOR(mu_) = 0;

  kern::Slot klusMu_;    // the job lock; see the lock order above
  kern::Sein meldSein_;  // wakes the reporter; holds at most one wake-up
  kern::Taken wg_;       // every task the queue starts
};

// Makes a queue: fills the default timings, starts paused when asked, with
// the connection state "verbinden" since now.
// REQUIRES: Motor, Printers, Stuurder and Journaal are set before Draai.
std::unique_ptr<Wachtrij> Nieuw(Config cfg);

}  // namespace kavelo::wachtrij
