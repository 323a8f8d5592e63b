#include "kern/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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
  std::mutex mu;
  std::condition_variable cv;
  bool klaar = false;  // guarded by mu
  Fout oorzaak;        // guarded by mu
  std::map<std::uint64_t, std::function<void()>> hooks;  // guarded by mu
  std::uint64_t volgendeHaak = 1;                        // guarded by mu
  std::uint64_t lopend = 0;       // hook that runs now; guarded by mu
  std::thread::id loper;          // thread that runs hooks; guarded by mu

  // Constant after construction.
  bool wortel = false;
  std::optional<Tijdstip> deadline;
  std::shared_ptr<ContextStaat> ouder;
  std::uint64_t haakInOuder = 0;
  std::uint64_t wekkerId = 0;

  ~ContextStaat();

  void beeindig(Fout waarom);
  std::uint64_t voegToe(std::function<void()> hook, bool& alKlaar);
  void haalWeg(std::uint64_t id);
  bool verlopen() {
    return deadline && Klok::now() >= *deadline;
  }
};

// One thread that ends contexts when their deadline passes. It is started
// on first use and stopped at the end of the program.
class Wekker {
 public:
  static Wekker& Een() {
    static Wekker w;
    return w;
  }

  std::uint64_t Zet(Tijdstip tot, std::weak_ptr<ContextStaat> ctx) {
    std::lock_guard<std::mutex> l(mu_);
    if (!draad_.joinable()) draad_ = std::jthread([this](std::stop_token st) { loop(st); });
    std::uint64_t id = ++volgende_;
    wekkers_.emplace(tot, Item{id, std::move(ctx)});
    cv_.notify_all();
    return id;
  }

  void Haal(std::uint64_t id, Tijdstip tot) {
    std::lock_guard<std::mutex> l(mu_);
    auto [b, e] = wekkers_.equal_range(tot);
    for (auto it = b; it != e; ++it) {
      if (it->second.id == id) {
        wekkers_.erase(it);
        return;
      }
    }
  }

  ~Wekker() {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (draad_.joinable()) draad_.request_stop();
      cv_.notify_all();
    }
    if (draad_.joinable()) draad_.join();
  }

 private:
  struct Item {
    std::uint64_t id;
    std::weak_ptr<ContextStaat> ctx;
  };

  void loop(std::stop_token st) {
    std::unique_lock<std::mutex> l(mu_);
    while (!st.stop_requested()) {
      if (wekkers_.empty()) {
        cv_.wait(l, [&] { return st.stop_requested() || !wekkers_.empty(); });
        continue;
      }
      auto eerste = wekkers_.begin();
      if (Klok::now() < eerste->first) {
        Tijdstip tot = eerste->first;
        cv_.wait_until(l, tot, [&] {
          return st.stop_requested() || (!wekkers_.empty() && wekkers_.begin()->first < tot);
        });
        continue;
      }
      std::weak_ptr<ContextStaat> w = std::move(eerste->second.ctx);
      wekkers_.erase(eerste);
      l.unlock();
      if (auto ctx = w.lock()) ctx->beeindig(FoutVerlopen());
      l.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Tijdstip, Item> wekkers_;  // guarded by mu_
  std::uint64_t volgende_ = 0;             // guarded by mu_
  std::jthread draad_;
};

ContextStaat::~ContextStaat() {
  if (ouder) ouder->haalWeg(haakInOuder);
  if (wekkerId) Wekker::Een().Haal(wekkerId, *deadline);
}

void ContextStaat::beeindig(Fout waarom) {
  std::unique_lock<std::mutex> l(mu);
  if (klaar || wortel) return;
  klaar = true;
  oorzaak = waarom ? std::move(waarom) : FoutGeannuleerd();
  loper = std::this_thread::get_id();
  cv.notify_all();
  // Run the hooks one at a time, without the lock, so that a hook may end
  // other contexts and a Haak being dropped can wait for its own hook.
  while (!hooks.empty()) {
    auto it = hooks.begin();
    lopend = it->first;
    std::function<void()> f = std::move(it->second);
    l.unlock();
    f();
    l.lock();
    hooks.erase(lopend);
    lopend = 0;
    cv.notify_all();
  }
  loper = {};
}

std::uint64_t ContextStaat::voegToe(std::function<void()> hook, bool& alKlaar) {
  std::lock_guard<std::mutex> l(mu);
  alKlaar = klaar;
  if (klaar) return 0;
  std::uint64_t id = volgendeHaak++;
  hooks.emplace(id, std::move(hook));
  return id;
}

void ContextStaat::haalWeg(std::uint64_t id) {
  if (id == 0) return;
  std::unique_lock<std::mutex> l(mu);
  if (lopend == id && loper != std::this_thread::get_id()) {
    cv.wait(l, [&] { return lopend != id; });
  }
  if (lopend != id) hooks.erase(id);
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

Haak::~Haak() { los(); }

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
  {
    std::lock_guard<std::mutex> l(s_->mu);
    if (s_->klaar) return true;
  }
  return s_->verlopen();
}

Fout Context::Oorzaak() const {
  {
    std::lock_guard<std::mutex> l(s_->mu);
    if (s_->klaar) return s_->oorzaak;
  }
  return s_->verlopen() ? FoutVerlopen() : Fout();
}

std::optional<Tijdstip> Context::Deadline() const { return s_->deadline; }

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
  Tijdstip tot = Klok::now() + d;
  if (s_->deadline && *s_->deadline < tot) {
    std::unique_lock<std::mutex> l(s_->mu);
    s_->cv.wait_until(l, *s_->deadline, [&] { return s_->klaar; });
    return false;
  }
  std::unique_lock<std::mutex> l(s_->mu);
  return !s_->cv.wait_until(l, tot, [&] { return s_->klaar; });
}

void Context::WachtOpEinde() const {
  std::unique_lock<std::mutex> l(s_->mu);
  s_->cv.wait(l, [&] { return s_->klaar; });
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
        if (auto k = zwak.lock()) {
          Fout waarom;
          {
            std::lock_guard<std::mutex> l(os->mu);
            waarom = os->oorzaak;
          }
          k->beeindig(waarom);
        }
      },
      ouderKlaar);
  if (ouderKlaar) {
    std::lock_guard<std::mutex> l(os->mu);
    s->klaar = true;
    s->oorzaak = os->oorzaak;
  } else if (s->deadline && (!os->deadline || *s->deadline < *os->deadline)) {
    s->wekkerId = detail::Wekker::Een().Zet(*s->deadline, zwak);
  }
  return {Context(s), Annuleer(zwak)};
}

}  // namespace

std::pair<Context, Annuleer> MetAnnuleren(const Context& ouder) { return kind(ouder, std::nullopt); }

std::pair<Context, Annuleer> MetDeadline(const Context& ouder, Tijdstip tot) { return kind(ouder, tot); }

std::pair<Context, Annuleer> MetLimiet(const Context& ouder, Duur d) {
  return kind(ouder, Klok::now() + d);
}

}  // namespace kavelo::kern
