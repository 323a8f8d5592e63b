/*
 * Exercises the two address rules of the window on literal addresses: a table for what the window
 * shows itself, single expectations for what may go to the browser. The rules are tested apart
 * because an address can fail both, as "javascript:alert(1)" does here; such an address is neither
 * shown nor handed over.
 */
#include "venster/navigatie.h"

#include <gtest/gtest.h>

namespace kavelo::venster {
namespace {

TEST(Navigatie, AlleenDeEigenPaginaBlijftInHetVenster) {
  struct Geval {
    const char* adres;
    bool blijft;
  };
  const Geval gevallen[] = {
      {"http://127.0.0.1:50123/t/abc/", true},
      {"http://127.0.0.1:50123/t/abc/api/stand", true},
      {"http://127.0.0.1/t/x", true},
      {"HTTP://127.0.0.1:1/t/", true},
      {"http://127.0.0.1:9/t/abc?x=1#y", true},
      {"about:blank", true},
      {"ABOUT:blank", true},
      // localhost is another host: the browser gets it.
      {"http://localhost:50123/t/abc/", false},
      {"http://127.0.0.1:50123/", false},
      {"http://127.0.0.1:50123/tt/abc/", false},
      {"http://127.0.0.1:50123/t", false},
      {"http://127.0.0.1:50123?/t/", false},
      {"http://127.0.0.1:50123#/t/", false},
      {"http://127.0.0.1.example.com/t/abc/", false},
      {"http://127.0.0.1@winkel.example/t/abc/", false},
      {"http://winkel.example/@127.0.0.1/t/", false},
      {"http://127.0.0.1:50x/t/abc/", false},
      {"http://[::1]:50123/t/abc/", false},
      {"https://127.0.0.1:50123/t/abc/", false},
      {"file://127.0.0.1/t/abc", false},
      {"https://winkel.example/bestellingen", false},
      {"http:/127.0.0.1/t/", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"127.0.0.1/t/", false},
  };
  for (const auto& g : gevallen) EXPECT_EQ(BlijftInVenster(g.adres), g.blijft) << g.adres;
}

TEST(Navigatie, NaarDeBrowserAlleenWebEnMail) {
  EXPECT_TRUE(NaarBrowser("https://winkel.example/"));
  EXPECT_TRUE(NaarBrowser("http://localhost:1/t/x/"));
  EXPECT_TRUE(NaarBrowser("mailto:hulp@winkel.example"));
  EXPECT_FALSE(NaarBrowser("file:///etc/passwd"));
  EXPECT_FALSE(NaarBrowser("javascript:alert(1)"));
  EXPECT_FALSE(NaarBrowser("ssh://winkel.example"));
  // The window passes the address to xdg-open as an argument, where a leading dash would read as
  // an option.
  EXPECT_FALSE(NaarBrowser("-h"));
  EXPECT_FALSE(NaarBrowser(""));
}

}  // namespace
}  // namespace kavelo::venster
