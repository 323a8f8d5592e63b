#include "wachtrij/journaal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"
#include "kern/taken.h"
#include "wachtrij/intern/journaalregel.h"

namespace kavelo::wachtrij {
namespace {

using kern::Fout;

constexpr mode_t kBestandModus = 0600;

// Whether the reporter may still have something to tell about the record;
// see Openstaand. Gemeld is compared with Stand + "|" + Melding without
// making that text: opening asks this of every record.
bool openstaand(const wachtrij::Klus& k) {
  if (k.Eigen() || k.Gesloten) return false;
  if (!k.Klaar()) return true;
  const std::string_view g = k.Gemeld;
  const bool gemeld = g.size() == k.Stand.size() + 1 + k.Melding.size() && g.starts_with(k.Stand) &&
                      g[k.Stand.size()] == '|' && g.ends_with(k.Melding);
  return !gemeld;
}

Fout nietOpen() {
  return Fout::Nieuw("het journaal is niet open");
}

Fout teGroot(const std::string& pad) {
  return Fout::Nieuw(pad + " is groter dan 1 GiB: zo groot wordt een journaal niet");
}

// Calls f on every text of the record.
template <class F>
void elkeTekst(wachtrij::Klus& k, F f) {
  for (std::string* t : {&k.Koppeling, &k.Printer, &k.Document, &k.Soort, &k.Formaat, &k.Papier, &k.Door, &k.Stap,
                         &k.Stand, &k.Melding, &k.Verzonden.Route, &k.Verzonden.Wachtrij, &k.Verzonden.IPP,
                         &k.Verzonden.Soort, &k.Verzonden.Socket, &k.Verzonden.Taal, &k.Gemeld}) {
    f(*t);
  }
}

// Splits the file into lines as it reads it, so no more than one line
// (at most kLangsteRegel bytes) is held at a time; a line that lies whole
// within one read is not copied at all. A longer line is
// dropped as it streams past; reading goes on after its line feed.
// More than max bytes in all is an error: a file that keeps growing as it
// is read must not hold the opening either.
class Regellezer {
 public:
  template <class Verwerk>
  static Fout Lees(int fd, const std::string& pad, std::size_t max, Verwerk verwerk) {
    std::string regel;
    regel.reserve(64 * 1024);
    bool teLang = false;
    char buf[64 * 1024];
    std::size_t gelezen = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return kern::SysteemFout("read", pad, errno);
      }
      if (n == 0) break;
      gelezen += static_cast<std::size_t>(n);
      if (gelezen > max) return teGroot(pad);
      std::string_view rest(buf, static_cast<std::size_t>(n));
      while (!rest.empty()) {
        const std::size_t eind = rest.find('\n');
        const std::string_view stuk = rest.substr(0, eind);
        if (eind != std::string_view::npos && regel.empty() && !teLang) {
          // A whole line within what was read: handed on where it stands.
          if (stuk.size() <= Journaal::kLangsteRegel) verwerk(zonderCR(stuk));
          rest.remove_prefix(eind + 1);
          continue;
        }
        if (!teLang) {
          if (regel.size() + stuk.size() > Journaal::kLangsteRegel) {
            teLang = true;
            regel.clear();
            regel.shrink_to_fit();
          } else {
            regel.append(stuk);
          }
        }
        if (eind == std::string_view::npos) break;
        if (!teLang) verwerk(zonderCR(regel));
        regel.clear();
        teLang = false;
        rest.remove_prefix(eind + 1);
      }
    }
    if (!teLang && !regel.empty()) verwerk(zonderCR(regel));
    return {};
  }

 private:
  static std::string_view zonderCR(std::string_view r) {
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    return r;
  }
};

// Decoding the lines is most of what opening costs, and a warehouse's
// journal holds some 100 000 records: lines are decoded in batches, each
// batch on a few threads at once, and applied in file order. While one
// batch is decoded, the one before it is applied and the next one read.
//
// Applying a line costs little and no memory of its own: the threads also
// make each line's key and its hash; a line of a key at the end of all
// others (every line of a compacted file) goes to the end of the map
// without a search; any other line finds its key with one hash look-up,
// and its record and line change places with the ones already there, whose
// memory a later batch decodes into. Only a new key takes memory, for its
// record and for the line the compaction at opening writes as it is
// instead of encoding the record again.
class Stapel {
 public:
  static constexpr std::size_t kRegels = 4096;      // lines per batch
  static constexpr std::size_t kBytes = 16u << 20;  // and at most this much text
  static constexpr unsigned kDraden = 4;
  // What one place of a batch keeps of the memory of its line, key and
  // record from batch to batch; one that grew past it (a long line, damage)
  // gives it back once applied. So the batches keep about what they hold,
  // whatever lines came through them before.
  static constexpr std::size_t kHouden = 2048;

  void Voeg(std::string_view regel) {
    ++alleRegels_;
    alleBytes_ += regel.size() + 1;
    Partij& p = partijen_[vullen_];
    p.regels[p.n].assign(regel);
    p.bytes += regel.size();
    if (++p.n >= kRegels || p.bytes >= kBytes) volgende();
  }

  // Decodes and applies what is left. Call after the last Voeg.
  void Verwerk() {
    if (bezig_) {
      taken_.Wacht();
      pasToe(partijen_[1 - vullen_]);
      bezig_ = false;
    }
    Partij& rest = partijen_[vullen_];
    ontleed(rest);
    taken_.Wacht();
    pasToe(rest);
  }

  // True when a file of this size read as exactly what the compaction would
  // write: every line a record, each key once and in ascending order, each
  // line as read (no carriage return, none too long, the last one ended).
  bool AlCompact(std::size_t bestandsgrootte) const {
    return opVolgorde_ && gelezen_.size() == alleRegels_ && alleBytes_ == bestandsgrootte;
  }

  // Hands over the records by key, and for each, in the same order, the
  // line it was read from. Call once, after the last Verwerk.
  void Neem(std::map<std::string, wachtrij::Klus>& klussen, std::vector<std::string>& regels) {
    if (!oplopend_) {
      std::vector<std::string> opVolgorde;
      opVolgorde.reserve(alsGelezen_.size());
      for (const auto& [sleutel, k] : gelezen_) {
        opVolgorde.push_back(std::move(
            alsGelezen_[index_.find(Sleutel{sleutel, std::hash<std::string_view>{}(sleutel)})->second.regel]));
      }
      alsGelezen_ = std::move(opVolgorde);
    }
    index_.clear();
    klussen = std::move(gelezen_);
    regels = std::move(alsGelezen_);
  }

 private:
  // A key with its hash, made once, by the thread that decoded its line.
  struct Sleutel {
    std::string_view tekst;
    std::size_t hash;
    bool operator==(const Sleutel& ander) const { return tekst == ander.tekst; }
  };
  struct Hash {
    std::size_t operator()(const Sleutel& s) const { return s.hash; }
  };
  // Where a key's record and line are.
  struct Plaats {
    wachtrij::Klus* klus;
    std::size_t regel;  // in alsGelezen_
  };

  // One batch, by line: its text, record, key and the key's hash, and
  // whether it is a record. Kept from batch to batch with their memory.
  struct Partij {
    std::vector<std::string> regels = std::vector<std::string>(kRegels);
    std::vector<wachtrij::Klus> records = std::vector<wachtrij::Klus>(kRegels);
    std::vector<std::string> sleutels = std::vector<std::string>(kRegels);
    std::vector<std::size_t> hashes = std::vector<std::size_t>(kRegels);
    std::vector<char> goed = std::vector<char>(kRegels);
    std::size_t n = 0;      // lines in the batch
    std::size_t bytes = 0;  // and their text
  };

  // The batch being filled is full: its decoding starts, the batch before
  // it (decoded meanwhile) is applied, and that one is filled next.
  void volgende() {
    if (bezig_) taken_.Wacht();
    ontleed(partijen_[vullen_]);
    if (bezig_) pasToe(partijen_[1 - vullen_]);
    bezig_ = true;
    vullen_ = 1 - vullen_;
  }

  // Starts decoding the batch on taken_. A share for which no thread can
  // be had (the system refuses one) is decoded here and now instead.
  void ontleed(Partij& p) {
    const std::size_t n = p.n;
    const unsigned draden = std::clamp(std::thread::hardware_concurrency(), 1u, kDraden);
    for (unsigned d = 0; d < draden; ++d) {
      auto deel = [&p, n, d, draden] { ontleedDeel(p, n, d, draden); };
      bool gestart = false;
      try {
        gestart = taken_.Start(deel);
      } catch (const std::system_error&) {
        // std::thread reports a refused thread this way; the share is done below.
      }
      if (!gestart) deel();
    }
  }

  // Decodes lines d, d + stap, d + 2 stap, ... of the first n of the batch.
  static void ontleedDeel(Partij& p, std::size_t n, unsigned d, unsigned stap) {
    for (std::size_t i = d; i < n; i += stap) {
      // A line that is not a record is not an error: it is the torn end of
      // an interrupted write, or damage, and the compaction drops it.
      wachtrij::Klus& k = p.records[i];
      bool gelezen = detail::LeesJournaalRegel(p.regels[i], k);
      if (!gelezen) {
        if (auto algemeen = LeesRegel(p.regels[i])) {
          k = std::move(*algemeen);
          gelezen = true;
        }
      }
      p.goed[i] = gelezen && k.ID != 0;
      if (p.goed[i]) {
        // The record may go into the journal for good: none of its texts
        // keeps much more memory than its value, whatever the place's
        // record held before.
        elkeTekst(k, [](std::string& t) {
          if (t.capacity() > 2 * t.size() + 32) std::string(t).swap(t);
        });
        k.SleutelIn(p.sleutels[i]);
        p.hashes[i] = std::hash<std::string_view>{}(p.sleutels[i]);
      }
    }
  }

  // Applies a decoded batch in file order and empties it.
  void pasToe(Partij& p) {
    for (std::size_t i = 0; i < p.n; ++i) {
      if (!p.goed[i]) {
        opVolgorde_ = false;
        continue;
      }
      // A key beyond all others, as every line of a compacted file is: a
      // new record at the end, without a search.
      if (gelezen_.empty() || gelezen_.rbegin()->first < p.sleutels[i]) {
        nieuw(gelezen_.end(), p, i);
        continue;
      }
      opVolgorde_ = false;
      if (!geindexeerd_) indexeer();
      if (auto it = index_.find(Sleutel{p.sleutels[i], p.hashes[i]}); it != index_.end()) {
        std::swap(*it->second.klus, p.records[i]);
        std::swap(alsGelezen_[it->second.regel], p.regels[i]);
        continue;
      }
      oplopend_ = false;
      nieuw(gelezen_.lower_bound(p.sleutels[i]), p, i);
    }
    for (std::size_t i = 0; i < p.n; ++i) {
      if (p.regels[i].capacity() > kHouden) std::string().swap(p.regels[i]);
      if (p.sleutels[i].capacity() > kHouden) std::string().swap(p.sleutels[i]);
      std::size_t geheugen = 0;
      elkeTekst(p.records[i], [&](std::string& t) { geheugen += t.capacity(); });
      if (geheugen > kHouden) elkeTekst(p.records[i], [](std::string& t) { std::string().swap(t); });
    }
    p.n = 0;
    p.bytes = 0;
  }

  // The record and line of batch line i as a new key, at this place.
  void nieuw(std::map<std::string, wachtrij::Klus>::iterator hint, Partij& p, std::size_t i) {
    auto plek = gelezen_.emplace_hint(hint, p.sleutels[i], std::move(p.records[i]));
    alsGelezen_.push_back(std::move(p.regels[i]));
    if (geindexeerd_) index_.emplace(Sleutel{plek->first, p.hashes[i]}, Plaats{&plek->second, alsGelezen_.size() - 1});
  }

  // From the first line that is not a new key at the end on, every key is
  // found through the index. Until then the keys came in ascending order,
  // so the map's order is that of alsGelezen_.
  void indexeer() {
    index_.reserve(2 * gelezen_.size());
    std::size_t r = 0;
    for (auto& [sleutel, k] : gelezen_) {
      index_.emplace(Sleutel{sleutel, std::hash<std::string_view>{}(sleutel)}, Plaats{&k, r++});
    }
    geindexeerd_ = true;
  }

  Partij partijen_[2];
  int vullen_ = 0;      // the batch being filled
  bool bezig_ = false;  // the other one is decoded or being decoded, not applied yet

  std::map<std::string, wachtrij::Klus> gelezen_;  // key -> latest record
  // The line each record was last read from, in the order the keys were
  // first read (while oplopend_, that is the keys' order).
  std::vector<std::string> alsGelezen_;
  // Views of gelezen_'s keys (a map's nodes stay where they are).
  std::unordered_map<Sleutel, Plaats, Hash> index_;
  bool geindexeerd_ = false;
  std::size_t alleRegels_ = 0;  // lines handed in
  std::size_t alleBytes_ = 0;   // their bytes with a line feed each
  bool oplopend_ = true;        // new keys came in ascending order
  bool opVolgorde_ = true;      // all records, keys ascending, none twice
  // Last, so that it joins the decoding before anything it uses goes.
  kern::Taken taken_;
};

}  // namespace

Journaal::~Journaal() {
  if (f_ >= 0) ::close(f_);
}

kern::Uitkomst<std::unique_ptr<Journaal>> OpenJournaal(const std::string& map, std::optional<logboek::Logger> log) {
  auto j = std::unique_ptr<Journaal>(
      new Journaal((std::filesystem::path(map) / "opdrachten.jsonl").lexically_normal().string(),
                   log ? std::move(*log) : logboek::Logger({std::make_shared<logboek::FdSchrijver>(2)})));
  Stapel stapel;
  bool alCompact = false;
  // Whatever stands in the journal's place (a FIFO, a link to a device, a
  // file of gigabytes) ends the opening with an error and a line in the
  // log, never a wait or an endless read: the start must end.
  const auto mislukt = [&j](const Fout& f) {
    j->log_.Fout("journaal lezen lukt niet", {{"pad", j->pad_}, {"fout", f}});
    return kern::Mis(f);
  };
  auto bestand = kern::GewoonBestand::Open(j->pad_);
  if (!bestand && !bestand.error().Is(kern::FoutBestaatNiet())) return mislukt(bestand.error());
  if (bestand) {
    if (bestand->Grootte() > Journaal::kGrootste) return mislukt(teGroot(j->pad_));
    struct stat st {};
    bool grootte = false;
    {
      const kern::GewoonBestand b = std::move(*bestand);  // closed at the end of this block
      if (Fout f = Regellezer::Lees(b.Fd(), j->pad_, Journaal::kGrootste,
                                    [&](std::string_view regel) { stapel.Voeg(regel); })) {
        return mislukt(f);
      }
      grootte = ::fstat(b.Fd(), &st) == 0;
    }
    stapel.Verwerk();
    // A file of another mode is written anew, private.
    alCompact =
        grootte && (st.st_mode & 0777) == kBestandModus && stapel.AlCompact(static_cast<std::size_t>(st.st_size));
  }
  std::vector<std::string> alsGelezen;  // the line of each record, in key order
  {
    kern::OpSlot vast(j->mu_);
    stapel.Neem(j->klussen_, alsGelezen);
    for (const auto& p : j->klussen_) j->onthoud(p);
    // A file that is already what the compaction would write (as the last
    // compaction or a clean stop left it, and nothing expired since) is not
    // written again: at warehouse scale that write and its flush are most
    // of the time an opening takes.
    if (alCompact && !j->verlopen()) {
      if (Fout f = j->openVoorToevoegen()) return kern::Mis(f);
    } else if (Fout f = j->compact(&alsGelezen)) {
      return kern::Mis(f);
    }
  }
  return j;
}

Fout Journaal::compact(const std::vector<std::string>* alsGelezen) {
  const kern::Tijd grens = kern::Tijd::Nu().Plus(-std::chrono::duration_cast<std::chrono::nanoseconds>(kBewaar));
  // The lines read for the records that stay, in the map's order.
  std::vector<const std::string*> regels;
  if (alsGelezen) regels.reserve(klussen_.size());
  std::size_t i = 0;
  for (auto it = klussen_.begin(); it != klussen_.end(); ++i) {
    if (it->second.Bijgewerkt < grens) {
      vergeet(*it);
      it = klussen_.erase(it);
    } else {
      if (alsGelezen) regels.push_back(&(*alsGelezen)[i]);
      ++it;
    }
  }

  // std::map keeps its keys in ascending byte order already.
  std::string inhoud;
  if (alsGelezen) {
    std::size_t bytes = 0;
    for (const std::string* r : regels) bytes += r->size() + 1;
    inhoud.reserve(bytes);
  }
  i = 0;
  for (const auto& [sleutel, k] : klussen_) {
    if (alsGelezen && !regels[i++]->empty()) {
      inhoud += *regels[i - 1];
      inhoud += '\n';
      continue;
    }
    auto regel = Regel(k);
    if (!regel) return regel.error();
    inhoud += *regel;
  }

  if (Fout f = instelling::SchrijfVeilig(pad_, inhoud, kBestandModus)) {
    // The old handle stays while the old file is still the journal, so a
    // failure that passes (a full disk) does not stop the journal. Only a
    // rewrite that got as far as the rename leaves a new file in its place.
    if (!vervangen()) return Fout::Wikkel(kSchrijfFout, f);
  }
  kern::Negeer(sluitBestand(), "the old file is replaced; its close error does not matter now");
  return openVoorToevoegen();
}

bool Journaal::verlopen() const {
  const kern::Tijd grens = kern::Tijd::Nu().Plus(-std::chrono::duration_cast<std::chrono::nanoseconds>(kBewaar));
  return std::any_of(klussen_.begin(), klussen_.end(),
                     [&](const auto& paar) { return paar.second.Bijgewerkt < grens; });
}

Fout Journaal::openVoorToevoegen() {
  // O_NONBLOCK: opening a FIFO that stands in the file's place for writing
  // would wait for a reader; for a regular file it changes nothing.
  const int fd = ::open(pad_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kern::SysteemFout("open", pad_, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const Fout f = kern::SysteemFout("stat", pad_, errno);
    ::close(fd);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fout::Wikkel("open " + pad_, kern::FoutGeenGewoonBestand());
  }
  f_ = fd;
  regels_ = klussen_.size();
  grootte_ = static_cast<std::size_t>(st.st_size);
  rafelig_ = false;
  return {};
}

bool Journaal::vervangen() const {
  if (f_ < 0) return false;  // nothing to go on with: the failure stands
  // A journal file that is gone or cannot be looked at counts as replaced:
  // appending to what may be an unlinked file would lose every line.
  struct stat open {
  }, op_pad{};
  if (::fstat(f_, &open) != 0 || ::stat(pad_.c_str(), &op_pad) != 0) return true;
  return open.st_dev != op_pad.st_dev || open.st_ino != op_pad.st_ino;
}

Fout Journaal::sluitBestand() {
  if (f_ < 0) return {};
  const int fd = f_;
  f_ = -1;
  if (::close(fd) != 0) return kern::SysteemFout("close", pad_, errno);
  return {};
}

void Journaal::snijTerug(std::size_t geschreven) {
  if (geschreven == 0) return;
  if (::ftruncate(f_, static_cast<off_t>(grootte_)) == 0) return;
  grootte_ += geschreven;
  rafelig_ = true;
}

Fout Journaal::Zet(wachtrij::Klus k) {
  kern::OpSlot vast(mu_);
  k.Bijgewerkt = kern::Tijd::Nu();
  auto regel = Regel(k);
  if (!regel) return regel.error();
  // A line the opening would skip is a record lost at the next start.
  if (regel->size() > kLangsteRegel + 1) return Fout::Wikkel(kSchrijfFout, Fout::Nieuw("de regel is langer dan 1 MiB"));
  if (f_ < 0) return Fout::Wikkel(kSchrijfFout, nietOpen());
  // After an append that failed and could not be cut back, the file may end
  // in half a line; a line feed first keeps that fragment off this record.
  if (rafelig_) regel->insert(0, 1, '\n');

  std::size_t geschreven = 0;
  // One write call for the whole line; the kernel only splits it when the
  // disk is full or a limit is reached, and then the next round reports why.
  while (geschreven < regel->size()) {
    const ssize_t n = ::write(f_, regel->data() + geschreven, regel->size() - geschreven);
    if (n < 0) {
      if (errno == EINTR) continue;
      const Fout oorzaak = kern::SysteemFout("write", pad_, errno);
      snijTerug(geschreven);
      return Fout::Wikkel(kSchrijfFout, oorzaak);
    }
    geschreven += static_cast<std::size_t>(n);
  }
  if (::fsync(f_) != 0) {
    // Memory keeps the old record, so the file must not keep the new one.
    const Fout oorzaak = kern::SysteemFout("sync", pad_, errno);
    snijTerug(geschreven);
    return Fout::Wikkel(kVastzetFout, oorzaak);
  }
  grootte_ += geschreven;
  rafelig_ = false;
  auto [plek, nieuw] = klussen_.try_emplace(k.Sleutel());
  if (!nieuw) vergeet(*plek);
  plek->second = std::move(k);
  onthoud(*plek);
  ++regels_;
  if (regels_ > 4 * klussen_.size() + 1000 && regels_ >= nietVoor_) {
    // The record is safe in the file and in memory whatever happens here.
    if (Fout f = compact()) {
      nietVoor_ = regels_ + kOpnieuwCompacteren;
      log_.Fout("journaal opschonen lukt niet", {{"fout", f}, {"regels", regels_}});
    }
  }
  return {};
}

std::optional<wachtrij::Klus> Journaal::Klus(const std::string& sleutel) const {
  kern::OpSlot vast(mu_);
  auto it = klussen_.find(sleutel);
  if (it == klussen_.end()) return std::nullopt;
  ++gekopieerd_;
  return it->second;
}

std::vector<wachtrij::Klus> Journaal::Alle() const {
  // Sorting pointers and copying each record once is several times cheaper
  // than sorting the copies; the reporter calls this every few seconds.
  kern::OpSlot vast(mu_);
  std::vector<const wachtrij::Klus*> volgorde;
  volgorde.reserve(klussen_.size());
  for (const auto& [sleutel, k] : klussen_) volgorde.push_back(&k);
  // Stable over the map's key order, so ties beyond ID keep a fixed order.
  std::stable_sort(volgorde.begin(), volgorde.end(), [](const wachtrij::Klus* a, const wachtrij::Klus* b) {
    if (a->Ontvangen != b->Ontvangen) return a->Ontvangen > b->Ontvangen;
    return a->ID > b->ID;
  });
  std::vector<wachtrij::Klus> alle;
  alle.reserve(volgorde.size());
  for (const wachtrij::Klus* k : volgorde) alle.push_back(*k);
  gekopieerd_ += alle.size();
  return alle;
}

bool Journaal::MeldVolgorde::operator()(const Plek* a, const Plek* b) const {
  const wachtrij::Klus& x = a->second;
  const wachtrij::Klus& y = b->second;
  if (x.Koppeling != y.Koppeling) return x.Koppeling < y.Koppeling;
  if (x.Ontvangen != y.Ontvangen) return x.Ontvangen > y.Ontvangen;
  if (x.ID != y.ID) return x.ID > y.ID;
  return a->first < b->first;
}

void Journaal::onthoud(const Plek& p) {
  if (openstaand(p.second)) openstaand_.insert(&p);
}

std::vector<wachtrij::Klus> Journaal::Openstaand(std::string_view koppeling) const {
  kern::OpSlot vast(mu_);
  const auto [van, tot] = openstaand_.equal_range(koppeling);
  std::vector<wachtrij::Klus> uit;
  for (auto it = van; it != tot; ++it) uit.push_back((*it)->second);
  gekopieerd_ += uit.size();
  return uit;
}

std::size_t Journaal::Gekopieerd() const {
  kern::OpSlot vast(mu_);
  return gekopieerd_;
}

Fout Journaal::Sluit() {
  kern::OpSlot vast(mu_);
  return sluitBestand();
}

}  // namespace kavelo::wachtrij
