// Inside the journal: values that many records share, kept once.
//
// A warehouse's journal holds some 100 000 records of a few links and a few
// dozen printers; their pairing identities, printer keys, steps, states and
// messages repeat from record to record. A Pool keeps each distinct value
// once and hands out a 4-byte number for it; a record holds the numbers.
// Each number counts its holders: Neem adds one, Laat takes one away, and a
// value nobody holds any more is gone (its number is used again later).
//
// Number 0 is the empty value T{}: never counted, never gone.
//
// Opening a journal takes a number for every text of every record on one
// thread, so finding a value is made cheap: its hash may be made before
// (on the threads that read the lines: NeemMet), the values are found in
// an open-addressing table of numbers with the hashes kept beside the
// values, and NeemNaast tries the value the record before had first.
//
// Not thread-safe: the journal calls it under its own lock. References
// from operator[] stay valid until that value is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kavelo::wachtrij::detail {

template <class T, class Hash>
class Pool {
 public:
  using Id = std::uint32_t;
  static constexpr Id kLeeg = 0;

  Pool() { plekken_.emplace_back(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The number of w, one holder more. U is T or what T compares with
  // (std::string_view for std::string), and Hash hashes it alike.
  template <class U>
  Id Neem(const U& w) {
    return NeemMet(w, Hash{}(w));
  }

  // The same, with w's hash (Hash{}(w)) made before.
  template <class U>
  Id NeemMet(const U& w, std::size_t h) {
    if (plekken_[kLeeg].waarde == w) return kLeeg;
    if (2 * (aantal_ + 1) > tabel_.size()) groei();
    std::size_t i = plaats(w, h);
    if (tabel_[i] != kLeeg) {
      ++plekken_[tabel_[i]].tel;
      return tabel_[i];
    }
    Id id;
    if (!vrij_.empty()) {
      id = vrij_.back();
      vrij_.pop_back();
    } else {
      id = static_cast<Id>(plekken_.size());
      plekken_.emplace_back();
    }
    plekken_[id] = Plek{T(w), 1, h};
    tabel_[i] = id;
    ++aantal_;
    return id;
  }

  // Neem, first trying the number that vorige holds (the value the same
  // field of the record before had): a run of records that share a value
  // costs no search. vorige becomes w's number.
  template <class U>
  Id NeemNaast(const U& w, Id& vorige) {
    return NeemNaastMet(w, 0, false, vorige);
  }
  template <class U>
  Id NeemNaastMet(const U& w, std::size_t h, bool metHash, Id& vorige) {
    const Plek& v = plekken_[vorige];
    if (vorige != kLeeg && v.tel != 0 && (!metHash || v.hash == h) && v.waarde == w) {
      ++plekken_[vorige].tel;
      return vorige;
    }
    vorige = metHash ? NeemMet(w, h) : Neem(w);
    return vorige;
  }

  // The number of w when some record holds it; nothing changes.
  template <class U>
  std::optional<Id> Vind(const U& w) const {
    if (plekken_[kLeeg].waarde == w) return kLeeg;
    if (tabel_.empty()) return std::nullopt;
    const std::size_t i = plaats(w, Hash{}(w));
    if (tabel_[i] == kLeeg) return std::nullopt;
    return tabel_[i];
  }

  // One holder less; the value goes with its last holder.
  void Laat(Id id) {
    if (id == kLeeg) return;
    Plek& p = plekken_[id];
    if (--p.tel != 0) return;
    wisUitTabel(p);
    // Emptied, so that NeemNaast never takes a number that is gone.
    p = Plek{};
    vrij_.push_back(id);
    --aantal_;
  }

  const T& operator[](Id id) const { return plekken_[id].waarde; }

  // The distinct values held now, the empty one not counted.
  std::size_t Aantal() const { return aantal_; }

 private:
  struct Plek {
    T waarde{};
    std::uint32_t tel = 0;
    std::size_t hash = 0;
  };

  // Where w stands in tabel_, or the empty place where it would go.
  // REQUIRES: tabel_ is not empty and has an empty place.
  template <class U>
  std::size_t plaats(const U& w, std::size_t h) const {
    const std::size_t masker = tabel_.size() - 1;
    for (std::size_t i = h & masker;; i = (i + 1) & masker) {
      const Id id = tabel_[i];
      if (id == kLeeg) return i;
      const Plek& p = plekken_[id];
      if (p.hash == h && p.waarde == w) return i;
    }
  }

  // Takes p's number out of tabel_, moving the numbers after it that would
  // no longer be found back into the gap.
  void wisUitTabel(const Plek& p) {
    const std::size_t masker = tabel_.size() - 1;
    std::size_t gat = plaats(p.waarde, p.hash);
    for (std::size_t j = (gat + 1) & masker; tabel_[j] != kLeeg; j = (j + 1) & masker) {
      const std::size_t thuis = plekken_[tabel_[j]].hash & masker;
      // It stays when its own place lies after the gap, up to j (cyclically).
      const bool blijft = gat <= j ? (gat < thuis && thuis <= j) : (gat < thuis || thuis <= j);
      if (blijft) continue;
      tabel_[gat] = tabel_[j];
      gat = j;
    }
    tabel_[gat] = kLeeg;
  }

  void groei() {
    std::vector<Id> oud = std::move(tabel_);
    tabel_.assign(oud.empty() ? 16 : 2 * oud.size(), kLeeg);
    const std::size_t masker = tabel_.size() - 1;
    for (Id id : oud) {
      if (id == kLeeg) continue;
      std::size_t i = plekken_[id].hash & masker;
      while (tabel_[i] != kLeeg) i = (i + 1) & masker;
      tabel_[i] = id;
    }
  }

  std::deque<Plek> plekken_;  // by number; 0 is T{}
  std::vector<Id> vrij_;      // numbers of values gone
  std::vector<Id> tabel_;     // numbers by hash, open addressing; kLeeg: an empty place; a power of two long
  std::size_t aantal_ = 0;    // the numbers in tabel_
};

}  // namespace kavelo::wachtrij::detail
