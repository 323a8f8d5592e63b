// Locks annotated for clang's thread-safety analysis (-Wthread-safety).
//
//   kern::Slot mu;
//   int n KERN_BEWAAKT_DOOR(mu);
//   { kern::OpSlot vast(mu); ++n; }                 // scoped lock
//   { kern::OpSlot vast(mu); ...; { kern::VanSlot los(mu); slowIo(); } ... }
//   kern::Wachtpunt wp; wp.Wacht(vast, [&] { return n > 0; });
//
// Condition waits always take a predicate. A lock is never held across I/O.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KERN_TS(x) __attribute__((x))
#else
#define KERN_TS(x)
#endif

#define KERN_CAPABILITY(x) KERN_TS(capability(x))
#define KERN_SCOPED_CAPABILITY KERN_TS(scoped_lockable)
#define KERN_BEWAAKT_DOOR(x) KERN_TS(guarded_by(x))
#define KERN_VEREIST(...) KERN_TS(requires_capability(__VA_ARGS__))
#define KERN_SLUIT_UIT(...) KERN_TS(locks_excluded(__VA_ARGS__))
#define KERN_NEEMT(...) KERN_TS(acquire_capability(__VA_ARGS__))
#define KERN_GEEFT_VRIJ(...) KERN_TS(release_capability(__VA_ARGS__))
#define KERN_GEEN_ANALYSE KERN_TS(no_thread_safety_analysis)

namespace kavelo::kern {

class KERN_CAPABILITY("mutex") Slot {
 public:
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void lock() KERN_NEEMT() { m_.lock(); }
  void unlock() KERN_GEEFT_VRIJ() { m_.unlock(); }

 private:
  friend class Wachtpunt;
  std::mutex m_;
};

// Holds a Slot for its scope.
class KERN_SCOPED_CAPABILITY OpSlot {
 public:
  explicit OpSlot(Slot& s) KERN_NEEMT(s) : s_(s) { s_.lock(); }
  ~OpSlot() KERN_GEEFT_VRIJ() { s_.unlock(); }
  OpSlot(const OpSlot&) = delete;
  OpSlot& operator=(const OpSlot&) = delete;

 private:
  friend class Wachtpunt;
  Slot& s_;
};

// Releases a Slot that an OpSlot holds, for its scope, and takes it again
// after: the slow part (network, disk) runs without the lock. clang models
// the destructor of a scoped capability as its release, whatever it does,
// so the destructor is annotated as releasing: the analysis then knows the
// Slot is held again after the scope.
//
//   kern::OpSlot vast(mu_);
//   ...
//   { kern::VanSlot los(mu_); vraagDePrinter(); }
class KERN_SCOPED_CAPABILITY VanSlot {
 public:
  explicit VanSlot(Slot& s) KERN_GEEFT_VRIJ(s) : s_(s) { s_.unlock(); }
  ~VanSlot() KERN_GEEFT_VRIJ() { s_.lock(); }
  VanSlot(const VanSlot&) = delete;
  VanSlot& operator=(const VanSlot&) = delete;

 private:
  Slot& s_;
};

// A condition variable over a Slot.
class Wachtpunt {
 public:
  void SeinEen() { cv_.notify_one(); }
  void SeinAlle() { cv_.notify_all(); }

  // Waits until klaar() holds. REQUIRES: op holds the lock.
  template <class P>
  void Wacht(OpSlot& op, P klaar) KERN_GEEN_ANALYSE {
    std::unique_lock<std::mutex> ul(op.s_.m_, std::adopt_lock);
    cv_.wait(ul, klaar);
    ul.release();
  }
  // Waits until klaar() holds or the time point passes; returns klaar().
  template <class Klok, class Duur, class P>
  bool WachtTot(OpSlot& op, std::chrono::time_point<Klok, Duur> tot, P klaar) KERN_GEEN_ANALYSE {
    std::unique_lock<std::mutex> ul(op.s_.m_, std::adopt_lock);
    bool r = cv_.wait_until(ul, tot, klaar);
    ul.release();
    return r;
  }

 private:
  std::condition_variable cv_;
};

}  // namespace kavelo::kern
