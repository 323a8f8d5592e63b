/*
 * Checks the log from the text of a single line up to several tasks writing at once. The first
 * test formats records with Regel at a fixed time and writes nothing; the next goes through Open
 * and compares what an extra destination received with what is on disk. The rotation tests use
 * Bestand directly, filling the file to just around kMaxGrootte to see when the ".1" file appears.
 * The last lets four tasks share one Logger and counts the lines.
 */
#include "logboek/logboek.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/taken.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::logboek {
namespace {

namespace fs = std::filesystem;

using proefhulp::TijdelijkeMap;

// An unreadable file gives "<weg>", so a comparison fails with a visible value.
std::string lees(const std::string& pad) { return kern::LeesBestand(pad, 64 << 20).value_or("<weg>"); }

TEST(Logboek, RegelVorm) {
  const Logger log;
  // Seconds since 1970, nanoseconds and the zone offset in seconds: 15:25:00 UTC plus 3600 gives
  // the 16:25:00.123+01:00 expected below.
  const kern::Tijd t = kern::Tijd::VanUnix(1796570700, 123000000, 3600);
  EXPECT_EQ(log.Regel(t, Niveau::Info, "de kavelo draait",
                      {{"versie", "1.6.0"}, {"proef", true}, {"poort", 50123}, {"map", "/a b/c"}}),
            "time=2026-12-06T16:25:00.123+01:00 level=INFO msg=\"de kavelo draait\" versie=1.6.0 proef=true "
            "poort=50123 map=\"/a b/c\"");
  const Logger winkel = log.Met({{"winkel", "https://shop.example"}});
  EXPECT_EQ(winkel.Regel(t, Niveau::Fout, "x", {{"fout", kern::Fout::Nieuw("kapot: \"a=b\"")},
                                                 {"in de winkel gemeld", false},
                                                 {"printers", std::vector<std::string>{"a", "b"}},
                                                 {"leeg", ""},
                                                 {"tijd", t},
                                                 {"tab", "a\tb"}}),
            "time=2026-12-06T16:25:00.123+01:00 level=ERROR msg=x winkel=https://shop.example "
            "fout=\"kapot: \\\"a=b\\\"\" \"in de winkel gemeld\"=false printers=\"[a b]\" leeg=\"\" "
            "tijd=2026-12-06T16:25:00.123+01:00 tab=\"a\\tb\"");
  EXPECT_EQ(log.Regel(t, Niveau::Waarschuwing, "é", {}), "time=2026-12-06T16:25:00.123+01:00 level=WARN msg=é");
}

TEST(Logboek, OpenSchrijftNaarBestandEnExtra) {
  TijdelijkeMap m("logboek");
  struct Verzamel : Schrijver {
    std::vector<std::string> regels;
    kern::Uitkomst<std::size_t> Schrijf(std::string_view b) override {
      regels.emplace_back(b);
      return b.size();
    }
  };
  auto extra = std::make_shared<Verzamel>();
  auto open = Open(m.Pad() + "/diep/Logs", extra);
  ASSERT_TRUE(open) << open.error();
  auto& [log, bestand] = *open;
  log.Info("hallo", {{"a", 1}});
  ASSERT_EQ(extra->regels.size(), 1u);
  // Only the end is compared, since the line starts with the current time.
  EXPECT_TRUE(extra->regels[0].ends_with(" level=INFO msg=hallo a=1\n"));
  EXPECT_EQ(lees(m.Pad() + "/diep/Logs/kavelo.log"), extra->regels[0]);
  struct stat st {};
  ASSERT_EQ(stat((m.Pad() + "/diep/Logs/kavelo.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((m.Pad() + "/diep/Logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(bestand->Sluit());
  // A second close is reported as an error, not ignored.
  EXPECT_EQ(bestand->Sluit().Tekst(), "invalid argument");
}

TEST(Logboek, DraaitBijVijfMiB) {
  TijdelijkeMap m("logboek");
  const std::string pad = m.Pad() + "/kavelo.log";
  // The temporary stream is closed at the end of this statement, so open finds the full size, 10
  // bytes under the limit.
  std::ofstream(pad) << std::string(kMaxGrootte - 10, 'x');
  Bestand b(pad);
  ASSERT_FALSE(b.open());
  ASSERT_TRUE(b.Schrijf("0123456789"));  // exactly at the limit: stays
  EXPECT_EQ(fs::file_size(pad), static_cast<std::uintmax_t>(kMaxGrootte));
  // One byte more would make 5 MiB + 1, so the full file moves to ".1" first and "y" starts a new
  // one.
  ASSERT_TRUE(b.Schrijf("y"));
  EXPECT_EQ(fs::file_size(pad + ".1"), static_cast<std::uintmax_t>(kMaxGrootte));
  EXPECT_EQ(lees(pad), "y");
  // A line longer than the limit still lands whole, in a fresh file.
  ASSERT_TRUE(b.Schrijf(std::string(kMaxGrootte + 5, 'z')));
  // The earlier 5 MiB ".1" has been replaced: one old file is kept.
  EXPECT_EQ(lees(pad + ".1"), "y");
  EXPECT_EQ(fs::file_size(pad), static_cast<std::uintmax_t>(kMaxGrootte + 5));
}

TEST(Logboek, BestaandBestandTeltMee) {
  TijdelijkeMap m("logboek");
  const std::string pad = m.Pad() + "/kavelo.log";
  std::ofstream(pad) << std::string(3 << 20, 'x');
  Bestand b(pad);
  ASSERT_FALSE(b.open());
  // 3 MiB found plus 2 MiB written is exactly the limit; if the found part were not counted, the
  // "z" below would not rotate.
  ASSERT_TRUE(b.Schrijf(std::string(2 << 20, 'y')));
  EXPECT_FALSE(fs::exists(pad + ".1"));
  ASSERT_TRUE(b.Schrijf(std::string(1, 'z')));
  EXPECT_TRUE(fs::exists(pad + ".1"));
}

TEST(Logboek, MislukteHeropeningSchrijftNietsEnProbeertOpnieuw) {
  TijdelijkeMap m("logboek");
  const std::string pad = m.Pad() + "/kavelo.log";
  Bestand b(pad);
  ASSERT_FALSE(b.open());
  ASSERT_TRUE(b.Schrijf(std::string(kMaxGrootte - 1, 'x')));
  // Put folders where the file and its ".1" must go: the rotation's rename
  // fails quietly and the reopen fails.
  fs::rename(pad, pad + ".bewaard");
  fs::create_directory(pad);
  // The inner folder matters: rename can replace an empty folder with another folder, but not a
  // filled one.
  fs::create_directories(pad + ".1/vol");
  auto f = b.Schrijf("regel\n");
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().Tekst().find("kavelo.log"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(pad));
  fs::remove(pad);
  ASSERT_TRUE(b.Schrijf("regel\n"));
  EXPECT_EQ(lees(pad), "regel\n");
}

TEST(Logboek, GelijktijdigeRegelsBlijvenHeel) {
  TijdelijkeMap m("logboek");
  auto open = Open(m.Pad());
  ASSERT_TRUE(open);
  Logger log = open->first;
  {
    // The count below relies on this scope waiting for its tasks when it closes.
    kern::Taken taken;
    for (int t = 0; t < 4; ++t) {
      taken.Start([&log, t] {
        for (int i = 0; i < 200; ++i) log.Info("regel", {{"taak", t}, {"i", i}});
      });
    }
  }
  const std::string alles = lees(m.Pad() + "/kavelo.log");
  std::size_t regels = 0;
  for (std::size_t p = 0; (p = alles.find('\n', p)) != std::string::npos; ++p) ++regels;
  EXPECT_EQ(regels, 800u);
  // Lines start with "time=", so "regel time" would mean one line began inside another.
  EXPECT_EQ(alles.find("regel time"), std::string::npos);
}

}  // namespace
}  // namespace kavelo::logboek
