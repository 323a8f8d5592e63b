#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/taken.h"
#include "proefhulp/tijdelijkemap.h"
#include "scherm/scherm.h"

namespace kavelo::scherm {
namespace {

class TekenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map.Pad = tijdelijk.Pad();
    map.Proef = true;
    pad = map.Bestand(std::string(kTekenBestand));
  }

  void Schrijf(const std::string& inhoud) { std::ofstream(pad) << inhoud; }

  proefhulp::TijdelijkeMap tijdelijk{"teken"};
  instelling::Map map;
  std::string pad;
};

TEST_F(TekenTest, NieuwTekenIs43TekensUrlVeiligEnStaatInHetBestand) {
  auto t = Teken(map);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->size(), 43u);
  for (char c : *t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << *t;
  EXPECT_EQ(*kern::LeesBestand(pad, 4096), *t + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(pad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing else is left behind in the folder.
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(map.Pad)) ++n;
  EXPECT_EQ(n, 1);

  // The next run reads the same token; a new file gets another one.
  EXPECT_EQ(*Teken(map), *t);
  std::filesystem::remove(pad);
  EXPECT_NE(*Teken(map), *t);
}

TEST_F(TekenTest, BestaandTekenWordtGelezenEnGetrimd) {
  const std::string eigen(40, 'k');
  Schrijf("  " + eigen + "\r\n");
  EXPECT_EQ(*Teken(map), eigen);
}

// A token file that cannot be used (cut short by a crash, filled with
// zeros, not a plain file of ours) must not keep the program from ever
// starting: a new token takes its place, in a plain file of mode 0600.
TEST_F(TekenTest, BeschadigdBestandKrijgtEenNieuwTeken) {
  const std::string elders = map.Pad + "/elders";
  const std::string geldig(43, 'g');
  struct Geval {
    const char* naam;
    std::function<void()> maak;
  };
  const Geval gevallen[] = {
      {"leeg", [&] { Schrijf(""); }},
      {"kort", [&] { Schrijf("kort\n"); }},
      {"alleen wit", [&] { Schrijf(std::string(50, ' ') + "\n"); }},
      {"nullen", [&] { Schrijf(std::string(44, '\0')); }},
      {"twee regels", [&] { Schrijf(std::string(20, 'a') + "\n" + std::string(20, 'b') + "\n"); }},
      {"schuine streep", [&] { Schrijf(std::string(20, 'a') + "/" + std::string(22, 'b') + "\n"); }},
      {"te groot", [&] { Schrijf(std::string(5000, 'a')); }},
      {"symbolische koppeling",
       [&] {
         std::ofstream(elders) << geldig << "\n";
         std::filesystem::create_symlink(elders, pad);
       }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(pad.c_str(), 0600), 0); }},
  };
  for (const Geval& g : gevallen) {
    SCOPED_TRACE(g.naam);
    std::filesystem::remove(pad);
    g.maak();
    auto t = Teken(map);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->size(), 43u) << *t;
    EXPECT_NE(*t, geldig);
    struct stat st {};
    ASSERT_EQ(::lstat(pad.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*kern::LeesBestand(pad, 4096), *t + "\n");
    // The next start keeps the new token.
    EXPECT_EQ(*Teken(map), *t);
  }
  // What the link pointed at is left alone.
  EXPECT_EQ(*kern::LeesBestand(elders, 4096), geldig + "\n");
}

TEST_F(TekenTest, LezenAlleenMaaktNietsNieuws) {
  // A process that finds the background process running only reads: that
  // one serves the token of its start, so a new token would lead nowhere.
  const std::string geldig(43, 'l');
  Schrijf("  " + geldig + "\n");
  EXPECT_EQ(*LeesTeken(map), geldig);
  struct Geval {
    const char* naam;
    std::function<void()> maak;
    std::string waarom;
  };
  const Geval gevallen[] = {
      {"geen bestand", [] {}, "ontbreekt"},
      {"leeg", [&] { Schrijf(""); }, "is te kort"},
      {"kort", [&] { Schrijf("kort\n"); }, "is te kort"},
      {"nullen", [&] { Schrijf(std::string(44, '\0')); }, "is beschadigd"},
      {"te groot", [&] { Schrijf(std::string(5000, 'a')); }, "is te groot"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(pad.c_str(), 0600), 0); }, "is geen gewoon bestand"},
  };
  for (const Geval& g : gevallen) {
    SCOPED_TRACE(g.naam);
    std::filesystem::remove(pad);
    g.maak();
    const auto soort = std::filesystem::symlink_status(pad).type();
    const bool gewoon = soort == std::filesystem::file_type::regular;
    const std::string inhoud = gewoon ? kern::LeesBestand(pad, 8192).value_or("") : "";
    auto t = LeesTeken(map);
    ASSERT_FALSE(t) << *t;
    EXPECT_EQ(t.error().Tekst(), "het venster-teken " + pad + " " + g.waarom);
    EXPECT_EQ(std::filesystem::symlink_status(pad).type(), soort) << "the file was replaced";
    if (gewoon) {
      EXPECT_EQ(*kern::LeesBestand(pad, 8192), inhoud);
    }
  }
}

TEST_F(TekenTest, TeRuimeRechtenWordenStrakker) {
  const std::string eigen(43, 'r');
  Schrijf(eigen + "\n");
  ASSERT_EQ(::chmod(pad.c_str(), 0644), 0);
  EXPECT_EQ(*Teken(map), eigen);
  struct stat st {};
  ASSERT_EQ(::stat(pad.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TekenTest, MapDieNietBestaatIsEenFout) {
  map.Pad += "/weg/nog-verder";
  EXPECT_FALSE(Teken(map));
}

TEST_F(TekenTest, TweeProcessenTegelijkKrijgenHetzelfdeTeken) {
  // Several rounds, each with a fresh file and processes that start at one
  // moment (a pipe that opens for all at once).
  // Every other round begins with a damaged file, which they all repair at
  // once.
  for (int ronde = 0; ronde < 10; ++ronde) {
    std::filesystem::remove(pad);
    if (ronde % 2 == 1) Schrijf("kort\n");
    int start[2], uit[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(uit), 0);
    constexpr int kProcessen = 6;
    std::vector<pid_t> kinderen;
    for (int i = 0; i < kProcessen; ++i) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(start[1]);
        char c;
        [[maybe_unused]] auto r = ::read(start[0], &c, 1);  // returns when the parent closes its end
        auto t = Teken(map);
        std::string regel = (t ? *t : "FOUT " + t.error().Tekst()) + "\n";
        [[maybe_unused]] auto w = ::write(uit[1], regel.data(), regel.size());
        ::_exit(0);
      }
      kinderen.push_back(pid);
    }
    ::close(start[0]);
    ::close(uit[1]);
    ::close(start[1]);  // go
    std::string alles;
    char buf[512];
    for (ssize_t n; (n = ::read(uit[0], buf, sizeof(buf))) > 0;) alles.append(buf, static_cast<std::size_t>(n));
    ::close(uit[0]);
    for (pid_t pid : kinderen) ::waitpid(pid, nullptr, 0);

    std::set<std::string> tekens;
    std::size_t regels = 0;
    for (std::size_t b = 0, e; (e = alles.find('\n', b)) != std::string::npos; b = e + 1) {
      tekens.insert(alles.substr(b, e - b));
      ++regels;
    }
    EXPECT_EQ(regels, static_cast<std::size_t>(kProcessen)) << alles;
    ASSERT_EQ(tekens.size(), 1u) << "ronde " << ronde << ":\n" << alles;
    EXPECT_EQ(tekens.begin()->size(), 43u) << *tekens.begin();
    EXPECT_EQ(*kern::LeesBestand(pad, 4096), *tekens.begin() + "\n");
  }
}

TEST_F(TekenTest, DradenTegelijk) {
  std::vector<std::string> uit(8);
  {
    kern::Taken taken;
    for (auto& u : uit) taken.Start([&] { u = Teken(map).value_or("FOUT"); });
  }
  for (const auto& u : uit) EXPECT_EQ(u, uit[0]);
  EXPECT_EQ(uit[0].size(), 43u);
}

}  // namespace
}  // namespace kavelo::scherm
