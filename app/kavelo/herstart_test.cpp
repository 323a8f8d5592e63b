// opnieuwStarten replaces the process by the program file with the same
// words and environment (the child finds its folder by a variable only
// after the exec). The test binary runs itself as the child, from a copy in
// an app folder of the test's own: the first run execs again, the second
// writes what it got and ends. With KAVELO_HERSTART_WISSEL the first run
// first does what an update does to it: its app folder is moved into a
// work folder that is then removed, and a new app stands at the old path.
// The first run also holds a descriptor without close-on-exec, as a
// library may leave one; the second run tells whether it still has it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/kavelo/achtergrond.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::app {
namespace {

namespace fs = std::filesystem;

// Run only as the child of Herstart.DezelfdeWoordenEnOmgeving.
TEST(Herstart, DISABLED_Kind) {
  const char* map = std::getenv("KAVELO_HERSTART_MAP");
  ASSERT_NE(map, nullptr);
  const std::string teller = std::string(map) + "/teller";
  auto oud = kern::LeesBestand(teller, 64);
  const int n = oud ? std::stoi(*oud) : 0;
  std::ofstream(teller) << n + 1;
  if (n == 0) {
    // Where the program stood when it started.
    const std::string prog = programma("");
    if (std::getenv("KAVELO_HERSTART_WISSEL") != nullptr) {
      const fs::path app = fs::path(prog).parent_path().parent_path();
      const fs::path werk = fs::path(map) / ".kavelo-nieuw-proef";
      fs::create_directories(werk);
      fs::rename(app, werk / "oud");
      fs::create_directories(fs::path(prog).parent_path());
      fs::copy_file(werk / "oud/bin" / fs::path(prog).filename(), prog);
      fs::remove_all(werk);
    }
    // A number the new program would not reach by itself.
    const int los = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 200);
    ASSERT_GE(los, 0);
    std::ofstream(std::string(map) + "/los") << los;
    kern::Fout f = opnieuwStarten(prog);
    FAIL() << "opnieuwStarten keerde terug: " << f.Tekst();
  }
  auto regel = kern::LeesBestand("/proc/self/cmdline", 1 << 16);
  ASSERT_TRUE(regel);
  std::ofstream(std::string(map) + "/woorden") << *regel;
  std::ofstream(std::string(map) + "/programma") << fs::read_symlink("/proc/self/exe").string();
  auto los = kern::LeesBestand(std::string(map) + "/los", 64);
  ASSERT_TRUE(los);
  std::ofstream(std::string(map) + "/los_na") << (::fcntl(std::stoi(*los), F_GETFD) >= 0 ? "open" : "dicht");
}

TEST(Herstart, DezelfdeWoordenEnOmgeving) {
  for (const bool wissel : {false, true}) {
    SCOPED_TRACE(wissel ? "na een wissel van de app" : "zonder wissel");
    proefhulp::TijdelijkeMap tijdelijk("herstart");
    const std::string map = fs::canonical(tijdelijk.Pad()).string();
    const std::string prog = map + "/kavelo/bin/kavelo_app_test";
    fs::create_directories(fs::path(prog).parent_path());
    fs::copy_file(programma(""), prog);
    kern::Aanroep op{.argv = {prog, "--gtest_also_run_disabled_tests", "--gtest_filter=Herstart.DISABLED_Kind"}};
    op.omgeving = {"KAVELO_HERSTART_MAP=" + map};
    if (wissel) op.omgeving.push_back("KAVELO_HERSTART_WISSEL=1");
    op.limiet = std::chrono::seconds(30);
    kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
    EXPECT_FALSE(a.fout) << a.uit << a.fout_tekst;
    EXPECT_EQ(kern::LeesBestand(map + "/teller", 64).value_or(""), "2");
    EXPECT_EQ(kern::LeesBestand(map + "/woorden", 1 << 16).value_or(""),
              prog + '\0' + "--gtest_also_run_disabled_tests" + '\0' + "--gtest_filter=Herstart.DISABLED_Kind" + '\0');
    // The program at the path of the start: after a wissel, the new file.
    EXPECT_EQ(kern::LeesBestand(map + "/programma", 1 << 16).value_or(""), prog);
    // The new program starts with no descriptor of the old one but 0, 1, 2.
    EXPECT_EQ(kern::LeesBestand(map + "/los_na", 64).value_or(""), "dicht");
  }
}

}  // namespace
}  // namespace kavelo::app
