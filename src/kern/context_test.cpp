#include "kern/context.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "kern/sein.h"
#include "kern/taken.h"
#include "proefhulp/zonderdraden.h"

namespace kavelo::kern {
namespace {

using namespace std::chrono_literals;

TEST(Context, AnnulerenEindigtKinderenMetOorzaak) {
  auto [ouder, stopOuder] = MetAnnuleren(Context::Achtergrond());
  auto [kind, stopKind] = MetAnnuleren(ouder);
  EXPECT_FALSE(kind.Klaar());
  const Fout reden = Fout::Nieuw("reden");
  stopOuder(reden);
  EXPECT_TRUE(ouder.Klaar());
  EXPECT_TRUE(kind.Klaar());
  EXPECT_TRUE(kind.Oorzaak().Is(reden));
  stopOuder();  // a second stop keeps the first cause
  EXPECT_TRUE(ouder.Oorzaak().Is(reden));
}

TEST(Context, KindEindigtOuderNiet) {
  auto [ouder, stopOuder] = MetAnnuleren(Context::Achtergrond());
  auto [kind, stopKind] = MetAnnuleren(ouder);
  stopKind();
  EXPECT_TRUE(kind.Oorzaak().Is(FoutGeannuleerd()));
  EXPECT_FALSE(ouder.Klaar());
}

TEST(Context, DeadlineEindigtMetVerlopen) {
  auto [ctx, stop] = MetLimiet(Context::Achtergrond(), 30ms);
  ASSERT_TRUE(ctx.Resterend().has_value());
  EXPECT_FALSE(ctx.Slaap(5s)) << "sleep returns early at the deadline";
  EXPECT_TRUE(ctx.Oorzaak().Is(FoutVerlopen()));
  EXPECT_EQ(*ctx.Resterend(), Duur::zero());
  // A child may not outlive its parent's deadline.
  auto [kind, stopKind] = MetLimiet(ctx, 1h);
  EXPECT_TRUE(kind.Klaar());
}

TEST(Context, HaakWektBlokkerendWerkEnVerdwijntMetScope) {
  auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
  std::atomic<int> geroepen{0};
  {
    Haak weg = ctx.BijEinde([&] { geroepen += 100; });
  }  // removed before the end: never runs
  Sein wakker;
  Haak h = ctx.BijEinde([&] {
    ++geroepen;
    wakker.Stuur();
  });
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(10ms);
    stop();
  });
  EXPECT_TRUE(wakker.Wacht(Context::Achtergrond(), 5s));
  stopper.join();
  EXPECT_EQ(geroepen.load(), 1);
  Haak laat = ctx.BijEinde([&] { geroepen += 10; });  // already ended: runs at once
  EXPECT_EQ(geroepen.load(), 11);
}

// Runs werk on a thread of its own; when it has not returned within ten
// seconds it hangs, and the test program ends with a failure instead of
// hanging with it.
void BinnenTijd(const std::function<void()>& werk) {
  auto klaar = std::make_shared<std::promise<void>>();
  std::future<void> f = klaar->get_future();
  std::thread t([werk, klaar] {
    werk();
    klaar->set_value();
  });
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fputs("BinnenTijd: the work hangs\n", stderr);
    std::abort();
  }
  t.join();
}

// A hook whose captures hold the last reference to an object that owns
// another Haak of the same context: dropping the hook drops that Haak,
// which must not wait for the lock of the stop that runs the hook.
TEST(Context, HaakDieLaatsteVerwijzingLosLaatHangtNiet) {
  struct Bewaker {
    Haak haak;
  };
  auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
  std::atomic<int> gelopen{0};
  Haak buiten;
  {
    auto b = std::make_shared<Bewaker>();
    b->haak = ctx.BijEinde([&] { ++gelopen; });
    buiten = ctx.BijEinde([&gelopen, b] { ++gelopen; });
  }
  BinnenTijd([&] { stop(); });
  EXPECT_EQ(gelopen.load(), 2);
  EXPECT_TRUE(ctx.Klaar());
}

// The same when the hook is dropped before the context ends: its captures
// may hold the last reference to the owner of another Haak, or to a child
// of the same context, and both leave the context on being destroyed.
TEST(Context, HaakWegnemenDieLaatsteVerwijzingLosLaatHangtNiet) {
  struct Bewaker {
    Haak haak;
  };
  auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
  BinnenTijd([&] {
    auto b = std::make_shared<Bewaker>();
    b->haak = ctx.BijEinde([] {});
    Haak h = ctx.BijEinde([b = std::move(b)] {});
  });
  BinnenTijd([&] {
    Context kind = MetAnnuleren(ctx).first;
    Haak h = ctx.BijEinde([kind = std::move(kind)] {});
  });
  stop();
  EXPECT_TRUE(ctx.Klaar());
}

TEST(Taken, WachtOokOpTakenDieTakenStarten) {
  std::atomic<int> klaar{0};
  Taken taken;
  taken.Start([&] {
    taken.Start([&] {
      std::this_thread::sleep_for(20ms);
      ++klaar;
    });
    ++klaar;
  });
  taken.Wacht();
  EXPECT_EQ(klaar.load(), 2);
}

TEST(Taken, RuimtGeeindigdeTakenOpEnStartNietNaSluiten) {
  Taken taken;
  std::atomic<int> gedaan{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(taken.Start([&] { ++gedaan; }));
  }
  while (gedaan.load() < 50) std::this_thread::yield();
  // Wait until every task has marked itself as ended, then one more Start
  // joins them all: only the new task is left.
  while (taken.Lopend() > 0) std::this_thread::yield();
  Sein los;
  ASSERT_TRUE(taken.Start([&] { los.Wacht(Context::Achtergrond(), 5s); }));
  EXPECT_EQ(taken.Lopend(), 1);
  taken.Sluit();
  EXPECT_FALSE(taken.Start([&] { gedaan += 100; }));
  los.Stuur();
  taken.Wacht();
  EXPECT_EQ(gedaan.load(), 50);
  EXPECT_EQ(taken.Lopend(), 0);
}

// While Wacht joins, a task that ends is no longer running, and one that
// has not ended still is: the count never goes below zero.
TEST(Taken, LopendTeltGoedTerwijlWachtLoopt) {
  std::promise<void> poort1, poort2;
  std::shared_future<void> p1 = poort1.get_future().share(), p2 = poort2.get_future().share();
  Taken taken;
  ASSERT_TRUE(taken.Start([p1] { p1.wait(); }));
  ASSERT_TRUE(taken.Start([p2] { p2.wait(); }));
  EXPECT_EQ(taken.Lopend(), 2);
  std::thread wachter([&] { taken.Wacht(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // Wacht has taken the threads
  EXPECT_EQ(taken.Lopend(), 2);
  poort1.set_value();
  for (int i = 0; i < 5000 && taken.Lopend() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(taken.Lopend(), 1);
  poort2.set_value();
  wachter.join();
  EXPECT_EQ(taken.Lopend(), 0);
}

// What a task holds goes before it counts as ended: when Wacht returns,
// the captures of every task are gone, also when another thread's Start
// took over joining a task that had ended (and so Wacht did not join it).
TEST(Taken, WachtNaDeVangstenVanElkeTaak) {
  struct Spoor {
    std::atomic<bool>* weg;
    ~Spoor() {
      std::this_thread::sleep_for(150ms);
      *weg = true;
    }
  };
  std::atomic<bool> weg = false, gedaan = false;
  Taken taken;
  ASSERT_TRUE(taken.Start([s = std::make_shared<Spoor>(&weg), &gedaan] { gedaan = true; }));
  while (!gedaan) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // the task is past its work, its captures going
  std::thread ander([&] { EXPECT_TRUE(taken.Start([] {})); });
  std::this_thread::sleep_for(30ms);  // that Start is joining what had ended
  taken.Wacht();
  EXPECT_TRUE(weg) << "Wacht returned while a task's captures were still being destroyed";
  ander.join();
}

// A thread the system refuses leaves nothing behind: the count stays
// right and Wacht returns.
TEST(Taken, GeweigerdeDraadLaatNietsAchter) {
  const pid_t kind = ::fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    Taken taken;
    std::atomic<bool> gedaan = false;
    if (!taken.Start([&] { gedaan = true; })) ::_exit(2);
    taken.Wacht();
    if (!proefhulp::ZonderDraden()) ::_exit(10);
    try {
      (void)taken.Start([] {});
      ::_exit(3);  // a thread in spite of the limit
    } catch (const std::system_error&) {
    }
    if (taken.Lopend() != 0) ::_exit(4);
    taken.Wacht();
    ::_exit(gedaan ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(kind, &status, 0), kind);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "needs a process that may change its user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a thread in spite of the limit, 4: counted a task that never ran";
}

TEST(Sein, CapaciteitEenVoegtSamen) {
  Sein s;
  EXPECT_TRUE(s.Stuur());
  EXPECT_FALSE(s.Stuur());
  EXPECT_TRUE(s.Neem());
  EXPECT_FALSE(s.Neem());
  EXPECT_FALSE(s.Wacht(Context::Achtergrond(), 10ms));
}

TEST(Sein, WachtOpEersteVanMeerdereBronnen) {
  Sein a, b;
  auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
  EXPECT_TRUE(WachtOp(ctx, 10ms, {&a, &b}).TijdOm());
  b.Stuur();
  EXPECT_EQ(WachtOp(ctx, 1s, {&a, nullptr, &b}).index, 2);
  EXPECT_FALSE(b.Neem()) << "the signal was taken";

  std::jthread stuurder([&a] {
    std::this_thread::sleep_for(20ms);
    a.Stuur();
  });
  EXPECT_EQ(WachtOp(ctx, std::nullopt, {&a, &b}).index, 0);
  stuurder.join();

  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(20ms);
    stop();
  });
  EXPECT_TRUE(WachtOp(ctx, std::nullopt, {&a, &b}).ContextKlaar());
}

TEST(Sein, VeleStuurdersEnEenWachterVerliezenGeenLaatsteSein) {
  // Senders race the waiter; after all sends a signal must still be pending
  // or have been taken: the waiter never sleeps through the last one. A
  // signal taken by Neem once the senders are done counts as well: on a
  // busy machine the waiter may first run after the last send.
  Sein s;
  std::atomic<bool> klaar{false};
  std::atomic<int> genomen{0};
  Taken taken;
  taken.Start([&] {
    for (;;) {
      if (klaar.load()) {
        if (!s.Neem()) break;
        ++genomen;
      } else if (s.Wacht(Context::Achtergrond(), 50ms)) {
        ++genomen;
      }
    }
  });
  {
    Taken stuurders;
    for (int t = 0; t < 4; ++t) {
      stuurders.Start([&] {
        for (int i = 0; i < 2000; ++i) s.Stuur();
      });
    }
  }
  klaar = true;
  taken.Wacht();
  EXPECT_GT(genomen.load(), 0);
  EXPECT_FALSE(s.Neem());
}

}  // namespace
}  // namespace kavelo::kern

namespace kavelo::kern {
namespace {

struct Teller {
  Slot mu;
  int n KERN_BEWAAKT_DOOR(mu) = 0;
  // The clang build checks that the guarded field is touched only under
  // the lock, also around the released stretch.
  int Tel() {
    OpSlot vast(mu);
    ++n;
    {
      VanSlot los(mu);
      std::this_thread::yield();
    }
    return ++n;
  }
};

TEST(Slot, VanSlotLaatTijdelijkLos) {
  Teller t;
  EXPECT_EQ(t.Tel(), 2);
  std::atomic<bool> los{false};
  OpSlot vast(t.mu);
  std::jthread ander([&] {
    OpSlot ook(t.mu);  // only possible while the main thread lets go
    los = true;
  });
  {
    VanSlot weg(t.mu);
    ander.join();
  }
  EXPECT_TRUE(los.load());
}

}  // namespace
}  // namespace kavelo::kern
