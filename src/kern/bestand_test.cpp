#include "kern/bestand.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::kern {
namespace {

TEST(Bestand, LeestBegrensd) {
  proefhulp::TijdelijkeMap map("bestand");
  const std::string pad = map / "tien";
  std::ofstream(pad) << "0123456789";
  EXPECT_EQ(LeesBestand(pad, 10).value(), "0123456789");
  EXPECT_FALSE(LeesBestand(pad, 9));
  auto weg = LeesBestand(map / "weg", 10);
  ASSERT_FALSE(weg);
  EXPECT_TRUE(weg.error().Is(FoutBestaatNiet()));
  EXPECT_EQ(weg.error().Tekst(), "open " + map / "weg" + ": no such file or directory");
}

// A FIFO, a device, a folder or a link to one in the place of a file the
// program finds: refused at once, never waited on; a regular file, also
// through a link, is read whole up to the bound.
TEST(GewoonBestand, LeestAlleenGewoneBestandenEnWachtNooit) {
  proefhulp::TijdelijkeMap map("gewoon");
  std::ofstream(map / "tien") << "0123456789";
  ASSERT_EQ(::mkfifo((map / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", map / "nul");
  std::filesystem::create_symlink(map / "fifo", map / "naar-fifo");
  std::filesystem::create_symlink(map / "tien", map / "naar-tien");
  std::filesystem::create_directory(map / "map");
  struct Geval {
    std::string naam;
    std::size_t max;
    std::string inhoud;  // what is read; empty: an error
    std::string fout;    // the error's text, with <pad> for the path
    bool geenGewoon;     // the error is FoutGeenGewoonBestand
  } gevallen[] = {
      {"tien", 10, "0123456789", "", false},
      {"naar-tien", 10, "0123456789", "", false},
      {"tien", 9, "", "read <pad>: bestand groter dan 9 bytes", false},
      {"weg", 10, "", "open <pad>: no such file or directory", false},
      {"fifo", 10, "", "open <pad>: geen gewoon bestand", true},
      {"naar-fifo", 10, "", "open <pad>: geen gewoon bestand", true},
      {"nul", 1 << 20, "", "open <pad>: geen gewoon bestand", true},
      {"map", 10, "", "read <pad>: is a directory", true},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    const std::string pad = map / g.naam;
    auto lezen = std::async(std::launch::async, [&] { return LeesGewoonBestand(pad, g.max); });
    if (lezen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "wacht op wat er staat";
      // A writer that comes and goes lets a waiting open and read end.
      const int w = ::open((map / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    auto uit = lezen.get();
    if (!g.inhoud.empty()) {
      ASSERT_TRUE(uit) << uit.error();
      EXPECT_EQ(*uit, g.inhoud);
      continue;
    }
    ASSERT_FALSE(uit);
    std::string fout = g.fout;
    fout.replace(fout.find("<pad>"), 5, pad);
    EXPECT_EQ(uit.error().Tekst(), fout);
    EXPECT_EQ(uit.error().Is(FoutGeenGewoonBestand()), g.geenGewoon);
    EXPECT_EQ(uit.error().Is(FoutBestaatNiet()), g.naam == "weg");
  }

  // Open keeps the descriptor with the size and mode it had then.
  ::chmod((map / "tien").c_str(), 0640);
  auto b = GewoonBestand::Open(map / "tien");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->Grootte(), 10u);
  EXPECT_EQ(b->Modus(), 0640u);
  GewoonBestand verhuisd = std::move(*b);
  EXPECT_EQ(verhuisd.LeesAlles(10).value_or("?"), "0123456789");
}

// The system's reasons read in lower case, as every other error text, in
// every package that reports them.
TEST(Bestand, SysteemRedenInKleineLetters) {
  const struct {
    int errnum;
    const char* tekst;
  } gevallen[] = {
      {EISDIR, "is a directory"},  {ENOENT, "no such file or directory"}, {EACCES, "permission denied"},
      {EIO, "input/output error"}, {ENOSPC, "no space left on device"},
  };
  for (const auto& g : gevallen) EXPECT_EQ(SysteemReden(g.errnum), g.tekst);
  EXPECT_EQ(SysteemFout("open", "/x", EACCES).Tekst(), "open /x: permission denied");
  EXPECT_EQ(OpzoekReden(EAI_NONAME), "name or service not known");

  proefhulp::TijdelijkeMap map("reden");
  auto map_lezen = LeesBestand(map.Pad(), 10);
  ASSERT_FALSE(map_lezen);
  EXPECT_EQ(map_lezen.error().Tekst(), "read " + map.Pad() + ": is a directory");

  const Afloop a = Voer(Context::Achtergrond(), Aanroep{.argv = {map / "weg"}});
  EXPECT_EQ(a.fout.Tekst(), "fork/exec " + map / "weg" + ": no such file or directory");
}

}  // namespace
}  // namespace kavelo::kern
