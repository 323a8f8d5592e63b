// The thread sanitizer must see races in HTTP handlers: the test shop and
// the window server run our code on threads of cpp-httplib, whose shared
// library is not instrumented. This test runs a small race between a
// handler and another thread in a child, with the project's suppressions,
// and expects the report. Only in the tsan build.
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kern/proces.h"

#if defined(__SANITIZE_THREAD__)
#define KAVELO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KAVELO_TSAN 1
#endif
#endif

namespace kavelo::proefhulp {
namespace {

#ifdef KAVELO_TSAN
// The race: the handler and a thread of ours both count without a lock.
int RaceTussenHandlerEnDraad() {
  int teller = 0;
  httplib::Server server;
  server.Get("/", [&](const httplib::Request&, httplib::Response& r) {
    ++teller;
    r.set_content("x", "text/plain");
  });
  const int poort = server.bind_to_any_port("127.0.0.1");
  std::thread luister([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  std::thread ander([&] {
    for (int i = 0; i < 1000; ++i) ++teller;
  });
  httplib::Client klant("127.0.0.1", poort);
  for (int i = 0; i < 5; ++i) klant.Get("/");
  ander.join();
  server.stop();
  luister.join();
  return teller > 0 ? 0 : 1;
}
#endif

TEST(TsanHttplib, RaceInEenHandlerWordtGemeld) {
#ifndef KAVELO_TSAN
  GTEST_SKIP() << "only meaningful in the tsan build";
#else
  if (std::getenv("KV_HTTPLIB_RACE") != nullptr) std::exit(RaceTussenHandlerEnDraad());
  const std::string zelf = std::filesystem::read_symlink("/proc/self/exe").string();
  kern::Aanroep op{.argv = {zelf, "--gtest_filter=TsanHttplib.*"},
                   .omgeving = {"KV_HTTPLIB_RACE=1", "TSAN_OPTIONS=suppressions=" KAVELO_TSAN_SUPP " exitcode=66"},
                   .samen = true};
  const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  EXPECT_EQ(a.status, 66) << a.uit;
  EXPECT_NE(a.uit.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << a.uit;
  EXPECT_NE(a.uit.find("RaceTussenHandlerEnDraad"), std::string::npos) << a.uit;
#endif
}

}  // namespace
}  // namespace kavelo::proefhulp
