// The store of previews: the index of the folder, the writer's task, and
// the bounds of 8 days and 50 MB.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "kern/bestand.h"
#include "voorbeeld/voorbeeld.h"

namespace kavelo::voorbeeld {
namespace {

// Previews waiting for the writer at most; one more is dropped.
constexpr std::size_t kMaxRij = 16;
// What is read of a file to learn its size.
constexpr std::size_t kKopLengte = 512;

using Klok = std::chrono::system_clock;

// A descriptor closed when it goes out of scope.
struct Fd {
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    // Below 0 there is nothing to close: an open that failed, or a descriptor schrijf has already
    // closed itself.
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A name as Bestandsnaam makes it.
bool isVoorbeeld(std::string_view n) {
  // 32 hex digits and the 4 characters of ".png". The length is tested first, so that end() - 4
  // stays inside the name.
  return n.size() == 36 && n.ends_with(".png") && std::all_of(n.begin(), n.end() - 4, isHex);
}

// A temporary file of a write that did not finish.
bool isHalf(std::string_view n) {
  return n.starts_with(".") && n.ends_with(".tmp");
}

// The folder, never a link in its place; made (0700) when maak and absent.
int openMap(const std::string& map, bool maak) {
  if (maak && ::mkdir(map.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  // mkdir also says EEXIST for a link or a plain file; the flags here make the open fail on those.
  return ::open(map.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Klok::time_point tijdVan(const struct stat& st) {
  return Klok::time_point(std::chrono::duration_cast<Klok::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

const kern::Fout& FoutGeen() {
  static const kern::Fout f = kern::Fout::Nieuw("er is geen voorbeeld van deze opdracht");
  return f;
}

Opslag::Opslag(std::string map, Opties opties) : map_(std::move(map)), opties_(std::move(opties)) {
  // The index is filled before the writer starts, so the first preview written is already weighed
  // against what the folder held.
  leesMap();
  taken_.Start([this] { schrijver(); });
}

Opslag::~Opslag() {
  Stop();
}

void Opslag::Stop() {
  {
    kern::OpSlot vast(mu_);
    stop_ = true;
  }
  wek_.SeinAlle();
  // Waited for without mu_: the writer takes that lock again to finish the preview it has in hand.
  taken_.Wacht();
}

void Opslag::leesMap() {
  Fd map(openMap(map_, false));
  if (map.fd < 0) return;
  // Labels carry addresses: the folder is this user's only.
  struct stat st {};
  if (::fstat(map.fd, &st) == 0 && (st.st_mode & 0777) != 0700) ::fchmod(map.fd, 0700);
  // closedir closes the descriptor it was given; the duplicate keeps map.fd open for the removals
  // at the end.
  DIR* d = ::fdopendir(::dup(map.fd));
  if (!d) return;
  std::unordered_map<std::string, Bestand> gevonden;
  while (dirent* e = ::readdir(d)) {
    const std::string naam = e->d_name;
    // The writer has not started yet, so this cannot be a file this store is still writing.
    if (isHalf(naam)) {
      ::unlinkat(map.fd, naam.c_str(), 0);
      continue;
    }
    if (!isVoorbeeld(naam)) continue;
    if (::fstatat(map.fd, naam.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Bestand b{.grootte = static_cast<std::uint64_t>(st.st_size), .gewijzigd = tijdVan(st)};
    // O_NONBLOCK keeps the open from hanging should the name have become a pipe since fstatat.
    Fd f(::openat(map.fd, naam.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.fd >= 0) {
      std::string kop(kKopLengte, '\0');
      const ssize_t n = ::read(f.fd, kop.data(), kop.size());
      // Only the bytes really read are looked at. In a file made by PNG, signature and IHDR take
      // 33 bytes and pHYs 21 more, well within kKopLengte.
      if (n > 0) b.maat = MaatVan(std::string_view(kop).substr(0, static_cast<std::size_t>(n)));
    }
    // A file whose size cannot be read is kept in the count (it takes
    // room) and shown as nothing.
    if (!b.maat) b.maat = Maat{};
    gevonden[naam] = b;
  }
  ::closedir(d);
  std::vector<std::string> weg;
  {
    kern::OpSlot vast(mu_);
    bestanden_ = std::move(gevonden);
    snoei(weg);
  }
  for (const auto& n : weg) ::unlinkat(map.fd, n.c_str(), 0);
}

// Two passes: age first, adding up what stays, then size over the survivors. Only the index
// changes here; the callers unlink the names in weg once mu_ is free.
void Opslag::snoei(std::vector<std::string>& weg) {
  const auto nu = Klok::now();
  std::uint64_t samen = 0;
  for (auto it = bestanden_.begin(); it != bestanden_.end();) {
    if (nu - it->second.gewijzigd > opties_.BewaarTijd) {
      weg.push_back(it->first);
      it = bestanden_.erase(it);
    } else {
      samen += it->second.grootte;
      ++it;
    }
  }
  if (samen <= opties_.MaxSamen) return;
  std::vector<std::pair<Klok::time_point, std::string>> oud;
  for (const auto& [naam, b] : bestanden_) oud.emplace_back(b.gewijzigd, naam);
  // Pairs sort by time and then by name, so files of the same moment go in a fixed order. With the
  // default bound, 60 files of 1,000,000 bytes lose their ten oldest; exactly 50,000,000 may stay.
  std::sort(oud.begin(), oud.end());
  for (const auto& [tijd, naam] : oud) {
    if (samen <= opties_.MaxSamen) break;
    samen -= bestanden_[naam].grootte;
    bestanden_.erase(naam);
    weg.push_back(naam);
  }
}

void Opslag::Zet(std::string sleutel, std::shared_ptr<const Plaatje> plaatje) {
  if (!plaatje) return;
  {
    kern::OpSlot vast(mu_);
    // When the queue is full the newcomer is dropped, not one already waiting.
    if (stop_ || rij_.size() >= kMaxRij) return;
    rij_.emplace_back(std::move(sleutel), std::move(plaatje));
  }
  // wek_ is shared by the writer and WachtTotBewaard, each with its own condition, so all are
  // woken.
  wek_.SeinAlle();
}

// The reference holds until a later call empties namen_; use or copy it before letting go of mu_,
// as Lees does.
const std::string& Opslag::naamVan(std::string_view sleutel) const {
  if (auto it = namen_.find(sleutel); it != namen_.end()) return it->second;
  // Emptied before the insertion, so the map never grows past kMaxNamen.
  if (namen_.size() >= kMaxNamen) namen_.clear();
  ++gehasht_;
  return namen_.emplace(std::string(sleutel), Bestandsnaam(sleutel)).first->second;
}

std::size_t Opslag::Gehasht() const {
  kern::OpSlot vast(mu_);
  return gehasht_;
}

std::optional<Maat> Opslag::MaatVoor(std::string_view sleutel) const {
  kern::OpSlot vast(mu_);
  auto it = bestanden_.find(naamVan(sleutel));
  if (it == bestanden_.end()) return std::nullopt;
  // A file without a readable size gives 0 × 0, which differs from nullopt: the preview exists,
  // its size is unknown.
  return it->second.maat.value_or(Maat{});
}

kern::Uitkomst<std::string> Opslag::Lees(std::string_view sleutel) const {
  std::string naam;
  {
    kern::OpSlot vast(mu_);
    naam = naamVan(sleutel);
    if (!bestanden_.contains(naam)) return kern::Mis(FoutGeen());
  }
  // Read without the lock, so the writer may prune the file after the index was asked. That shows
  // up as a missing file and gets the same answer as a key never seen.
  auto bytes = kern::LeesGewoonBestand(map_ + "/" + naam, kMaxBestand);
  if (!bytes) {
    if (bytes.error().Is(kern::FoutBestaatNiet())) return kern::Mis(FoutGeen());
    return kern::Mis(bytes.error());
  }
  if (kern::Fout f = Controleer(*bytes)) return kern::Mis(kern::Fout::Wikkel(map_ + "/" + naam, f));
  return std::move(*bytes);
}

bool Opslag::WachtTotBewaard(std::chrono::milliseconds max) {
  kern::OpSlot vast(mu_);
  // An empty queue is not enough: the writer takes a preview out before writing it, and bezig_
  // covers that stretch. A stop ends the wait too, as the writer then leaves the queue as it is.
  return wek_.WachtTot(vast, std::chrono::steady_clock::now() + max,
                       [&]() KERN_GEEN_ANALYSE { return stop_ || (rij_.empty() && !bezig_); });
}

kern::Fout Opslag::schrijf(const std::string& naam, const std::string& png) {
  Fd map(openMap(map_, true));
  if (map.fd < 0) return kern::SysteemFout("open", map_, errno);
  // The leading dot and ".tmp" are what isHalf looks for, so a later start clears away what a
  // crash leaves. Process number and counter keep the name new, as O_EXCL demands.
  const std::string half = fmt::format(".{}.{}.{}.tmp", naam, ::getpid(), teller_++);
  Fd f(::openat(map.fd, half.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (f.fd < 0) return kern::SysteemFout("open", map_ + "/" + half, errno);
  std::string_view rest = png;
  while (!rest.empty()) {
    const ssize_t n = ::write(f.fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before unlinkat can overwrite it. A write of 0 bytes sets no errno and is
      // reported as a full disk.
      const int e = n < 0 ? errno : ENOSPC;
      ::unlinkat(map.fd, half.c_str(), 0);
      return kern::SysteemFout("write", map_ + "/" + half, e);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closed by hand because close can still report a failed write; the -1 then keeps the destructor
  // from closing the number a second time.
  const int dicht = ::close(f.fd);
  f.fd = -1;
  // The rename replaces an older preview of the same key in one step: a reader opens either the
  // old file or the new one, never half of one.
  if (dicht != 0 || ::renameat(map.fd, half.c_str(), map.fd, naam.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(map.fd, half.c_str(), 0);
    return kern::SysteemFout("rename", map_ + "/" + naam, e);
  }
  return {};
}

void Opslag::schrijver() {
  for (;;) {
    std::pair<std::string, std::shared_ptr<const Plaatje>> werk;
    {
      kern::OpSlot vast(mu_);
      wek_.Wacht(vast, [&]() KERN_GEEN_ANALYSE { return stop_ || !rij_.empty(); });
      if (stop_) return;
      werk = std::move(rij_.front());
      rij_.pop_front();
      // Set under the same lock as the pop, so that nobody sees an empty queue and an idle writer
      // while a preview is in hand.
      bezig_ = true;
    }
    // Hashed directly, since naamVan needs mu_; it therefore does not count in Gehasht.
    const std::string naam = Bestandsnaam(werk.first);
    kern::Fout fout;
    auto png = PNG(*werk.second);
    if (!png) {
      fout = png.error();
    } else {
      fout = schrijf(naam, *png);
    }
    std::vector<std::string> weg;
    bool melden = false;
    {
      kern::OpSlot vast(mu_);
      if (!fout) {
        // Indexed only after the rename, so a size is not given for a preview still being written.
        // Assigning replaces an older entry of the same name, so its bytes are not counted twice.
        bestanden_[naam] = Bestand{.grootte = png->size(), .gewijzigd = Klok::now(), .maat = MaatVan(*png)};
        snoei(weg);
        gemeld_ = false;
      } else if (!gemeld_) {
        melden = gemeld_ = true;
      }
    }
    if (!weg.empty()) {
      Fd map(openMap(map_, false));
      // Only this task writes previews once the store has started, so none of these names can get
      // a newer file from it before the unlink.
      for (const auto& n : weg)
        if (map.fd >= 0) ::unlinkat(map.fd, n.c_str(), 0);
    }
    // No preview, and nothing else wrong: said once, until one is written again.
    if (melden) opties_.Log.Waarschuw("een voorbeeld bewaren lukt niet; geen voorbeeld", {{"fout", fout}});
    // Called without mu_, so it may ask the store for sizes or queue more. It must not call Stop,
    // which would wait for this very task.
    if (!fout && opties_.Veranderd) opties_.Veranderd();
    {
      kern::OpSlot vast(mu_);
      // Cleared only after Veranderd has returned, which is why WachtTotBewaard can promise the
      // callback is done.
      bezig_ = false;
    }
    wek_.SeinAlle();
  }
}

}  // namespace kavelo::voorbeeld
