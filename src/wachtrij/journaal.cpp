#include "wachtrij/journaal.h"

#include <fcntl.h>
#include <malloc.h>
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
#include "wachtrij/intern/bewaard.h"
#include "wachtrij/intern/journaalregel.h"

namespace kavelo::wachtrij {
namespace {

using kern::Fout;

constexpr mode_t kBestandModus = 0600;

// Whether the reporter may still have something to tell about the record;
// see Openstaand. Gemeld is compared with Stand + "|" + Melding without
// making that text: opening asks this of every record.
bool nogTeMelden(const detail::Sleutel& s, const detail::Bewaard& b, const detail::Tekstpool& t) {
  if (s.id < 0 || b.Gesloten) return false;
  if (t[b.Stap] != "klaar") return true;
  const std::string_view g = t[b.Gemeld], stand = t[b.Stand], melding = t[b.Melding];
  const bool gemeld = g.size() == stand.size() + 1 + melding.size() && g.starts_with(stand) && g[stand.size()] == '|' &&
                      g.ends_with(melding);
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
// is read must not hold the opening either. Each line is handed on with
// the place in the file where it begins.
class Regellezer {
 public:
  template <class Verwerk>
  static Fout Lees(int fd, const std::string& pad, std::size_t max, Verwerk verwerk) {
    std::string regel;
    regel.reserve(64 * 1024);
    bool teLang = false;
    std::uint64_t begin = 0;  // where the line in regel begins
    char buf[64 * 1024];
    std::size_t gelezen = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return kern::SysteemFout("read", pad, errno);
      }
      if (n == 0) break;
      const std::uint64_t basis = gelezen;
      gelezen += static_cast<std::size_t>(n);
      if (gelezen > max) return teGroot(pad);
      std::string_view rest(buf, static_cast<std::size_t>(n));
      while (!rest.empty()) {
        const std::uint64_t hier = basis + static_cast<std::uint64_t>(rest.data() - buf);
        const std::size_t eind = rest.find('\n');
        const std::string_view stuk = rest.substr(0, eind);
        if (eind != std::string_view::npos && regel.empty() && !teLang) {
          // A whole line within what was read: handed on where it stands.
          if (stuk.size() <= Journaal::kLangsteRegel) verwerk(zonderCR(stuk), hier);
          rest.remove_prefix(eind + 1);
          continue;
        }
        if (!teLang) {
          if (regel.size() + stuk.size() > Journaal::kLangsteRegel) {
            teLang = true;
            regel.clear();
            regel.shrink_to_fit();
          } else {
            if (regel.empty()) begin = hier;
            regel.append(stuk);
          }
        }
        if (eind == std::string_view::npos) break;
        if (!teLang) verwerk(zonderCR(regel), begin);
        regel.clear();
        teLang = false;
        rest.remove_prefix(eind + 1);
      }
    }
    if (!teLang && !regel.empty()) verwerk(zonderCR(regel), begin);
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
// Applying a line keeps its record as the journal keeps it (its texts
// shared, intern/bewaard.h: a run of records that share a text costs no
// search) and where its line stands in the file, for the compaction at
// opening, which writes the lines it keeps as they are instead of encoding
// the records again. A line of a key at the end of all others (every line
// of a compacted file) goes to the end of the map without a search; any
// other line finds its key in the map and takes the place of the record
// there.
class Stapel {
 public:
  static constexpr std::size_t kRegels = 4096;      // lines per batch
  static constexpr std::size_t kBytes = 16u << 20;  // and at most this much text
  static constexpr unsigned kDraden = 4;
  // What one place of a batch keeps of the memory of its line and record
  // from batch to batch; one that grew past it (a long line, damage) gives
  // it back once applied. So the batches keep about what they hold,
  // whatever lines came through them before.
  static constexpr std::size_t kHouden = 2048;

  explicit Stapel(detail::Gedeeld& gedeeld) : gedeeld_(gedeeld), gelezen_(detail::SleutelVolgorde{&gedeeld.teksten}) {}

  void Voeg(std::string_view regel, std::uint64_t begin) {
    ++alleRegels_;
    alleBytes_ += regel.size() + 1;
    Partij& p = partijen_[vullen_];
    if (!p.bereid[p.n]) bereid(p, p.n);
    p.regels[p.n].assign(regel);
    p.plaatsen[p.n] = {begin, regel.size()};
    p.bytes += regel.size();
    if (++p.n >= kRegels || p.bytes >= kBytes) volgende();
  }

  // Decodes and applies what is left. Call after the last Voeg.
  void Verwerk() {
    if (bezig_) {
      ploeg_.Wacht();
      pasToe(partijen_[1 - vullen_]);
      bezig_ = false;
    }
    Partij& rest = partijen_[vullen_];
    ploeg_.Start(rest);
    ploeg_.Wacht();
    pasToe(rest);
  }

  // True when a file of this size read as exactly what the compaction would
  // write: every line a record, each key once and in ascending order, each
  // line as read (no carriage return, none too long, the last one ended).
  bool AlCompact(std::size_t bestandsgrootte) const {
    return opVolgorde_ && gelezen_.size() == alleRegels_ && alleBytes_ == bestandsgrootte;
  }

  // Hands over the records by key, and for each, in the same order, where
  // its line stands. Call once, after the last Verwerk.
  void Neem(detail::Klussen& klussen, std::vector<detail::Regelplaats>& plaatsen) {
    if (!oplopend_) {
      plaatsen_.clear();
      plaatsen_.reserve(gelezen_.size());
      for (const auto& p : gelezen_) plaatsen_.push_back(plaatsVan_.at(&p));
      plaatsVan_ = {};
    }
    klussen = std::move(gelezen_);
    plaatsen = std::move(plaatsen_);
  }

 private:
  using Plek = detail::Klussen::value_type;

  // One batch, by line: its text, where it stands, its record, and whether
  // it is a record. Kept from batch to batch with their memory.
  struct Partij {
    std::vector<std::string> regels = std::vector<std::string>(kRegels);
    std::vector<detail::Regelplaats> plaatsen = std::vector<detail::Regelplaats>(kRegels);
    std::vector<wachtrij::Klus> records = std::vector<wachtrij::Klus>(kRegels);
    std::vector<detail::Hashes> hashes = std::vector<detail::Hashes>(kRegels);
    std::vector<char> goed = std::vector<char>(kRegels);
    std::vector<char> bereid = std::vector<char>(kRegels);  // see Stapel::bereid
    std::size_t n = 0;                                      // lines in the batch
    std::size_t bytes = 0;                                  // and their text
  };

  // Gives place i of the batch the memory its line's longer texts usually
  // need, here, before its first line is decoded into it. The threads that
  // decode would otherwise each ask for it as they go, all at once and
  // from one malloc arena (the background process keeps to one): their
  // waits for its lock made opening a fresh process's journal twice as slow.
  static void bereid(Partij& p, std::size_t i) {
    wachtrij::Klus& k = p.records[i];
    for (std::string* t : {&k.Koppeling, &k.Printer, &k.Document, &k.Verzonden.Wachtrij}) t->reserve(80);
    p.bereid[i] = 1;
  }

  // The batch being filled is full: its decoding starts, the batch before
  // it (decoded meanwhile) is applied, and that one is filled next.
  void volgende() {
    if (bezig_) ploeg_.Wacht();
    ploeg_.Start(partijen_[vullen_]);
    if (bezig_) pasToe(partijen_[1 - vullen_]);
    bezig_ = true;
    vullen_ = 1 - vullen_;
  }

  // A few threads that decode the batches, each its share of every batch,
  // started once for the whole opening: a thread started per batch would
  // cost its start every time, and on a busy machine a wait for a core.
  // When the system gives no thread at all, Start decodes the batch itself.
  class Ploeg {
   public:
    Ploeg() {
      const unsigned gewenst = std::clamp(std::thread::hardware_concurrency(), 1u, kDraden);
      unsigned gestart = 0;
      for (unsigned d = 0; d < gewenst; ++d) {
        try {
          if (!taken_.Start([this, d] { draad(d); })) break;
        } catch (const std::system_error&) {
          break;  // std::thread reports a refused thread this way: fewer shares
        }
        ++gestart;
      }
      kern::OpSlot vast(mu_);
      delen_ = gestart;
      klaar_ = gestart;
    }
    ~Ploeg() {
      {
        kern::OpSlot vast(mu_);
        stop_ = true;
        wp_.SeinAlle();
      }
      taken_.Wacht();
    }
    Ploeg(const Ploeg&) = delete;
    Ploeg& operator=(const Ploeg&) = delete;

    // Hands the batch out; returns at once (or once it is decoded, without
    // threads).
    void Start(Partij& p) KERN_SLUIT_UIT(mu_) {
      kern::OpSlot vast(mu_);
      if (delen_ == 0) {
        kern::VanSlot los(mu_);
        ontleedDeel(p, p.n, 0, 1);
        return;
      }
      partij_ = &p;
      klaar_ = 0;
      ++ronde_;
      wp_.SeinAlle();
    }
    // Until every share of the batch handed out last is decoded.
    void Wacht() KERN_SLUIT_UIT(mu_) {
      kern::OpSlot vast(mu_);
      wp_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return klaar_ == delen_; });
    }

   private:
    void draad(unsigned d) KERN_SLUIT_UIT(mu_) {
      std::uint64_t gezien = 0;
      for (;;) {
        Partij* p = nullptr;
        unsigned delen = 0;
        {
          kern::OpSlot vast(mu_);
          wp_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return stop_ || ronde_ != gezien; });
          if (stop_) return;
          gezien = ronde_;
          p = partij_;
          delen = delen_;
        }
        ontleedDeel(*p, p->n, d, delen);
        kern::OpSlot vast(mu_);
        if (++klaar_ == delen_) wp_.SeinAlle();
      }
    }

    kern::Slot mu_;
    kern::Wachtpunt wp_;
    Partij* partij_ KERN_BEWAAKT_DOOR(mu_) = nullptr;  // the batch of this round
    std::uint64_t ronde_ KERN_BEWAAKT_DOOR(mu_) = 0;   // counts the batches handed out
    unsigned delen_ KERN_BEWAAKT_DOOR(mu_) = 0;        // threads that run: the shares of a batch
    unsigned klaar_ KERN_BEWAAKT_DOOR(mu_) = 0;        // shares of this round decoded
    bool stop_ KERN_BEWAAKT_DOOR(mu_) = false;
    // Last, so that its threads are joined before anything they use goes.
    kern::Taken taken_;
  };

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
      // Sharing the record's texts is done on one thread; the hashes for it
      // are made here, on many.
      if (p.goed[i]) p.hashes[i] = detail::HashesVan(k);
    }
  }

  // Applies a decoded batch in file order and empties it.
  void pasToe(Partij& p) {
    const auto kleiner = gelezen_.key_comp();
    for (std::size_t i = 0; i < p.n; ++i) {
      if (!p.goed[i]) {
        opVolgorde_ = false;
        continue;
      }
      wachtrij::Klus& k = p.records[i];
      const detail::Hashes* h = &p.hashes[i];
      const detail::Sleutel s{
          gedeeld_.teksten.NeemNaastMet(std::string_view(k.Koppeling), h->Koppeling, true, vorigeKoppeling_), k.ID};
      // A key beyond all others, as every line of a compacted file is: a
      // new record at the end, without a search.
      if (gelezen_.empty() || kleiner(gelezen_.rbegin()->first, s)) {
        auto plek = gelezen_.emplace_hint(gelezen_.end(), s, detail::Bewaar(k, gedeeld_, &vorige_, h));
        if (oplopend_) {
          plaatsen_.push_back(p.plaatsen[i]);
        } else {
          plaatsVan_[&*plek] = p.plaatsen[i];
        }
        continue;
      }
      opVolgorde_ = false;
      if (oplopend_) perRecord();
      auto it = gelezen_.lower_bound(s);
      if (it != gelezen_.end() && !kleiner(s, it->first)) {
        // A later line of a key read before: it takes the record's place.
        gedeeld_.teksten.Laat(s.koppeling);  // the key there holds it already
        detail::Bewaard nieuw = detail::Bewaar(k, gedeeld_, &vorige_, h);
        detail::Laat(it->second, gedeeld_);
        it->second = std::move(nieuw);
        plaatsVan_[&*it] = p.plaatsen[i];
        continue;
      }
      auto plek = gelezen_.emplace_hint(it, s, detail::Bewaar(k, gedeeld_, &vorige_, h));
      plaatsVan_[&*plek] = p.plaatsen[i];
    }
    for (std::size_t i = 0; i < p.n; ++i) {
      if (p.regels[i].capacity() > kHouden) std::string().swap(p.regels[i]);
      std::size_t geheugen = 0;
      elkeTekst(p.records[i], [&](std::string& t) { geheugen += t.capacity(); });
      if (geheugen > kHouden) elkeTekst(p.records[i], [](std::string& t) { std::string().swap(t); });
    }
    p.n = 0;
    p.bytes = 0;
  }

  // From the first line that is not a new key at the end on, each record's
  // line place is kept by record: until then the keys came in ascending
  // order, so plaatsen_ is in the map's order.
  void perRecord() {
    plaatsVan_.reserve(2 * gelezen_.size());
    std::size_t r = 0;
    for (const auto& p : gelezen_) plaatsVan_.emplace(&p, plaatsen_[r++]);
    plaatsen_ = {};
    oplopend_ = false;
  }

  detail::Gedeeld& gedeeld_;
  Partij partijen_[2];
  int vullen_ = 0;      // the batch being filled
  bool bezig_ = false;  // the other one is decoded or being decoded, not applied yet

  detail::Klussen gelezen_;  // key -> latest record
  detail::Vorige vorige_;    // the shared values of the record applied last
  detail::Id vorigeKoppeling_ = 0;
  // Where each record's line stands: while oplopend_ in the map's order,
  // after that by record.
  std::vector<detail::Regelplaats> plaatsen_;
  std::unordered_map<const Plek*, detail::Regelplaats> plaatsVan_;
  std::size_t alleRegels_ = 0;  // lines handed in
  std::size_t alleBytes_ = 0;   // their bytes with a line feed each
  bool oplopend_ = true;        // every key came in ascending order
  bool opVolgorde_ = true;      // all records, keys ascending, none twice
  // Last, so that it joins the decoding before anything it uses goes.
  Ploeg ploeg_;
};

// Reads the lines at these places of the file fd into uit, each with a
// line feed. Lines that follow each other in the file are read in one go.
// False when the file does not give them all (it changed meanwhile, or a
// read failed): uit is then incomplete.
bool leesRegels(int fd, const std::vector<detail::Regelplaats>& plaatsen, std::string& uit) {
  std::size_t i = 0;
  while (i < plaatsen.size()) {
    // A run of lines that follow each other, with their line feeds.
    std::size_t j = i + 1;
    while (j < plaatsen.size() && plaatsen[j].begin == plaatsen[j - 1].begin + plaatsen[j - 1].lengte + 1) ++j;
    const std::uint64_t van = plaatsen[i].begin;
    const std::size_t n = static_cast<std::size_t>(plaatsen[j - 1].begin + plaatsen[j - 1].lengte - van);
    const std::size_t oud = uit.size();
    uit.resize(oud + n);
    std::size_t gelezen = 0;
    while (gelezen < n) {
      const ssize_t r = ::pread(fd, uit.data() + oud + gelezen, n - gelezen, static_cast<off_t>(van + gelezen));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      gelezen += static_cast<std::size_t>(r);
    }
    uit += '\n';
    i = j;
  }
  return true;
}

// The records in the reverse order of Alle, the oldest first, sorted at
// once: Ontvangen and ID are copied out of the records, so only equal ones
// are looked up again.
void sorteerOudsteEerst(std::vector<const detail::Klussen::value_type*>& aankomst,
                        const detail::SleutelVolgorde& kleiner) {
  struct Rang {
    kern::Tijd ontvangen;
    std::int64_t id;
    const detail::Klussen::value_type* plek;
  };
  std::vector<Rang> rangen;
  rangen.reserve(aankomst.size());
  for (const auto* p : aankomst) rangen.push_back({p->second.Ontvangen, p->first.id, p});
  std::sort(rangen.begin(), rangen.end(), [&](const Rang& a, const Rang& b) {
    if (a.ontvangen != b.ontvangen) return a.ontvangen < b.ontvangen;
    if (a.id != b.id) return a.id < b.id;
    return kleiner(b.plek->first, a.plek->first);
  });
  for (std::size_t i = 0; i < rangen.size(); ++i) aankomst[i] = rangen[i].plek;
}

}  // namespace

// The records in memory: each kept compact (intern/bewaard.h), with the
// indexes that make each reader cost what it returns. Made once with the
// journal and never moved (its orders point at its own pools); the journal
// uses it under its lock only.
struct Journaal::Opslag {
  using Plek = detail::Klussen::value_type;
  // The order of Alle: true when a comes before b.
  struct Nieuwer {
    const detail::Gedeeld* gedeeld;
    bool operator()(const Plek* a, const Plek* b) const;
  };
  // The order of Openstaand: by link, then as Alle orders. A link's name
  // alone finds its range.
  struct MeldVolgorde {
    const detail::Gedeeld* gedeeld;
    using is_transparent = void;
    bool operator()(const Plek* a, const Plek* b) const;
    bool operator()(const Plek* a, std::string_view koppeling) const { return tekst(a) < koppeling; }
    bool operator()(std::string_view koppeling, const Plek* b) const { return koppeling < tekst(b); }
    std::string_view tekst(const Plek* p) const { return gedeeld->teksten[p->first.koppeling]; }
  };

  Opslag() = default;
  Opslag(const Opslag&) = delete;
  Opslag& operator=(const Opslag&) = delete;

  // Puts the record in onaf and openstaand when it belongs there. Call after
  // the record got its value, and take it out (vergeet) before it changes
  // or goes: the indexes order by the record's own fields.
  void onthoud(const Plek& p);
  void vergeet(const Plek& p);
  // The same for aankomst, kept apart: a change that leaves Ontvangen as
  // it was leaves the record where it stands there.
  void onthoudAankomst(const Plek& p);
  void vergeetAankomst(const Plek& p);
  // Puts every record in the indexes at once (opening); true when one of
  // them is older than the retention.
  bool onthoudAlle();
  // Drops the record from klussen and from onaf and openstaand (not from
  // aankomst), its shared values with it.
  detail::Klussen::iterator wis(detail::Klussen::iterator it);
  // The Klus of a record.
  void vul(const Plek& p, wachtrij::Klus& uit) const { detail::Vul(p.first, p.second, gedeeld, uit); }
  wachtrij::Klus kopie(const Plek& p) const {
    wachtrij::Klus k;
    vul(p, k);
    return k;
  }

  detail::Gedeeld gedeeld;                                             // the values the records share
  detail::Klussen klussen{detail::SleutelVolgorde{&gedeeld.teksten}};  // key -> latest record
  // Every record of klussen (nodes of the map), the oldest first: Alle's
  // order from the back, so that a new job goes at the end.
  std::vector<const Plek*> aankomst;
  // The records of klussen that Onaf and Openstaand list.
  std::set<const Plek*, Nieuwer> onaf{Nieuwer{&gedeeld}};
  std::set<const Plek*, MeldVolgorde> openstaand{MeldVolgorde{&gedeeld}};
};

// What opening read, for the compaction at opening: where each record's
// line stands (in the order of klussen) in the file, still open as fd.
struct Journaal::Gelezen {
  std::vector<detail::Regelplaats> plaatsen;
  int fd = -1;
};

Journaal::Journaal(std::string pad, logboek::Logger log)
    : pad_(std::move(pad)), log_(std::move(log)), opslag_(std::make_unique<Opslag>()) {}

Journaal::~Journaal() {
  if (f_ >= 0) ::close(f_);
}

kern::Uitkomst<std::unique_ptr<Journaal>> OpenJournaal(const std::string& map, std::optional<logboek::Logger> log) {
  auto j = std::unique_ptr<Journaal>(
      new Journaal((std::filesystem::path(map) / "opdrachten.jsonl").lexically_normal().string(),
                   log ? std::move(*log) : logboek::Logger({std::make_shared<logboek::FdSchrijver>(2)})));
  // Nobody else has the journal yet; the lock is for the rules that guard
  // its fields.
  kern::OpSlot vast(j->mu_);
  bool alCompact = false;
  // Whatever stands in the journal's place (a FIFO, a link to a device, a
  // file of gigabytes) ends the opening with an error and a line in the
  // log, never a wait or an endless read: the start must end.
  const auto mislukt = [&j](const Fout& f) {
    j->log_.Fout("journaal lezen lukt niet", {{"pad", j->pad_}, {"fout", f}});
    return kern::Mis(f);
  };
  Journaal::Opslag& o = *j->opslag_;
  Journaal::Gelezen alsGelezen;                // where each record's line stands, in key order
  std::optional<kern::GewoonBestand> gelezen;  // the file read, open until the compaction has read its lines
  auto bestand = kern::GewoonBestand::Open(j->pad_);
  if (!bestand && !bestand.error().Is(kern::FoutBestaatNiet())) return mislukt(bestand.error());
  if (bestand) {
    if (bestand->Grootte() > Journaal::kGrootste) return mislukt(teGroot(j->pad_));
    gelezen = std::move(*bestand);
    Stapel stapel(o.gedeeld);
    if (Fout f = Regellezer::Lees(gelezen->Fd(), j->pad_, Journaal::kGrootste,
                                  [&](std::string_view regel, std::uint64_t begin) { stapel.Voeg(regel, begin); })) {
      return mislukt(f);
    }
    struct stat st {};
    const bool grootte = ::fstat(gelezen->Fd(), &st) == 0;
    stapel.Verwerk();
    // A file of another mode is written anew, private.
    alCompact =
        grootte && (st.st_mode & 0777) == kBestandModus && stapel.AlCompact(static_cast<std::size_t>(st.st_size));
    stapel.Neem(o.klussen, alsGelezen.plaatsen);
    alsGelezen.fd = gelezen->Fd();
  }
  const bool verlopen = o.onthoudAlle();
  // A file that is already what the compaction would write (as the last
  // compaction or a clean stop left it, and nothing expired since) is not
  // written again: at warehouse scale that write and its flush are most
  // of the time an opening takes.
  if (alCompact && !verlopen) {
    if (Fout f = j->openVoorToevoegen()) return kern::Mis(f);
  } else if (Fout f = j->compact(&alsGelezen)) {
    return kern::Mis(f);
  }
  gelezen.reset();
  alsGelezen = {};
  // Reading took some tens of megabytes at warehouse scale (the batches
  // and what the threads decoded into); what the journal does not keep
  // goes back to the system now, not at some later free.
  ::malloc_trim(0);
  return j;
}

Fout Journaal::compact(const Gelezen* gelezen) {
  Opslag& o = *opslag_;
  const kern::Tijd grens = kern::Tijd::Nu().Plus(-std::chrono::duration_cast<std::chrono::nanoseconds>(kBewaar));
  // Out of the index by arrival at once: one by one would move the rest of
  // it for every record that goes.
  const bool weg = std::erase_if(o.aankomst, [&](const Opslag::Plek* p) { return p->second.Bijgewerkt < grens; }) > 0;
  // Where the lines of the records that stay stand, in the map's order.
  std::vector<detail::Regelplaats> plaatsen;
  if (gelezen) plaatsen.reserve(o.klussen.size());
  std::size_t i = 0;
  for (auto it = o.klussen.begin(); it != o.klussen.end(); ++i) {
    if (it->second.Bijgewerkt < grens) {
      it = o.wis(it);
    } else {
      if (gelezen) plaatsen.push_back(gelezen->plaatsen[i]);
      ++it;
    }
  }
  if (weg) ++versie_;

  // std::map keeps its keys in ascending byte order already.
  std::string inhoud;
  bool klaar = false;
  if (gelezen && gelezen->fd >= 0) {
    std::size_t bytes = 0;
    for (const detail::Regelplaats& p : plaatsen) bytes += p.lengte + 1;
    inhoud.reserve(bytes);
    klaar = leesRegels(gelezen->fd, plaatsen, inhoud);
    // A file that no longer gives its lines: the records are encoded anew.
    if (!klaar) inhoud.clear();
  }
  if (!klaar) {
    wachtrij::Klus k;
    for (const Opslag::Plek& p : o.klussen) {
      o.vul(p, k);
      auto regel = Regel(k);
      if (!regel) return regel.error();
      inhoud += *regel;
    }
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

bool Journaal::Opslag::onthoudAlle() {
  const kern::Tijd grens = kern::Tijd::Nu().Plus(-std::chrono::duration_cast<std::chrono::nanoseconds>(kBewaar));
  bool verlopen = false;
  // Which indexes a record belongs in follows from a few of its fields,
  // and most records have the same ones as the record before.
  struct Soort {
    bool eigen, gesloten;
    detail::Id stap, stand, melding, gemeld;
    bool operator==(const Soort&) const = default;
  };
  std::optional<Soort> vorige;
  bool vorigOpen = false, vorigOnaf = false;
  aankomst.reserve(klussen.size());
  for (const Plek& p : klussen) {
    const detail::Bewaard& b = p.second;
    verlopen = verlopen || b.Bijgewerkt < grens;
    aankomst.push_back(&p);
    const Soort soort{p.first.id < 0, b.Gesloten, b.Stap, b.Stand, b.Melding, b.Gemeld};
    if (soort != vorige) {
      vorige = soort;
      vorigOpen = nogTeMelden(p.first, b, gedeeld.teksten);
      vorigOnaf = gedeeld.teksten[b.Stap] != "klaar";
    }
    if (vorigOpen) openstaand.insert(&p);
    if (vorigOnaf) onaf.insert(&p);
  }
  sorteerOudsteEerst(aankomst, klussen.key_comp());
  return verlopen;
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
  regels_ = opslag_->klussen.size();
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
  Opslag& o = *opslag_;
  const detail::Sleutel s{o.gedeeld.teksten.Neem(std::string_view(k.Koppeling)), k.ID};
  detail::Bewaard nieuw = detail::Bewaar(k, o.gedeeld);
  if (auto it = o.klussen.find(s); it == o.klussen.end()) {
    it = o.klussen.emplace(s, std::move(nieuw)).first;
    o.onthoud(*it);
    o.onthoudAankomst(*it);
  } else {
    o.gedeeld.teksten.Laat(s.koppeling);  // the key there holds it already
    o.vergeet(*it);
    const bool verplaatst = it->second.Ontvangen != nieuw.Ontvangen;
    if (verplaatst) o.vergeetAankomst(*it);
    detail::Laat(it->second, o.gedeeld);
    it->second = std::move(nieuw);
    o.onthoud(*it);
    if (verplaatst) o.onthoudAankomst(*it);
  }
  ++versie_;
  ++regels_;
  if (regels_ > 4 * o.klussen.size() + 1000 && regels_ >= nietVoor_) {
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
  std::string_view koppeling;
  std::int64_t id = 0;
  if (!detail::LeesSleutel(sleutel, koppeling, id)) return std::nullopt;
  const Opslag& o = *opslag_;
  const auto k = o.gedeeld.teksten.Vind(koppeling);
  if (!k) return std::nullopt;
  auto it = o.klussen.find(detail::Sleutel{*k, id});
  if (it == o.klussen.end()) return std::nullopt;
  ++gekopieerd_;
  return o.kopie(*it);
}

std::vector<wachtrij::Klus> Journaal::Alle() const {
  kern::OpSlot vast(mu_);
  const Opslag& o = *opslag_;
  std::vector<wachtrij::Klus> alle(o.aankomst.size());
  auto uit = alle.begin();
  for (auto it = o.aankomst.rbegin(); it != o.aankomst.rend(); ++it) o.vul(**it, *uit++);
  gekopieerd_ += alle.size();
  return alle;
}

void Journaal::Nieuwste(const std::function<bool(const wachtrij::Klus&)>& zie) const {
  kern::OpSlot vast(mu_);
  wachtrij::Klus k;  // one copy for all, so that a record costs no allocation
  const Opslag& o = *opslag_;
  for (auto it = o.aankomst.rbegin(); it != o.aankomst.rend(); ++it) {
    o.vul(**it, k);
    ++gekopieerd_;
    if (!zie(k)) break;
  }
}

std::vector<wachtrij::Klus> Journaal::Onaf() const {
  kern::OpSlot vast(mu_);
  std::vector<wachtrij::Klus> uit;
  const Opslag& o = *opslag_;
  uit.reserve(o.onaf.size());
  for (const Opslag::Plek* p : o.onaf) uit.push_back(o.kopie(*p));
  gekopieerd_ += uit.size();
  return uit;
}

bool Journaal::Opslag::Nieuwer::operator()(const Plek* a, const Plek* b) const {
  const detail::Bewaard& x = a->second;
  const detail::Bewaard& y = b->second;
  if (x.Ontvangen != y.Ontvangen) return x.Ontvangen > y.Ontvangen;
  if (a->first.id != b->first.id) return a->first.id > b->first.id;
  return detail::SleutelVolgorde{&gedeeld->teksten}(a->first, b->first);
}

bool Journaal::Opslag::MeldVolgorde::operator()(const Plek* a, const Plek* b) const {
  if (a->first.koppeling != b->first.koppeling) {
    if (const int c = tekst(a).compare(tekst(b)); c != 0) return c < 0;
  }
  return Nieuwer{gedeeld}(a, b);
}

void Journaal::Opslag::onthoud(const Plek& p) {
  if (nogTeMelden(p.first, p.second, gedeeld.teksten)) openstaand.insert(&p);
  if (gedeeld.teksten[p.second.Stap] != "klaar") onaf.insert(&p);
}

void Journaal::Opslag::vergeet(const Plek& p) {
  openstaand.erase(&p);
  onaf.erase(&p);
}

void Journaal::Opslag::onthoudAankomst(const Plek& p) {
  const auto ouder = [n = Nieuwer{&gedeeld}](const Plek* a, const Plek* b) { return n(b, a); };
  aankomst.insert(std::upper_bound(aankomst.begin(), aankomst.end(), &p, ouder), &p);
}

void Journaal::Opslag::vergeetAankomst(const Plek& p) {
  const auto ouder = [n = Nieuwer{&gedeeld}](const Plek* a, const Plek* b) { return n(b, a); };
  auto it = std::lower_bound(aankomst.begin(), aankomst.end(), &p, ouder);
  // The order is total, so the record stands just there.
  if (it == aankomst.end() || *it != &p) it = std::find(aankomst.begin(), aankomst.end(), &p);
  if (it != aankomst.end()) aankomst.erase(it);
}

detail::Klussen::iterator Journaal::Opslag::wis(detail::Klussen::iterator it) {
  vergeet(*it);
  detail::Laat(it->second, gedeeld);
  gedeeld.teksten.Laat(it->first.koppeling);
  return klussen.erase(it);
}

std::vector<wachtrij::Klus> Journaal::Openstaand(std::string_view koppeling) const {
  kern::OpSlot vast(mu_);
  const Opslag& o = *opslag_;
  const auto [van, tot] = o.openstaand.equal_range(koppeling);
  std::vector<wachtrij::Klus> uit;
  for (auto it = van; it != tot; ++it) uit.push_back(o.kopie(**it));
  gekopieerd_ += uit.size();
  return uit;
}

std::uint64_t Journaal::Versie() const {
  kern::OpSlot vast(mu_);
  return versie_;
}

std::size_t Journaal::Gekopieerd() const {
  kern::OpSlot vast(mu_);
  return gekopieerd_;
}

std::size_t Journaal::Gedeeld() const {
  kern::OpSlot vast(mu_);
  return opslag_->gedeeld.teksten.Aantal() + opslag_->gedeeld.verzonden.Aantal();
}

Fout Journaal::Sluit() {
  kern::OpSlot vast(mu_);
  return sluitBestand();
}

}  // namespace kavelo::wachtrij
