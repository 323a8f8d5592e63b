// The peers themselves: each starts ready, answers, and leaves nothing
// behind when it stops.
#include <signal.h>

#include <gtest/gtest.h>

#include "peers/peers.h"

namespace kavelo::peers {
namespace {

// Signal 0 only checks that the process exists. A zombie still exists, so false after Stop shows
// that the child was reaped too. The pid > 0 test matters because kill treats 0 and -1 as groups
// of processes.
bool Leeft(pid_t pid) {
  return pid > 0 && ::kill(pid, 0) == 0;
}

TEST(PriveCups, StartMaaktWachtrijenEnRuimtOp) {
  std::filesystem::path map;
  {
    // The inner scope destroys the scheduler, so the check after it can see that the folder went
    // too.
    auto cups = PriveCups::Start();
    ASSERT_TRUE(cups) << cups.error();
    map = (*cups)->Map();
    ASSERT_FALSE((*cups)->Wachtrij("Morvan-Proef", "socket://127.0.0.1:9", "raw"));
    kern::Afloop a = (*cups)->Voer({"lpstat", "-v"});
    ASSERT_FALSE(a.fout) << a.uit;
    EXPECT_NE(a.uit.find("device for Morvan-Proef: socket://127.0.0.1:9"), std::string::npos) << a.uit;
    EXPECT_EQ((*cups)->Adres(), "ipp://127.0.0.1:" + std::to_string((*cups)->Poort()) + "/");
    EXPECT_TRUE(std::filesystem::exists((*cups)->Socket()));
  }
  EXPECT_FALSE(std::filesystem::exists(map)) << "de map is weg";
}

TEST(IppEve, LuistertStoptEnStartWeer) {
  auto eve = IppEve::Start({});
  ASSERT_TRUE(eve) << eve.error();
  EXPECT_TRUE(Luistert((*eve)->Poort()));
  (*eve)->Stop();
  EXPECT_FALSE(Luistert((*eve)->Poort())) << "de poort is dicht";
  // An empty Fout is success, hence ASSERT_FALSE.
  ASSERT_FALSE((*eve)->Herstart());
  EXPECT_TRUE(Luistert((*eve)->Poort()));
}

TEST(Daemon, StopZonderSpoor) {
  auto d = Daemon::Start({"sleep", "30"}, "/dev/null");
  ASSERT_TRUE(d) << d.error();
  const pid_t pid = d->Pid();
  EXPECT_TRUE(Leeft(pid));
  d->Stop();
  EXPECT_FALSE(Leeft(pid)) << "gestopt en binnengehaald, geen zombie";
  // A program that cannot be found is reported by Start itself.
  EXPECT_FALSE(Daemon::Start({"bestaat-niet-kv"}, "/dev/null"));
}

}  // namespace
}  // namespace kavelo::peers
