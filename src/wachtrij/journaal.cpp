#include "wachtrij/journaal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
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

// Splits the file into lines as it reads it, so no more than one line
// (at most kLangsteRegel bytes) is held at a time. A longer line is
// dropped as it streams past; reading goes on after its line feed.
class Regellezer {
 public:
  template <class Verwerk>
  static Fout Lees(int fd, const std::string& pad, Verwerk verwerk) {
    std::string regel;
    regel.reserve(64 * 1024);
    bool teLang = false;
    char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return kern::SysteemFout("read", pad, errno);
      }
      if (n == 0) break;
      std::string_view rest(buf, static_cast<std::size_t>(n));
      while (!rest.empty()) {
        const std::size_t eind = rest.find('\n');
        const std::string_view stuk = rest.substr(0, eind);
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
// batch on a few threads at once, and applied in file order.
class Stapel {
 public:
  static constexpr std::size_t kRegels = 4096;      // lines per batch
  static constexpr std::size_t kBytes = 16u << 20;  // and at most this much text
  static constexpr unsigned kDraden = 4;

  std::map<std::string, wachtrij::Klus> gelezen;  // key -> latest record
  // The line each record was read from: the compaction at opening writes it
  // as it is instead of encoding the record again.
  std::map<std::string, std::string> alsGelezen;

  void Voeg(std::string_view regel) {
    bytes_ += regel.size();
    ++alleRegels_;
    alleBytes_ += regel.size() + 1;
    regels_.emplace_back(regel);
    if (regels_.size() >= kRegels || bytes_ >= kBytes) Verwerk();
  }

  void Verwerk() {
    const std::size_t n = regels_.size();
    // Kept from batch to batch: a fresh one each time costs page faults.
    records_.resize(n);
    const unsigned draden = std::clamp(std::thread::hardware_concurrency(), 1u, kDraden);
    {
      kern::Taken taken;
      for (unsigned d = 0; d < draden; ++d) {
        (void)taken.Start([&, d] {
          for (std::size_t i = d; i < n; i += draden) {
            // A line that is not a record is not an error: it is the torn
            // end of an interrupted write, or damage, and the compaction
            // drops it.
            std::optional<wachtrij::Klus> k = detail::LeesJournaalRegel(regels_[i]);
            if (!k) {
              if (auto algemeen = LeesRegel(regels_[i])) k = std::move(*algemeen);
            }
            if (k && k->ID != 0) records_[i] = std::move(*k);
          }
        });
      }
    }  // joins
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<wachtrij::Klus>& k = records_[i];
      if (!k) {
        opVolgorde_ = false;
        continue;
      }
      std::string sleutel = k->Sleutel();
      if (gelezen.empty() || gelezen.rbegin()->first < sleutel) {
        // A key beyond all others, as every line of a compacted file is:
        // it goes at the end without a search.
        alsGelezen.emplace_hint(alsGelezen.end(), sleutel, std::move(regels_[i]));
        gelezen.emplace_hint(gelezen.end(), std::move(sleutel), std::move(*k));
      } else {
        opVolgorde_ = false;
        alsGelezen.insert_or_assign(sleutel, std::move(regels_[i]));
        gelezen.insert_or_assign(std::move(sleutel), std::move(*k));
      }
      k.reset();
    }
    regels_.clear();
    bytes_ = 0;
  }

  // True when a file of this size read as exactly what the compaction would
  // write: every line a record, each key once and in ascending order, each
  // line as read (no carriage return, none too long, the last one ended).
  bool AlCompact(std::size_t bestandsgrootte) const {
    return opVolgorde_ && gelezen.size() == alleRegels_ && alleBytes_ == bestandsgrootte;
  }

 private:
  std::vector<std::string> regels_;
  std::vector<std::optional<wachtrij::Klus>> records_;  // the records of regels_, by index
  std::size_t bytes_ = 0;
  std::size_t alleRegels_ = 0;  // lines handed in
  std::size_t alleBytes_ = 0;   // their bytes with a line feed each
  bool opVolgorde_ = true;      // all records, keys ascending, none twice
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
  const int fd = ::open(j->pad_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) return kern::Mis(kern::SysteemFout("open", j->pad_, errno));
  if (fd >= 0) {
    Fout f = Regellezer::Lees(fd, j->pad_, [&](std::string_view regel) { stapel.Voeg(regel); });
    struct stat st {};
    const bool grootte = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (f) return kern::Mis(f);
    stapel.Verwerk();
    // A file of another mode is written anew, private.
    alCompact =
        grootte && (st.st_mode & 0777) == kBestandModus && stapel.AlCompact(static_cast<std::size_t>(st.st_size));
  }
  {
    kern::OpSlot vast(j->mu_);
    j->klussen_ = std::move(stapel.gelezen);
    for (const auto& p : j->klussen_) j->onthoud(p);
    // A file that is already what the compaction would write (as the last
    // compaction or a clean stop left it, and nothing expired since) is not
    // written again: at warehouse scale that write and its flush are most
    // of the time an opening takes.
    if (alCompact && !j->verlopen()) {
      if (Fout f = j->openVoorToevoegen()) return kern::Mis(f);
    } else if (Fout f = j->compact(&stapel.alsGelezen)) {
      return kern::Mis(f);
    }
  }
  return j;
}

Fout Journaal::compact(const std::map<std::string, std::string>* alsGelezen) {
  const kern::Tijd grens = kern::Tijd::Nu().Plus(-std::chrono::duration_cast<std::chrono::nanoseconds>(kBewaar));
  for (auto it = klussen_.begin(); it != klussen_.end();) {
    if (it->second.Bijgewerkt < grens) {
      vergeet(*it);
      it = klussen_.erase(it);
    } else {
      ++it;
    }
  }

  // std::map keeps its keys in ascending byte order already.
  std::string inhoud;
  // Both maps in key order: the line read for a key is found by walking
  // alongside, not by a search per key.
  std::map<std::string, std::string>::const_iterator gelezen;
  if (alsGelezen) gelezen = alsGelezen->begin();
  for (const auto& [sleutel, k] : klussen_) {
    if (alsGelezen) {
      while (gelezen != alsGelezen->end() && gelezen->first < sleutel) ++gelezen;
      if (gelezen != alsGelezen->end() && gelezen->first == sleutel) {
        inhoud += gelezen->second;
        inhoud += '\n';
        continue;
      }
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
  const int fd = ::open(pad_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return kern::SysteemFout("open", pad_, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const Fout f = kern::SysteemFout("stat", pad_, errno);
    ::close(fd);
    return f;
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
