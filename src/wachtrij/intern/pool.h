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
// Not thread-safe: the journal calls it under its own lock. References
// from operator[] stay valid until that value is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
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
    if (plekken_[kLeeg].waarde == w) return kLeeg;
    const std::size_t h = Hash{}(w);
    if (auto id = zoek(w, h)) {
      ++plekken_[*id].tel;
      return *id;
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
    index_.emplace(h, id);
    return id;
  }

  // Neem, first trying the number that vorige holds (the value the same
  // field of the record before had): a run of records that share a value
  // costs no search. vorige becomes w's number.
  template <class U>
  Id NeemNaast(const U& w, Id& vorige) {
    if (vorige != kLeeg && plekken_[vorige].tel != 0 && plekken_[vorige].waarde == w) {
      ++plekken_[vorige].tel;
      return vorige;
    }
    vorige = Neem(w);
    return vorige;
  }

  // One more holder of a number already held.
  void Nogmaals(Id id) {
    if (id != kLeeg) ++plekken_[id].tel;
  }

  // The number of w when some record holds it; nothing changes.
  template <class U>
  std::optional<Id> Vind(const U& w) const {
    if (plekken_[kLeeg].waarde == w) return kLeeg;
    return zoek(w, Hash{}(w));
  }

  // One holder less; the value goes with its last holder.
  void Laat(Id id) {
    if (id == kLeeg) return;
    Plek& p = plekken_[id];
    if (--p.tel != 0) return;
    for (auto [van, tot] = index_.equal_range(p.hash); van != tot; ++van) {
      if (van->second == id) {
        index_.erase(van);
        break;
      }
    }
    // Emptied, so that NeemNaast never takes a number that is gone.
    p = Plek{};
    vrij_.push_back(id);
  }

  const T& operator[](Id id) const { return plekken_[id].waarde; }

  // The distinct values held now, the empty one not counted.
  std::size_t Aantal() const { return index_.size(); }

 private:
  struct Plek {
    T waarde{};
    std::uint32_t tel = 0;
    std::size_t hash = 0;
  };

  template <class U>
  std::optional<Id> zoek(const U& w, std::size_t h) const {
    for (auto [van, tot] = index_.equal_range(h); van != tot; ++van) {
      if (plekken_[van->second].waarde == w) return van->second;
    }
    return std::nullopt;
  }

  std::deque<Plek> plekken_;                        // by number; 0 is T{}
  std::vector<Id> vrij_;                            // numbers of values gone
  std::unordered_multimap<std::size_t, Id> index_;  // hash -> numbers held
};

}  // namespace kavelo::wachtrij::detail
