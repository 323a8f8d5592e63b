// The journal: the program's memory of print jobs, kept across restarts.
//
// One file, "opdrachten.jsonl" in the data folder, holds one JSON line per
// change of a job: the whole record at that moment (see klus.h). The last
// line of a key wins. Every Zet appends one line and flushes it to stable
// storage before it returns, so a job that was accepted survives a crash at
// any moment; memory changes only after the line is safe, so memory and
// file always agree. Opening reads the file and rewrites it whole without
// outdated lines, records not written for 8 days, and anything that is not
// a record (a torn last line after a crash, garbage, a line over 1 MiB);
// Zet does the same once the file has grown well past the live records.
// Opening reads only a regular file of at most kGrootste bytes, and never
// waits on what stands in its place: a FIFO, a link to a device or a larger
// file is an error (and a log line), so the start ends instead of hanging.
// The rewrite replaces the file whole or not at all: when it fails (a full
// disk, no file handle to spare), the journal logs it, goes on appending to
// the old file, and tries again after another 1000 lines.
//
// Memory: a warehouse keeps some 100 000 records here. Each is kept with
// its texts shared with the other records (intern/bewaard.h), some 300
// bytes a record, and three indexes keep what the readers ask for in order,
// so that each reader costs what it returns, not the journal's size: all
// records by arrival (Alle, and Nieuwste for the newest: today's jobs), the
// records not finished (Onaf: what a queue takes up again at its start),
// and per link the records that may still be due for the shop (Openstaand).
// What opening needed while reading is given back to the system after it.
//
// Thread safety: all methods may be called from any thread at once; one
// lock (mu_) serialises them and is held through the write and the flush of
// a Zet, so lines never interleave. Klus, Alle, Onaf and Openstaand hand
// out copies; Nieuwste hands its callback a copy that lives for the call.
// Read-modify-write of one job is not atomic here; the queue wraps it in
// its own job lock, which it takes before this one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kern/fout.h"
#include "kern/slot.h"
#include "logboek/logboek.h"
#include "wachtrij/klus.h"

namespace kavelo::wachtrij {

class Journaal {
 public:
  // Retention: records whose Bijgewerkt lies further back are dropped.
  static constexpr std::chrono::seconds kBewaar{8 * 24 * 3600};
  // The longest line read; a longer one is skipped, the lines after it are read.
  static constexpr std::size_t kLangsteRegel = std::size_t{1} << 20;
  // After a failed compaction, the lines appended before it is tried again.
  static constexpr std::size_t kOpnieuwCompacteren = 1000;
  // The largest file opening reads; a larger one is an error. A record's
  // line is some 700 bytes: a warehouse's 100 000 records of 8 days are
  // about 70 MB, and about 5 times that (4 x the live records + 1000 lines)
  // just before a compaction. 1 GiB is well above both; a file above it is
  // not a journal this program wrote, and reading it would hold the start.
  static constexpr std::size_t kGrootste = std::size_t{1} << 30;

  Journaal(const Journaal&) = delete;
  Journaal& operator=(const Journaal&) = delete;
  // Closes the file if Sluit was not called.
  ~Journaal();

  // Stores the record: stamps Bijgewerkt with now, appends and flushes its
  // line, then replaces the record of its key in memory; compacts when the
  // file has more than 4 x live records + 1000 lines (a failed compaction
  // is logged, not returned: the record is safe). On a failed write or
  // flush (a full disk: ENOSPC; a file size limit: EFBIG) memory keeps the
  // old record and the file is cut back to before the line, so the journal
  // is as before the call and the same Zet may simply be made again once
  // there is room; nothing here tries again by itself (the queue does, for
  // the steps of a job: wachtrij.h). A record whose line is longer than
  // kLangsteRegel is refused, as opening would skip it. The caller's copy
  // is not changed.
  kern::Fout Zet(wachtrij::Klus k) KERN_SLUIT_UIT(mu_);

  // A copy of the latest record of the key; nullopt when unknown.
  std::optional<wachtrij::Klus> Klus(const std::string& sleutel) const KERN_SLUIT_UIT(mu_);

  // Copies of all records, newest Ontvangen first; on equal Ontvangen the
  // higher ID first (then by key, so the order is always the same).
  std::vector<wachtrij::Klus> Alle() const KERN_SLUIT_UIT(mu_);

  // Hands zie the records in the order of Alle, newest first, until zie
  // returns false or none is left; costs the records handed over, not the
  // journal's size (today's jobs are the newest). The record is a copy that
  // lives for the call only. zie runs under the journal's lock: it must be
  // short and must not call the journal.
  void Nieuwste(const std::function<bool(const wachtrij::Klus&)>& zie) const KERN_SLUIT_UIT(mu_);

  // Copies of the records not finished (Stap other than "klaar"), of every
  // link, in the order of Alle: what a queue takes up again when it starts.
  // Costs what it returns.
  std::vector<wachtrij::Klus> Onaf() const KERN_SLUIT_UIT(mu_);

  // Copies of the records of the link (Koppeling) that may still have to be
  // reported to its shop, in the order of Alle: those not local (ID < 0),
  // not Gesloten, and not finished (Stap "klaar") with their state accepted
  // (Gemeld == teMelden()). Every other record of the link the reporter
  // passes over at any time, so a pass over this list makes the same
  // reports as one over Alle; it costs what may be due, not the journal's
  // size: the journal keeps these records in an index of their own.
  std::vector<wachtrij::Klus> Openstaand(std::string_view koppeling) const KERN_SLUIT_UIT(mu_);

  // A number that changes whenever the records change (a Zet, a compaction
  // that drops records): a reader that keeps what it derived from them
  // knows by it when to derive it again.
  std::uint64_t Versie() const KERN_SLUIT_UIT(mu_);

  // How many records Klus, Alle, Nieuwste, Onaf and Openstaand have handed
  // out since the journal was opened: what its readers cost, as a count
  // rather than a time (the reporter's passes show in it).
  std::size_t Gekopieerd() const KERN_SLUIT_UIT(mu_);

  // The distinct shared values the records hold now (texts and ways of
  // handing over): what sharing saves shows in it.
  std::size_t Gedeeld() const KERN_SLUIT_UIT(mu_);

  // Closes the file and returns the result of the close; a second Sluit
  // returns no error. Later Zet calls fail.
  kern::Fout Sluit() KERN_SLUIT_UIT(mu_);

  // The journal file's path.
  const std::string& Pad() const { return pad_; }

 private:
  friend kern::Uitkomst<std::unique_ptr<Journaal>> OpenJournaal(const std::string& map,
                                                                std::optional<logboek::Logger> log);
  Journaal(std::string pad, logboek::Logger log);

  // The records in memory and their indexes, and what opening read
  // (journaal.cpp): kept out of this header, which shows only what the
  // journal promises.
  struct Opslag;
  struct Gelezen;

  // Drops outdated records, rewrites the file whole with one line per live
  // record (in key order; with gelezen, what opening read, a record is
  // written as the line it was read from) and opens it again for
  // appending. When the rewrite fails the old file is whole and f_ still
  // appends to it; only when the new file is in place but cannot be opened
  // is f_ -1.
  kern::Fout compact(const Gelezen* gelezen = nullptr) KERN_VEREIST(mu_);
  // Opens pad_ for appending as f_; the file holds one line per record.
  kern::Fout openVoorToevoegen() KERN_VEREIST(mu_);
  // True when pad_ no longer names the file f_ appends to, or cannot be
  // looked at: a rewrite put a new file in its place. False without f_.
  bool vervangen() const KERN_VEREIST(mu_);
  // Closes f_ (if open) and returns the close's error.
  kern::Fout sluitBestand() KERN_VEREIST(mu_);
  // After a failed append of which geschreven bytes reached the file: cuts
  // the file back to before the line, or, when that fails, remembers that
  // the file may end in a fragment.
  void snijTerug(std::size_t geschreven) KERN_VEREIST(mu_);

  // ---- constant after construction ----
  const std::string pad_;
  const logboek::Logger log_;

  mutable kern::Slot mu_;
  // The records, made once with the journal; what it holds is guarded by
  // mu_ as the pointer is.
  std::unique_ptr<Opslag> opslag_ KERN_BEWAAKT_DOOR(mu_);
  std::size_t regels_ KERN_BEWAAKT_DOOR(mu_) = 0;    // lines in the file since the last compaction
  int f_ KERN_BEWAAKT_DOOR(mu_) = -1;                // open for appending; -1 after Sluit or a failed compaction
  std::size_t grootte_ KERN_BEWAAKT_DOOR(mu_) = 0;   // bytes in the file, to cut back a failed append
  bool rafelig_ KERN_BEWAAKT_DOOR(mu_) = false;      // a failed append could not be cut back
  std::size_t nietVoor_ KERN_BEWAAKT_DOOR(mu_) = 0;  // no compaction before regels_ reaches this
  std::uint64_t versie_ KERN_BEWAAKT_DOOR(mu_) = 0;  // see Versie
  mutable std::size_t gekopieerd_ KERN_BEWAAKT_DOOR(mu_) = 0;  // see Gekopieerd
};

// Opens the journal of the data folder: reads "opdrachten.jsonl" (a missing
// file is an empty journal), compacts it and opens it for appending. A read
// error other than a missing file (among them anything but a regular file,
// and a file above kGrootste), or a failed compaction, is returned and no
// journal is made; a read error is also logged. Log: where that and a later
// failed compaction are told; absent: standard error.
kern::Uitkomst<std::unique_ptr<Journaal>> OpenJournaal(const std::string& map,
                                                       std::optional<logboek::Logger> log = std::nullopt);

// The text of every failed write: "het journaal kan niet worden geschreven: <cause>".
inline constexpr std::string_view kSchrijfFout = "het journaal kan niet worden geschreven";
// The text of a failed flush: "het journaal kan niet worden vastgezet: <cause>".
inline constexpr std::string_view kVastzetFout = "het journaal kan niet worden vastgezet";

}  // namespace kavelo::wachtrij
