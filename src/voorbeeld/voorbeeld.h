// Package voorbeeld: what each label looked like.
//
// For every job whose document this program rasterised itself (label and
// receipt printers), the first page's one-bit image is kept as a small PNG,
// so that the window can show what was printed. Where it sits among the
// packages: the output layer (printen) reduces the page it drew to a
// Plaatje and hands it over with the prepared document; the job queue
// (wachtrij), which knows the job's key, hands it to the Opslag after the
// job's journal record; the service (dienst) owns the Opslag and gives the
// window server (scherm) a preview by a job's key. This package needs only
// kern and logboek, so none of them builds on another for it.
//
//   auto p = voorbeeld::Verklein(beeld.Breedte(), beeld.Hoogte(), beeld.Punten(), 203);
//   opslag.Zet(klus.Sleutel(), std::make_shared<const voorbeeld::Plaatje>(std::move(p)));
//   ...
//   if (auto maat = opslag.Maat(sleutel)) ...          // there is one, this large
//   auto png = opslag.Lees(sleutel);                    // its bytes, checked
//
// On disk: the folder "voorbeelden" of the data folder (0700), one file
// per job, mode 0600 (labels carry addresses), named after a hash of the
// job's key, so that a key never becomes a path. A file is written whole
// under another name and then renamed. The folder holds at most the 8 days
// the journal keeps and at most 50 MB in all; beyond either bound the
// oldest files go first.
//
// A preview never holds a job up: Zet only queues it (at most 16 waiting;
// more are dropped), and one task of the Opslag encodes and writes. A write
// that fails (a full disk, a file size limit) leaves no file and no
// preview, and says so once in the log until a write works again.
//
// A job's file name is a hash of its key (a SHA-256): the store remembers
// the names of the keys it was asked about, so that a snapshot, which asks
// MaatVoor of each of today's jobs every time, hashes each key once.
//
// Thread safety: every method may be called from any thread at any time.
// The lock mu_ guards the index, the names and the queue, and is never held
// while encoding or writing; the writer's file work happens on its own task.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kern/fout.h"
#include "kern/slot.h"
#include "kern/taken.h"
#include "logboek/logboek.h"

namespace kavelo::voorbeeld {

// The widest preview, in pixels.
inline constexpr std::int64_t kMaxBreedte = 240;
// The longest preview, in pixels: a page as long as the rasteriser draws.
inline constexpr std::int64_t kMaxHoogte = 12000;
// The largest preview file that is read.
inline constexpr std::size_t kMaxBestand = std::size_t{1} << 20;
// How many bytes the folder holds at most, and for how long.
inline constexpr std::uint64_t kMaxSamen = 50'000'000;
inline constexpr std::chrono::hours kBewaarTijd{24 * 8};
// The folder in the data folder.
inline constexpr std::string_view kMap = "voorbeelden";

// A one-bit image in the layout of the printing path (raster::Beeld): rows
// of (Breedte + 7) / 8 bytes, top row first; the leftmost pixel of a byte
// is its most significant bit; a set bit is black. With the size of the
// page it came from, in millimetres.
struct Plaatje {
  std::int64_t Breedte = 0;
  std::int64_t Hoogte = 0;
  std::string Punten;
  double BreedteMM = 0;
  double HoogteMM = 0;
  friend bool operator==(const Plaatje&, const Plaatje&) = default;
};

// The page of breedte × hoogte dots at dpi (its dots in the layout above)
// reduced to at most kMaxBreedte pixels wide by nearest neighbour, so that
// bars stay sharp: a page at most that wide stays as it is; a wider one
// becomes kMaxBreedte wide and round(hoogte × kMaxBreedte / breedte) high
// (at least 1), pixel (x, y) taking the dot ((2x + 1) × breedte / (2 ×
// kMaxBreedte), (2y + 1) × hoogte / (2 × new height)), in integers. Pages
// longer than kMaxHoogte after that keep their first kMaxHoogte rows. An
// empty page, or dots that do not match the size, give an empty Plaatje.
Plaatje Verklein(std::int64_t breedte, std::int64_t hoogte, std::span<const std::uint8_t> punten, std::int64_t dpi);

// The PNG of a Plaatje: greyscale, one bit a pixel (0 black, 1 white), its
// physical size in the pHYs chunk (pixels per metre), nothing else.
kern::Uitkomst<std::string> PNG(const Plaatje& p);

// The size of a label in whole millimetres.
struct Maat {
  int BreedteMM = 0;
  int HoogteMM = 0;
  friend bool operator==(const Maat&, const Maat&) = default;
};

// The size a preview PNG says it has (from its pHYs chunk), when the bytes
// begin as a PNG of this package does; nothing else is checked.
std::optional<Maat> MaatVan(std::string_view png);

// Whether these bytes are a preview that can be shown: at most
// kMaxBestand bytes, a PNG that decodes whole, at most kMaxBreedte ×
// kMaxHoogte pixels. The reason when not.
kern::Fout Controleer(std::string_view png);

// The file name of a job's preview: 32 hex digits of the SHA-256 of the
// key, and ".png".
std::string Bestandsnaam(std::string_view sleutel);

struct Opties {
  std::uint64_t MaxSamen = kMaxSamen;
  std::chrono::seconds BewaarTijd = kBewaarTijd;
  logboek::Logger Log;
  // Called (from the writer's task) after a preview has been written.
  std::function<void()> Veranderd;
};

class Opslag {
 public:
  // The store in this folder (created at the first write). What the folder
  // already holds is indexed, and what is beyond the bounds removed, before
  // this returns; left-over temporary files go too.
  Opslag(std::string map, Opties opties);
  // Stops the writer (Stop).
  ~Opslag();
  Opslag(const Opslag&) = delete;
  Opslag& operator=(const Opslag&) = delete;

  // Queues the preview of a job (replacing an older one of the same key
  // when written). Never waits on the disk.
  void Zet(std::string sleutel, std::shared_ptr<const Plaatje> plaatje) KERN_SLUIT_UIT(mu_);
  // The size of the job's preview when there is one.
  std::optional<Maat> MaatVoor(std::string_view sleutel) const KERN_SLUIT_UIT(mu_);
  // The job's preview file, checked (Controleer). A preview that is not
  // there is FoutGeen(); a damaged one gives its reason.
  kern::Uitkomst<std::string> Lees(std::string_view sleutel) const KERN_SLUIT_UIT(mu_);

  // Stops the writer and waits for it; previews still waiting are dropped,
  // later ones are not taken, and Veranderd is not called again.
  // Idempotent.
  void Stop() KERN_SLUIT_UIT(mu_);

  // For tests: waits until every queued preview has been written (or
  // failed), Veranderd called. True when that happened within max.
  bool WachtTotBewaard(std::chrono::milliseconds max) KERN_SLUIT_UIT(mu_);

  // How many keys have been hashed into a file name since the store was
  // made: what its look-ups cost, as a count rather than a time.
  std::size_t Gehasht() const KERN_SLUIT_UIT(mu_);

  // The most names remembered: more than a busy warehouse's day of jobs
  // (12 500). Beyond it they are forgotten at once and asked again.
  static constexpr std::size_t kMaxNamen = 16384;

 private:
  struct Bestand {
    std::uint64_t grootte = 0;
    std::chrono::system_clock::time_point gewijzigd;
    std::optional<Maat> maat;
  };

  void schrijver() KERN_SLUIT_UIT(mu_);
  kern::Fout schrijf(const std::string& naam, const std::string& png);
  // Takes what is beyond the bounds out of the index, oldest first; the
  // files to remove (after the lock is let go) are added to weg.
  void snoei(std::vector<std::string>& weg) KERN_VEREIST(mu_);
  void leesMap() KERN_SLUIT_UIT(mu_);
  // The file name of the key (Bestandsnaam), remembered in namen_.
  const std::string& naamVan(std::string_view sleutel) const KERN_VEREIST(mu_);

  struct TekstHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  const std::string map_;
  const Opties opties_;

  mutable kern::Slot mu_;
  kern::Wachtpunt wek_;
  // file name -> what it is; hashed, as a snapshot looks up each of today's
  // jobs among the folder's thousands
  std::unordered_map<std::string, Bestand> bestanden_ KERN_BEWAAKT_DOOR(mu_);
  // key -> its file name; at most kMaxNamen
  mutable std::unordered_map<std::string, std::string, TekstHash, std::equal_to<>> namen_ KERN_BEWAAKT_DOOR(mu_);
  mutable std::size_t gehasht_ KERN_BEWAAKT_DOOR(mu_) = 0;  // see Gehasht
  std::deque<std::pair<std::string, std::shared_ptr<const Plaatje>>> rij_ KERN_BEWAAKT_DOOR(mu_);
  bool bezig_ KERN_BEWAAKT_DOOR(mu_) = false;  // the writer has one in hand
  bool stop_ KERN_BEWAAKT_DOOR(mu_) = false;
  bool gemeld_ KERN_BEWAAKT_DOOR(mu_) = false;  // a failed write has been logged
  unsigned teller_ = 0;                         // the writer's task only: names of temporary files
  kern::Taken taken_;
};

// The error of a preview that is not there; compare with Is().
const kern::Fout& FoutGeen();

}  // namespace kavelo::voorbeeld
