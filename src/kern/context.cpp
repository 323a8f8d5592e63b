#include "kern/context.h"

#include <map>
#include <thread>

#include "kern/slot.h"

namespace kavelo::kern {

const Fout& FoutGeannuleerd() {
  static const Fout f = Fout::Nieuw("context canceled");
  return f;
}

const Fout& FoutVerlopen() {
  static const Fout f = Fout::Nieuw("context deadline exceeded");
  return f;
}

namespace detail {

class Wekker;

struct ContextStaat {
  Slot mu;
  Wachtpunt cv;
  bool klaar KERN_BEWAAKT_DOOR(mu) = false;
  Fout oorzaak KERN_BEWAAKT_DOOR(mu);
  std::map<std::uint64_t, std::function<void()>> hooks KERN_BEWAAKT_DOOR(mu);
  std::uint64_t volgendeHaak KERN_BEWAAKT_DOOR(mu) = 1;
  std::uint64_t lopend KERN_BEWAAKT_DOOR(mu) = 0;  // hook that runs now
  std::thread::id loper KERN_BEWAAKT_DOOR(mu);     // thread that runs hooks

  // Constant after construction.
  bool wortel = false;
  std::optional<Tijdstip> deadline;
  std::shared_ptr<ContextStaat> ouder;
  std::uint64_t haakInOuder = 0;
  std::uint64_t wekkerId = 0;

  ~ContextStaat();

  void beeindig(Fout waarom) KERN_SLUIT_UIT(mu);
  std::uint64_t voegToe(std::function<void()> hook, bool& alKlaar) KERN_SLUIT_UIT(mu);
  void haalWeg(std::uint64_t id) KERN_SLUIT_UIT(mu);
  // The cause once ended, else empty.
  Fout einde() KERN_SLUIT_UIT(mu) {
    OpSlot vast(mu);
    return klaar ? oorzaak : Fout();
  }
  bool verlopen() { return deadline && Klok::now() >= *deadline; }
};

// One thread that ends contexts when their deadline passes. It is started
// on first use and stopped at the end of the program.
class Wekker {
 public:
  static Wekker& Een() {
    static Wekker w;
    return w;
  }

  std::uint64_t Zet(Tijdstip tot, std::weak_ptr<ContextStaat> ctx) KERN_SLUIT_UIT(mu_) {
    OpSlot vast(mu_);
    if (!draad_.joinable()) draad_ = std::thread([this] { loop(); });
    std::uint64_t id = ++volgende_;
    wekkers_.emplace(tot, Item{id, std::move(ctx)});
    cv_.SeinAlle();
    return id;
  }

  void Haal(std::uint64_t id, Tijdstip tot) KERN_SLUIT_UIT(mu_) {
    OpSlot vast(mu_);
    auto [b, e] = wekkers_.equal_range(tot);
    for (auto it = b; it != e; ++it) {
      if (it->second.id == id) {
        wekkers_.erase(it);
        return;
      }
    }
  }

  ~Wekker() KERN_SLUIT_UIT(mu_) {
    std::thread draad;
    {
      OpSlot vast(mu_);
      stop_ = true;
      draad = std::move(draad_);
      cv_.SeinAlle();
    }
    if (draad.joinable()) draad.join();
  }

 private:
  struct Item {
    std::uint64_t id;
    std::weak_ptr<ContextStaat> ctx;
  };

  void loop() KERN_SLUIT_UIT(mu_) {
    OpSlot vast(mu_);
    while (!stop_) {
      if (wekkers_.empty()) {
        cv_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return stop_ || !wekkers_.empty(); });
        continue;
      }
      auto eerste = wekkers_.begin();
      if (Klok::now() < eerste->first) {
        Tijdstip tot = eerste->first;
        cv_.WachtTot(vast, tot,
                     [&]() KERN_VEREIST(mu_) { return stop_ || (!wekkers_.empty() && wekkers_.begin()->first < tot); });
        continue;
      }
      std::weak_ptr<ContextStaat> w = std::move(eerste->second.ctx);
      wekkers_.erase(eerste);
      VanSlot los(mu_);
      if (auto ctx = w.lock()) ctx->beeindig(FoutVerlopen());
    }
  }

  Slot mu_;
  Wachtpunt cv_;
  std::multimap<Tijdstip, Item> wekkers_ KERN_BEWAAKT_DOOR(mu_);
  std::uint64_t volgende_ KERN_BEWAAKT_DOOR(mu_) = 0;
  bool stop_ KERN_BEWAAKT_DOOR(mu_) = false;
  std::thread draad_ KERN_BEWAAKT_DOOR(mu_);
};

ContextStaat::~ContextStaat() {
  if (ouder) ouder->haalWeg(haakInOuder);
  if (wekkerId) Wekker::Een().Haal(wekkerId, *deadline);
}

void ContextStaat::beeindig(Fout waarom) {
  OpSlot vast(mu);
  if (klaar || wortel) return;
  klaar = true;
  oorzaak = waarom ? std::move(waarom) : FoutGeannuleerd();
  loper = std::this_thread::get_id();
  cv.SeinAlle();
  // Run the hooks one at a time, without the lock, so that a hook may end
  // other contexts and a Haak being dropped can wait for its own hook.
  while (!hooks.empty()) {
    auto it = hooks.begin();
    lopend = it->first;
    std::function<void()> f = std::move(it->second);
    hooks.erase(it);
    {
      VanSlot los(mu);
      f();
      // The hook's captures go before the lock is taken again: they may
      // hold the last reference to something that drops a Haak of this
      // context, which takes the lock.
      f = nullptr;
    }
    lopend = 0;
    cv.SeinAlle();
  }
  loper = {};
}

std::uint64_t ContextStaat::voegToe(std::function<void()> hook, bool& alKlaar) {
  OpSlot vast(mu);
  alKlaar = klaar;
  if (klaar) return 0;
  std::uint64_t id = volgendeHaak++;
  hooks.emplace(id, std::move(hook));
  return id;
}

void ContextStaat::haalWeg(std::uint64_t id) {
  if (id == 0) return;
  // The hook goes after the lock is released, as in beeindig: its captures
  // may hold the last reference to something that leaves this context.
  std::function<void()> weg;
  {
    OpSlot vast(mu);
    if (lopend == id && loper != std::this_thread::get_id()) {
      cv.Wacht(vast, [&]() KERN_VEREIST(mu) { return lopend != id; });
    }
    if (lopend == id) return;
    auto it = hooks.find(id);
    if (it == hooks.end()) return;
    weg = std::move(it->second);
    hooks.erase(it);
  }
}

}  // namespace detail

using detail::ContextStaat;

Haak::Haak(Haak&& o) noexcept : ctx_(std::move(o.ctx_)), id_(std::exchange(o.id_, 0)) {}

Haak& Haak::operator=(Haak&& o) noexcept {
  if (this != &o) {
    los();
    ctx_ = std::move(o.ctx_);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

Haak::~Haak() {
  los();
}

void Haak::los() {
  if (id_ == 0) return;
  if (auto s = ctx_.lock()) s->haalWeg(id_);
  id_ = 0;
}

Context Context::Achtergrond() {
  static const std::shared_ptr<ContextStaat> wortel = [] {
    auto s = std::make_shared<ContextStaat>();
    s->wortel = true;
    return s;
  }();
  return Context(wortel);
}

// A passed deadline counts at once, but the hooks of the end run on the
// timer's thread, never on the caller's: a caller may ask while holding a
// lock that one of the hooks takes.
bool Context::Klaar() const {
  if (s_->einde()) return true;
  return s_->verlopen();
}

Fout Context::Oorzaak() const {
  if (Fout f = s_->einde()) return f;
  return s_->verlopen() ? FoutVerlopen() : Fout();
}

std::optional<Tijdstip> Context::Deadline() const {
  return s_->deadline;
}

std::optional<Duur> Context::Resterend() const {
  if (!s_->deadline) return std::nullopt;
  Duur d = *s_->deadline - Klok::now();
  return d > Duur::zero() ? d : Duur::zero();
}

Haak Context::BijEinde(std::function<void()> hook) const {
  bool alKlaar = false;
  std::uint64_t id = s_->voegToe(hook, alKlaar);
  if (alKlaar) {
    hook();
    return Haak();
  }
  return Haak(s_, id);
}

bool Context::Slaap(Duur d) const {
  ContextStaat& s = *s_;
  const Tijdstip tot = Klok::now() + d;
  OpSlot vast(s.mu);
  auto klaar = [&]() KERN_VEREIST(s.mu) { return s.klaar; };
  if (s.deadline && *s.deadline < tot) {
    s.cv.WachtTot(vast, *s.deadline, klaar);
    return false;
  }
  return !s.cv.WachtTot(vast, tot, klaar);
}

void Context::WachtOpEinde() const {
  ContextStaat& s = *s_;
  OpSlot vast(s.mu);
  s.cv.Wacht(vast, [&]() KERN_VEREIST(s.mu) { return s.klaar; });
}

void Annuleer::operator()(Fout oorzaak) const {
  if (auto s = s_.lock()) s->beeindig(std::move(oorzaak));
}

namespace {

std::pair<Context, Annuleer> kind(const Context& ouder, std::optional<Tijdstip> tot) {
  auto s = std::make_shared<ContextStaat>();
  const auto& os = ouder.staat();
  s->deadline = os->deadline;
  if (tot && (!s->deadline || *tot < *s->deadline)) s->deadline = tot;
  s->ouder = os;
  std::weak_ptr<ContextStaat> zwak = s;
  bool ouderKlaar = false;
  s->haakInOuder = os->voegToe(
      [zwak, os] {
        if (auto k = zwak.lock()) k->beeindig(os->einde());
      },
      ouderKlaar);
  if (ouderKlaar) {
    Fout waarom = os->einde();
    OpSlot vast(s->mu);
    s->klaar = true;
    s->oorzaak = std::move(waarom);
  } else if (s->deadline && (!os->deadline || *s->deadline < *os->deadline)) {
    s->wekkerId = detail::Wekker::Een().Zet(*s->deadline, zwak);
  }
  return {Context(s), Annuleer(zwak)};
}

}  // namespace

std::pair<Context, Annuleer> MetAnnuleren(const Context& ouder) {
  return kind(ouder, std::nullopt);
}

std::pair<Context, Annuleer> MetDeadline(const Context& ouder, Tijdstip tot) {
  return kind(ouder, tot);
}

std::pair<Context, Annuleer> MetLimiet(const Context& ouder, Duur d) {
  return kind(ouder, Klok::now() + d);
}

}  // namespace kavelo::kern
