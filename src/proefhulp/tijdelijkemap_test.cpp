/*
 * Checks on the disk that a temporary test folder is made under TMPDIR, has a name of its own and
 * goes away with its owner. A helper points TMPDIR elsewhere for one scope and then puts the old
 * state back. Each test copies the path out of an inner scope, since the folder's object is gone
 * by the time the outcome is checked.
 */
#include "proefhulp/tijdelijkemap.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kavelo::proefhulp {
namespace {

namespace fs = std::filesystem;

// Restores TMPDIR when the test ends.
struct TmpdirTijdelijk {
  std::string oud;
  bool had = false;
  explicit TmpdirTijdelijk(const std::string& nieuw) {
    // An empty TMPDIR is not the same as an unset one, so had keeps them apart for the destructor.
    if (const char* o = ::getenv("TMPDIR")) oud = o, had = true;
    ::setenv("TMPDIR", nieuw.c_str(), 1);
  }
  ~TmpdirTijdelijk() { had ? ::setenv("TMPDIR", oud.c_str(), 1) : ::unsetenv("TMPDIR"); }
};

TEST(TijdelijkeMap, EigenMapOnderTmpdirWegNaAfloop) {
  TijdelijkeMap buiten("buiten");
  std::string binnenPad;
  {
    TmpdirTijdelijk t(buiten.Pad());
    // With equal names only the part filled in by mkdtemp differs.
    TijdelijkeMap a("een"), b("een");
    EXPECT_NE(a.Pad(), b.Pad());
    EXPECT_TRUE(a.Pad().starts_with(buiten.Pad() + "/kavelo-een-")) << a.Pad();
    struct stat st {};
    ASSERT_EQ(::stat(a.Pad().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directories(a / "diep/dieper");
    std::ofstream(a / "diep/dieper/bestand") << "x";
    EXPECT_EQ(a / "x.json", a.Pad() + "/x.json");
    binnenPad = a.Pad();
  }
  EXPECT_FALSE(fs::exists(binnenPad));
  EXPECT_TRUE(fs::is_empty(buiten.Pad()));
}

TEST(TijdelijkeMap, BewaardBlijftStaan) {
  std::string pad;
  {
    TijdelijkeMap m("bewaard");
    std::ofstream(m / "spoor") << "x";
    m.Bewaar();
    pad = m.Pad();
  }
  EXPECT_TRUE(fs::exists(pad + "/spoor")) << pad;
  // After Bewaar no destructor removes the folder, so the test does.
  fs::remove_all(pad);
}

TEST(TijdelijkeMap, VerhuistMetZijnEigenaar) {
  std::string pad;
  {
    std::optional<TijdelijkeMap> doel;
    {
      TijdelijkeMap bron("verhuisd");
      pad = bron.Pad();
      doel.emplace(std::move(bron));
    }
    EXPECT_TRUE(fs::exists(pad)) << "the folder moved along, the one moved from removed nothing";
    EXPECT_EQ(doel->Pad(), pad);
  }
  EXPECT_FALSE(fs::exists(pad));
}

}  // namespace
}  // namespace kavelo::proefhulp
