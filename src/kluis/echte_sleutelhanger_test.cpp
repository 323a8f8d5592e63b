// The keyring form against a real gnome-keyring on a session bus of its
// own. The outer test starts dbus-run-session, unlocks a fresh keyring in
// a temporary home and runs this test program again inside it, where the
// inner test does the work. secret-tool is reached through a wrapper
// first on PATH that records the argument list of every run, and a
// watcher reads /proc/<pid>/cmdline of every process meanwhile: the key
// must never show in either.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/proces.h"
#include "kluis/kluis.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::kluis {
namespace {

constexpr const char* kBinnen = "KAVELO_KLUIS_SESSIE";

bool opPad(const std::string& naam) {
  kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), kern::Aanroep{.argv = {"sh", "-c", "command -v " + naam}});
  return !a.fout;
}

std::string zelf() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Collects the processes whose argument list holds a text, as it runs.
class Wachter {
 public:
  explicit Wachter(std::string zoek) : zoek_(std::move(zoek)), draad_([this] { kijk(); }) {}
  ~Wachter() {
    stop_ = true;
    if (draad_.joinable()) draad_.join();
  }
  int Rondes() const { return rondes_; }
  std::vector<std::string> Gezien() {
    stop_ = true;
    if (draad_.joinable()) draad_.join();
    return gezien_;
  }

 private:
  void kijk() {
    while (!stop_) {
      DIR* d = ::opendir("/proc");
      while (dirent* e = d ? ::readdir(d) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        auto cmd = kern::LeesBestand(std::string("/proc/") + e->d_name + "/cmdline", 1 << 16);
        if (cmd && cmd->find(zoek_) != std::string::npos) gezien_.push_back(*cmd);
      }
      if (d) ::closedir(d);
      ++rondes_;
    }
  }
  const std::string zoek_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rondes_{0};
  std::vector<std::string> gezien_;
  std::thread draad_;
};

TEST(EchteSleutelhanger, InEenEigenSessie) {
  if (std::getenv(kBinnen)) GTEST_SKIP() << "draait al binnen de sessie";
  for (const char* nodig : {"gnome-keyring-daemon", "dbus-run-session", "secret-tool"}) {
    if (!opPad(nodig)) GTEST_SKIP() << nodig << " ontbreekt: de test met een echte gnome-keyring draait niet";
  }
  const proefhulp::TijdelijkeMap map("kluis-sessie");
  const std::string k = map.Pad();
  std::filesystem::create_directories(k + "/home");
  std::filesystem::create_directories(k + "/run");
  std::filesystem::permissions(k + "/run", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(k + "/bin");
  {
    std::ofstream w(k + "/bin/secret-tool");
    w << "#!/bin/sh\n"
         "tr '\\0' ' ' </proc/$$/cmdline >>\"$KAVELO_KLUIS_LOG\"; echo >>\"$KAVELO_KLUIS_LOG\"\n"
         "exec /usr/bin/secret-tool \"$@\"\n";
  }
  std::filesystem::permissions(k + "/bin/secret-tool", std::filesystem::perms::owner_all);

  const std::string pad = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  kern::Afloop a = kern::Voer(
      kern::Context::Achtergrond(),
      kern::Aanroep{
          .argv = {"dbus-run-session", "--", "sh", "-c",
                   "printf %s proef-wachtwoord | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                   "exec \"$0\" --gtest_filter=EchteSleutelhanger.Binnen",
                   zelf()},
          .omgeving = {std::string(kBinnen) + "=1", "HOME=" + k + "/home", "XDG_RUNTIME_DIR=" + k + "/run",
                       "PATH=" + k + "/bin:" + pad, "KAVELO_KLUIS_LOG=" + k + "/aanroepen"},
          .samen = true,
          .limiet = std::chrono::seconds(60)});
  EXPECT_FALSE(a.fout) << a.uit;
  EXPECT_NE(a.uit.find("[       OK ] EchteSleutelhanger.Binnen"), std::string::npos) << a.uit;
}

TEST(EchteSleutelhanger, Binnen) {
  if (!std::getenv(kBinnen)) GTEST_SKIP() << "alleen binnen de sessie van EchteSleutelhanger.InEenEigenSessie";
  const std::string log = std::getenv("KAVELO_KLUIS_LOG");
  const std::string sleutel = "kv_zeer-geheim_" + std::to_string(::getpid());
  const std::string ander = "kv_ander-geheim_" + std::to_string(::getpid());

  Wachter wachter("-geheim_");
  auto k1 = KluisVoor({"/tmp/een map", true, false}, 1);
  auto k2 = KluisVoor({"/tmp/een map", true, false}, 2);

  auto s = k1->Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel())) << s.error();
  ASSERT_FALSE(k1->Bewaar(sleutel));
  EXPECT_EQ(*k1->Lees(), sleutel);
  s = k2->Lees();  // another pairing, another item
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel()));

  ASSERT_FALSE(k1->Bewaar(ander));  // replaced, not added
  EXPECT_EQ(*k1->Lees(), ander);
  ASSERT_FALSE(k2->Bewaar(sleutel));
  EXPECT_EQ(*k2->Lees(), sleutel);
  EXPECT_EQ(*k1->Lees(), ander);

  EXPECT_FALSE(k1->Wis());
  EXPECT_FALSE(k1->Wis());
  s = k1->Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel()));
  EXPECT_EQ(*k2->Lees(), sleutel);
  EXPECT_FALSE(k2->Wis());

  EXPECT_EQ(k1->Bewaar("kv met spatie").Tekst(),
            "de sleutel of de naam bevat tekens die niet in de sleutelhanger passen");

  const int rondes = wachter.Rondes();
  EXPECT_EQ(wachter.Gezien(), std::vector<std::string>{});
  EXPECT_GT(rondes, 0);
  auto aanroepen = kern::LeesBestand(log, 1 << 20);
  ASSERT_TRUE(aanroepen) << aanroepen.error();
  EXPECT_NE(aanroepen->find("store --label=Morvan Kavelo service Morvan Kavelo account proef /tmp/een map 2"),
            std::string::npos)
      << *aanroepen;
  EXPECT_EQ(aanroepen->find("-geheim_"), std::string::npos) << *aanroepen;
}

}  // namespace
}  // namespace kavelo::kluis
