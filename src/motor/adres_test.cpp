#include "motor/adres.h"

#include <gtest/gtest.h>

namespace kavelo::motor {
namespace {

constexpr const char* kLeeg = "vul het adres van de winkel in";
constexpr const char* kGeen = "dit is geen adres van een winkel";
constexpr const char* kHttps = "het adres moet met https beginnen";

TEST(SchoonAdres, Tabel) {
  struct Geval {
    std::string in;
    std::string uit;   // the address, or
    std::string fout;  // the error text
  } gevallen[] = {
      {"  Shop.Example.NL  ", "https://shop.example.nl", ""},
      {"\tshop.nl\n", "https://shop.nl", ""},
      {"HTTPS://SHOP.NL", "https://shop.nl", ""},
      {"https://shop.nl/pad/verder?x=1&y=2#deel", "https://shop.nl", ""},
      {"shop.nl/pad", "https://shop.nl", ""},
      {"https://shop.nl:8443/x", "https://shop.nl:8443", ""},
      {"shop.nl:8443", "https://shop.nl:8443", ""},
      {"https://shop.nl:", "https://shop.nl", ""},
      {"https://shop.nl?x", "https://shop.nl", ""},
      {"https://shop.nl#x", "https://shop.nl", ""},
      {"localhost:8080", "https://localhost:8080", ""},
      {"http://localhost", "http://localhost", ""},
      {"http://LOCALHOST:8080/", "http://localhost:8080", ""},
      {"http://127.0.0.1", "http://127.0.0.1", ""},
      {"http://127.0.0.1:9000/api", "http://127.0.0.1:9000", ""},
      {"http://127.8.9.10:80", "http://127.8.9.10:80", ""},
      {"http://[::1]:8443/x", "http://[::1]:8443", ""},
      {"https://[::1]", "https://[::1]", ""},
      {"https://[2001:DB8::1]:443", "https://[2001:db8::1]:443", ""},
      {"http://[::ffff:127.0.0.1]:80", "http://[::ffff:127.0.0.1]:80", ""},
      {"http://shop.nl", "", kHttps},
      {"http://localhost.shop.nl", "", kHttps},
      {"http://128.0.0.1", "", kHttps},
      {"http://[2001:db8::1]", "", kHttps},
      {"ftp://shop.nl", "", kHttps},
      {"", "", kLeeg},
      {"   ", "", kLeeg},
      {"https://user@shop.nl", "", kGeen},
      {"https://user:geheim@shop.nl", "", kGeen},
      {"https://@shop.nl", "", kGeen},
      {"https://", "", kGeen},
      {"https:///pad", "", kGeen},
      {"https://:8443", "", kGeen},
      {"https://shop.nl:abc", "", kGeen},
      {"https://sh op.nl", "", kGeen},
      {"https://shop.nl\r\nX: y", "", kGeen},
      {"https://[::1", "", kGeen},
      {"https://[geen-ip]:80", "", kGeen},
      {"https://[::1]x", "", kGeen},
      {"://shop.nl", "", kGeen},
      {"1http://shop.nl", "", kGeen},
      {"https:shop.nl", "", kGeen},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE("invoer: [" + g.in + "]");
    auto r = SchoonAdres(g.in);
    if (g.fout.empty()) {
      ASSERT_TRUE(r) << r.error().Tekst();
      EXPECT_EQ(*r, g.uit);
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().Tekst(), g.fout);
    }
  }
}

TEST(SchoonAdres, Lokaal) {
  for (const char* h : {"localhost", "127.0.0.1", "127.255.255.254", "::1", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(lokaal(h)) << h;
  }
  for (const char* h : {"", "localhost.", "mylocalhost", "128.0.0.1", "127.1", "10.0.0.1", "::2", "::ffff:10.0.0.1",
                        "[::1]", "shop.nl"}) {
    EXPECT_FALSE(lokaal(h)) << h;
  }
}

}  // namespace
}  // namespace kavelo::motor
