#include "kern/moduul.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kern/proef/proefmoduul.h"

namespace kavelo::kern {
namespace {

// Loads the test module and greets through it.
std::string groetVia(const Moduul& m, const char* voorvoegsel) {
  auto maak = m.Functie<MaakProef>("kavelo_maak_proef");
  if (!maak) return "fout: " + maak.error().Tekst();
  const std::unique_ptr<Proef> p((*maak)(voorvoegsel));
  return p->Groet("wereld");
}

TEST(Moduul, LaadtUitHetGeheugen) {
  auto m = Moduul::Laad("proef", ProefModuul(), kProefVersie);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(groetVia(*m, "hallo"), "hallo, wereld");
  // Moved, the handle still reaches the module.
  Moduul verhuisd = std::move(*m);
  EXPECT_EQ(groetVia(verhuisd, "dag"), "dag, wereld");
}

TEST(Moduul, OnbekendeFunctieGeeftDeRedenVanDeLader) {
  auto m = Moduul::Laad("proef", ProefModuul(), kProefVersie);
  ASSERT_TRUE(m) << m.error();
  auto f = m->Functie<MaakProef>("kavelo_bestaat_niet");
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().Tekst().find("undefined symbol: kavelo_bestaat_niet"), std::string::npos) << f.error();
}

// A module that will not load is an error with the loader's reason (or,
// for one cut short, which the loader would map and fault on, ours), and
// the next good module loads as before. Every case comes after a good
// module was loaded and let go: the loader must not take the new bytes for
// the module it already has.
TEST(Moduul, KapotModuulIsEenFout) {
  const std::string goed(ProefModuul());
  std::string kop = goed;
  kop[1] = 'X';  // no ELF magic
  struct Geval {
    const char* naam;
    std::string inhoud;
    int versie;
    const char* reden;
  } gevallen[] = {
      {"leeg", "", kProefVersie, "file too short"},
      {"geen elf", kop, kProefVersie, "invalid ELF header"},
      {"afgekapt", goed.substr(0, goed.size() / 2), kProefVersie, "het moduul is afgekapt"},
      {"andere versie", goed, kProefVersie + 1, "het moduul heeft versie 3, het programma verwacht 4"},
  };
  for (const auto& g : gevallen) {
    {
      auto m = Moduul::Laad("proef", goed, kProefVersie);
      ASSERT_TRUE(m) << g.naam << ": " << m.error();
    }
    auto m = Moduul::Laad("proef", g.inhoud, g.versie);
    ASSERT_FALSE(m) << g.naam;
    const std::string tekst = m.error().Tekst();
    EXPECT_EQ(tekst.rfind("het moduul proef laden lukt niet: ", 0), 0u) << g.naam << ": " << tekst;
    EXPECT_NE(tekst.find(g.reden), std::string::npos) << g.naam << ": " << tekst;

    auto daarna = Moduul::Laad("proef", goed, kProefVersie);
    ASSERT_TRUE(daarna) << g.naam << ": " << daarna.error();
    EXPECT_EQ(groetVia(*daarna, "nog"), "nog, wereld") << g.naam;
  }
}

}  // namespace
}  // namespace kavelo::kern
