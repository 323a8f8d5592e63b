/*
 * Tests the remembered window place in two halves: the file, written by BewaarPlek or by hand and
 * read back with LeesPlek, and the arithmetic of OpEenScherm, which needs no file. LeesPlek turns
 * each failure into nullopt, so these tests can see that a place is refused but not why.
 */
#include "venster/plek.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::venster {
namespace {

struct TijdelijkeMap {
  TijdelijkeMap() { map = instelling::Proefmap(pad, false).value(); }
  // Goes around BewaarPlek so that a test can store text it would never write. The temporary
  // stream closes at the end of the statement, so the text is in the file before LeesPlek opens
  // it.
  void schrijf(const std::string& inhoud) { std::ofstream(map.Bestand(kPlekBestand)) << inhoud; }
  proefhulp::TijdelijkeMap tijdelijk{"plek"};
  // Must stay declared after tijdelijk: members are initialised in declaration order, and the
  // constructor body then needs pad.
  std::string pad = tijdelijk.Pad();
  instelling::Map map;
};

TEST(Plek, BewaardEnTeruggelezen) {
  TijdelijkeMap m;
  EXPECT_FALSE(LeesPlek(m.map).has_value()) << "nog niets bewaard";
  const Plek p{-40, 1200, 920, 724};
  // A Fout converts to true when it holds an error, so false means the write succeeded.
  ASSERT_FALSE(BewaarPlek(m.map, p));
  EXPECT_EQ(kern::LeesBestand(m.map.Bestand(kPlekBestand), 100).value(),
            "{\"x\":-40,\"y\":1200,\"breedte\":920,\"hoogte\":724}\n");
  struct stat st {};
  ASSERT_EQ(stat(m.map.Bestand(kPlekBestand).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LeesPlek(m.map), p);
}

TEST(Plek, OnbruikbaarBestandIsGeenPlek) {
  // The sizes sit just outside the limits where it matters: 559 against kMinBreedte 560, 439
  // against kMinHoogte 440. The last row is valid JSON with good values, refused only because it
  // exceeds the 4096 bytes LeesPlek accepts.
  const std::string gevallen[] = {
      "",
      "{",
      "[]",
      R"({"x":1,"y":2,"breedte":920})",
      R"({"x":null,"y":2,"breedte":920,"hoogte":700})",
      R"({"x":1,"y":2,"breedte":"920","hoogte":700})",
      R"({"x":1,"y":2,"breedte":559,"hoogte":700})",
      R"({"x":1,"y":2,"breedte":920,"hoogte":439})",
      R"({"x":1,"y":2,"breedte":99999,"hoogte":700})",
      R"({"x":1e12,"y":2,"breedte":920,"hoogte":700})",
      R"({"x":1.5,"y":2,"breedte":920,"hoogte":700})",
      R"({"x":1,"y":-70000,"breedte":920,"hoogte":700})",
      // Too large to be ours: not read at all.
      R"({"x":1,"y":2,"breedte":920,"hoogte":700,"opvulling":")" + std::string(5000, 'a') + "\"}",
  };
  for (const auto& g : gevallen) {
    TijdelijkeMap m;
    m.schrijf(g);
    EXPECT_FALSE(LeesPlek(m.map).has_value()) << g.substr(0, 80);
  }
  TijdelijkeMap m;
  // Shows that the lower bounds are inclusive and that an unknown key is ignored.
  m.schrijf(R"({"hoogte":440,"breedte":560,"y":0,"x":0,"anders":true})");
  EXPECT_EQ(LeesPlek(m.map), (Plek{0, 0, 560, 440})) << "the smallest window, keys in any order";
}

TEST(Plek, FifoIsGeenPlekEnHoudtNietsOp) {
  // A FIFO that nothing writes in the file's place: no place, at once, and
  // the window opens where it would without one.
  TijdelijkeMap m;
  const std::string pad = m.map.Bestand(kPlekBestand);
  ASSERT_EQ(::mkfifo(pad.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, so the read runs on its own
  // thread and the test can give up waiting.
  auto lezen = std::async(std::launch::async, [&] { return LeesPlek(m.map); });
  if (lezen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "LeesPlek wacht op de fifo";
    // Without this, lezen.get() below would hang the test run. O_NONBLOCK makes this open fail at
    // once when nobody is reading, instead of blocking in turn.
    const int w = ::open(pad.c_str(), O_WRONLY | O_NONBLOCK);  // lets a waiting open and read end
    if (w >= 0) ::close(w);
  }
  EXPECT_FALSE(lezen.get().has_value());
}

TEST(Plek, AlleenOpEenSchermTerug) {
  const Vlak schermen[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Geval {
    Plek plek;
    bool op;
  };
  // The pairs straddle the 100 by 40 grip. At x = -820 the right edge is -820 + 920 = 100, leaving
  // exactly 100 px on the first screen; at -821 it is 99. At y = 1040 the top strip ends at 1080,
  // the screen's bottom edge, so all 40 px fit.
  const Geval gevallen[] = {
      {{100, 100, 920, 724}, true},   {{2000, 50, 920, 724}, true},     // second screen
      {{-820, 100, 920, 724}, true},                                    // 100 px still on screen
      {{-821, 100, 920, 724}, false},                                   // 99 px
      {{3100, 100, 920, 724}, true},                                    // 100 px on the right
      {{3101, 100, 920, 724}, false}, {{100, 1040, 920, 724}, true},    // the top 40 px on screen
      {{100, 1041, 920, 724}, false}, {{100, -700, 920, 724}, false},   // only the bottom visible: cannot be grabbed
      {{100, 1030, 920, 724}, true},  {{5000, 5000, 920, 724}, false},  // a screen that is gone
  };
  for (const auto& g : gevallen) EXPECT_EQ(OpEenScherm(g.plek, schermen), g.op) << g.plek.X << "," << g.plek.Y;
  EXPECT_FALSE(OpEenScherm({0, 0, 920, 700}, {})) << "no screen at all";
}

}  // namespace
}  // namespace kavelo::venster
