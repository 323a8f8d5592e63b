/*
 * Feeds os-release texts to systeemVan to pin down quoting, line ends and the fallback to "Linux",
 * then checks how Systeem's own answer ends.
 */
#include "versie/versie.h"

#include <gtest/gtest.h>

namespace kavelo::versie {
namespace {

TEST(Versie, SysteemUitOsRelease) {
  struct {
    std::string tekst, uit;
  } gevallen[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm) (amd64)"},
      {"PRETTY_NAME='Arch Linux'\r\n", "Arch Linux (amd64)"},
      {"PRETTY_NAME=Fedora\n", "Fedora (amd64)"},
      {"PRETTY_NAME=\"Zeg \\\"hoi\\\"\"", "Zeg \"hoi\" (amd64)"},
      {"NAME=Iets\n", "Linux (amd64)"},
      {"PRETTY_NAME=\"\"\n", "Linux (amd64)"},
      {"", "Linux (amd64)"},
  };
  // The input goes into the failure message, since the cases have no names of their own.
  for (const auto& g : gevallen) EXPECT_EQ(systeemVan(g.tekst), g.uit) << g.tekst;
  EXPECT_TRUE(Systeem().ends_with(" (amd64)"));
}

}  // namespace
}  // namespace kavelo::versie
