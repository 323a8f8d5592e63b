// Context: cancellation with a cause, deadlines, children, and hooks that
// wake blocking work.
//
// A Context is a cheap copyable handle. Ending a context ends all its
// children; a child never ends its parent. Blocking work registers a hook
// with BijEinde() for the time it blocks (a transfer that must abort, a
// child process to kill, a socket to shut): the hook runs once, on the
// thread that ends the context, right when it ends (or at once when it has
// already ended). Hooks must be quick and must not block.
//
//   auto [ctx, stop] = kern::MetAnnuleren(ouder);
//   auto [ctx, stop] = kern::MetLimiet(ouder, 5s);
//   stop();                              // cause: FoutGeannuleerd()
//   stop(kern::Fout::Nieuw("reden"));    // cause: that error
//   if (ctx.Klaar()) return ctx.Oorzaak();
//   ctx.Slaap(2s);                       // false when ended early
//
// A child that is dropped without being stopped is unlinked from its
// parent by its destructor: nothing leaks, no stop() is needed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <utility>

#include "kern/fout.h"

namespace kavelo::kern {

namespace detail {
struct ContextStaat;
}

using Klok = std::chrono::steady_clock;
using Tijdstip = Klok::time_point;
using Duur = Klok::duration;

// "context canceled" and "context deadline exceeded": the causes of a
// plain stop and of a passed deadline. Shared values, compare with Is().
const Fout& FoutGeannuleerd();
const Fout& FoutVerlopen();

class Context;

// Removes its hook when it goes out of scope (before the work it guards
// returns). Movable, not copyable.
class Haak {
 public:
  Haak() = default;
  Haak(Haak&&) noexcept;
  Haak& operator=(Haak&&) noexcept;
  Haak(const Haak&) = delete;
  Haak& operator=(const Haak&) = delete;
  ~Haak();

 private:
  friend class Context;
  Haak(std::weak_ptr<detail::ContextStaat> ctx, std::uint64_t id) : ctx_(std::move(ctx)), id_(id) {}
  void los();
  std::weak_ptr<detail::ContextStaat> ctx_;
  std::uint64_t id_ = 0;
};

class Context {
 public:
  // The root context: never ends.
  static Context Achtergrond();

  // True once cancelled or past the deadline. Never runs hooks itself, so
  // it may be called under any lock.
  bool Klaar() const;
  // Why it ended; empty while it has not.
  Fout Oorzaak() const;
  std::optional<Tijdstip> Deadline() const;
  // Time left until the deadline (nullopt: none); zero when passed.
  std::optional<Duur> Resterend() const;

  // Runs hook once when this context ends (at once when it has ended).
  [[nodiscard]] Haak BijEinde(std::function<void()> hook) const;

  // Sleeps for d or until the context ends; true when the full time passed.
  bool Slaap(Duur d) const;
  // Blocks until the context ends.
  void WachtOpEinde() const;

  explicit Context(std::shared_ptr<detail::ContextStaat> s) : s_(std::move(s)) {}
  const std::shared_ptr<detail::ContextStaat>& staat() const { return s_; }

 private:
  std::shared_ptr<detail::ContextStaat> s_;
};

// The capability to end one context (and so its children).
class Annuleer {
 public:
  Annuleer() = default;
  explicit Annuleer(std::weak_ptr<detail::ContextStaat> s) : s_(std::move(s)) {}
  void operator()(Fout oorzaak = {}) const;

 private:
  std::weak_ptr<detail::ContextStaat> s_;
};

std::pair<Context, Annuleer> MetAnnuleren(const Context& ouder);
std::pair<Context, Annuleer> MetDeadline(const Context& ouder, Tijdstip tot);
std::pair<Context, Annuleer> MetLimiet(const Context& ouder, Duur d);

}  // namespace kavelo::kern
