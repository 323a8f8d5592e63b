// The search on a computer without a DNS-SD daemon.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bonjour/bonjour.h"

namespace kavelo::bonjour {
namespace {

using namespace std::chrono_literals;

// Points the system bus at an address for one test.
class Bus {
 public:
  explicit Bus(const char* adres) {
    // Copied before setenv runs, since that may invalidate the pointer from getenv.
    if (const char* oud = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) oud_ = oud;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", adres, 1);
  }
  ~Bus() {
    if (oud_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oud_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  // Empty when the variable was not set, so that the destructor removes it instead of leaving an
  // empty value.
  std::optional<std::string> oud_;
};

// No socket exists at this path, so the client cannot be made and the search reports FoutNietHier,
// whichever scope is asked.
TEST(Zoek, ZonderBusKanHetHierNogNiet) {
  Bus bus("unix:path=/nonexistent/kavelo-geen-bus");
  for (bool lokaal : {false, true}) {
    auto d = Zoek(kern::Context::Achtergrond(), lokaal);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().Is(FoutNietHier()));
    EXPECT_EQ(d.error().Tekst(), "printers in het netwerk zoeken kan hier nog niet");
  }
}

// The context has ended before the call, so Zoek returns its cause without entering the platform
// search.
TEST(Zoek, EenAfgelopenContextGeeftZijnOorzaak) {
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  stop(kern::Fout::Nieuw("klaar ermee"));
  auto d = Zoek(ctx, false);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Tekst(), "klaar ermee");
}

}  // namespace
}  // namespace kavelo::bonjour
