#include "kern/bestand.h"

#include <netdb.h>

#include <cerrno>
#include <fstream>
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
