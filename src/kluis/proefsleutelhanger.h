// For tests only: a real keyring, gnome-keyring-daemon on a session bus of
// its own, and the two things a user does to it that a test needs: lock it
// and unlock it.
//
// The outer test runs the test program again inside the session, with only
// the inner tests; these see BinnenSessie() and do the work:
//
//   TEST(X, InEigenSessie) {
//     auto s = kluis::proef::InEigenSessie("X.Binnen", map.Pad());
//     if (!s.overslaan.empty()) GTEST_SKIP() << s.overslaan;
//     EXPECT_NE(s.afloop.uit.find("[       OK ] X.Binnen"), std::string::npos) << s.afloop.uit;
//   }
//   TEST(X, Binnen) {
//     if (!kluis::proef::BinnenSessie()) GTEST_SKIP();
//     ASSERT_FALSE(kluis::proef::SluitAf());   // locked, the items stay
//     ...
//   }
//
// The session has no display ($DISPLAY and $WAYLAND_DISPLAY unset), so the
// keyring's unlock prompt cannot open there. Link kavelo::proefkluis from
// a test program, never from a library.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/proces.h"

namespace kavelo::kluis::proef {

// The password of the session's login keyring.
inline constexpr std::string_view kWachtwoord = "proef-wachtwoord";

// Whether this process runs inside a session of InEigenSessie.
bool BinnenSessie();

struct Sessie {
  std::string overslaan;  // not empty: a tool is missing, the session did not run
  kern::Afloop afloop;    // the inner run (stdout and stderr together)
};

// Runs this test program again under dbus-run-session, in a fresh home and
// runtime folder under map, after gnome-keyring-daemon has made and
// unlocked the login keyring with kWachtwoord; only the tests of filter
// run. omgeving is added to the inner run's environment. At most 120 s.
Sessie InEigenSessie(const std::string& filter, const std::string& map, const std::vector<std::string>& omgeving = {});

// Locks the login collection through the Secret Service (its Lock method).
kern::Fout SluitAf();
// Unlocks it with kWachtwoord without a prompt, through gnome-keyring's own
// interface for that, as the user does at the keyring's prompt.
kern::Fout Ontgrendel();
// Whether the login collection is locked.
kern::Uitkomst<bool> OpSlot();
// The process id of the keyring daemon that holds the Secret Service's name
// on the session bus now; another one after the daemon ended and the bus
// started it again.
kern::Uitkomst<int> SleutelhangerPid();

// Takes the name of the keyring's prompter (org.gnome.keyring.SystemPrompter)
// on the session bus and never answers: an unlock prompt then stays open
// until its caller gives up, as one that nobody at the computer answers.
class StillePrompter {
 public:
  static kern::Uitkomst<std::unique_ptr<StillePrompter>> Start();
  StillePrompter(const StillePrompter&) = delete;
  StillePrompter& operator=(const StillePrompter&) = delete;
  ~StillePrompter();
  // Waits until the keyring has begun a prompt with it; false after max.
  bool WachtOpVraag(kern::Duur max);

 private:
  struct Binnen;
  explicit StillePrompter(std::unique_ptr<Binnen> b);
  std::unique_ptr<Binnen> b_;
};

// Watches the session bus as a monitor and counts the method calls that
// anyone makes on unlock prompts (org.freedesktop.Secret.Prompt: Prompt,
// Dismiss), without taking part in them.
class Toeschouwer {
 public:
  static kern::Uitkomst<std::unique_ptr<Toeschouwer>> Start();
  Toeschouwer(const Toeschouwer&) = delete;
  Toeschouwer& operator=(const Toeschouwer&) = delete;
  ~Toeschouwer();
  // How many calls of this method were seen so far.
  int Aantal(std::string_view methode) const;
  // Waits until n calls of this method were seen; false after max.
  bool WachtOp(std::string_view methode, int n, kern::Duur max) const;

 private:
  struct Binnen;
  explicit Toeschouwer(std::unique_ptr<Binnen> b);
  std::unique_ptr<Binnen> b_;
};

}  // namespace kavelo::kluis::proef
