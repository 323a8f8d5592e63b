/*
 * Checks the limits by their results: an error that tests false means allowed, and refusals in
 * test mode are mostly compared by their full text. Addresses come first, then queue names, then
 * the unrestricted mode. The last test calls hostVan alone.
 */
#include "grens/grens.h"

#include <gtest/gtest.h>

namespace kavelo::grens {
namespace {

TEST(Grens, AdressenInProef) {
  const Grens proef{true};
  for (const char* ja : {"127.0.0.1:9100", "[::1]:631", "localhost", "localhost:9100", "127.5.5.5", "::1", "[::1]",
                         "::ffff:127.0.0.1", "[::ffff:127.0.0.2]:80"}) {
    EXPECT_FALSE(proef.Adres(ja)) << ja;
  }
  // Near misses: the name match is exact, so "LOCALHOST" and "localhost." are refused; inet_pton
  // wants four decimal parts, so "127.1" is too; "[::1]x" loses only its opening bracket and then
  // parses as no address.
  for (const char* nee : {"10.0.0.5:9100", "printer.local", "printer.local:9100", "LOCALHOST", "localhost.",
                          "127.1", "::2", "[fe80::1%lo]:631", "", "128.0.0.1", "[::1]x"}) {
    const kern::Fout f = proef.Adres(nee);
    EXPECT_EQ(f.Tekst(), std::string("dit is een proef: de kavelo maakt alleen contact met deze computer zelf, niet met ") + nee)
        << nee;
  }
}

TEST(Grens, WachtrijenInProef) {
  const Grens proef{true};
  EXPECT_FALSE(proef.Wachtrij("Morvan-Proef"));
  EXPECT_EQ(proef.Wachtrij("morvan-proef").Tekst(),
            "dit is een proef: de kavelo print alleen naar de wachtrij Morvan-Proef, niet naar morvan-proef");
  EXPECT_TRUE(proef.Wachtrij("Zebra"));
}

TEST(Grens, ZonderProefMagAlles) {
  const Grens echt{false};
  EXPECT_FALSE(echt.Wachtrij("Zebra"));
  EXPECT_FALSE(echt.Adres("10.0.0.5:9100"));
  EXPECT_FALSE(echt.Adres("printer.local"));
}

TEST(Grens, HostVan) {
  // "::1" and "fe80::1:2" must keep their last group, though it looks like a port.
  struct {
    const char *in, *host;
  } gevallen[] = {{"a:1", "a"}, {"[::1]:631", "::1"}, {"::1", "::1"}, {"[::1]", "::1"}, {"host", "host"},
                  {"10.0.0.5:9100", "10.0.0.5"}, {"fe80::1:2", "fe80::1:2"}};
  for (const auto& g : gevallen) EXPECT_EQ(hostVan(g.in), g.host) << g.in;
}

}  // namespace
}  // namespace kavelo::grens
