// TXT data and address lists as devices write them, hostile ones included.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bonjour/bonjour.h"

namespace kavelo::bonjour {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kaart = std::map<std::string, std::string>;

// Makes one TXT string: str("k=v") is the byte 3 followed by "k=v". The length has to fit in that
// byte, so s can have at most 255 bytes.
std::string str(std::string_view s) {
  return std::string(1, static_cast<char>(s.size())) + std::string(s);
}

TEST(LeesTXT, Gevallen) {
  struct Geval {
    std::string naam;
    std::string data;
    Kaart verwacht;
  };
  // Some cases are built by hand because str always writes a matching length: a length of 9 with
  // only three bytes behind it must end the reading but keep "a=1". The value with a zero byte
  // needs an explicit size, as a plain literal would stop there.
  const Geval gevallen[] = {
      {"leeg", "", {}},
      {"gewoon", str("ty=Zebra ZD421") + str("rp=ipp/print"), {{"ty", "Zebra ZD421"}, {"rp", "ipp/print"}}},
      {"sleutel klein en bijgesneden", str(" USB_MDL =ZD421"), {{"usb_mdl", "ZD421"}}},
      {"zonder is-teken", str("paper"), {{"paper", ""}}},
      {"eerste is-teken splitst", str("a=b=c"), {{"a", "b=c"}}},
      {"lege sleutel overgeslagen", str("=x") + str("  =y") + str("k=v"), {{"k", "v"}}},
      {"lege string", std::string(1, '\0') + str("k=v"), {{"k", "v"}}},
      {"eerste wint", str("ty=Een") + str("TY=Twee"), {{"ty", "Een"}}},
      {"lengte voorbij het eind", str("a=1") + std::string(1, '\x09') + "b=2", {{"a", "1"}}},
      {"waarde met nul", str(std::string("k=a\0b", 5)), {{"k", std::string("a\0b", 3)}}},
      {"ongeldige utf-8",
       str("note=\xff\xfe kamer") + str("\xc3=x"),
       {{"note", "\xEF\xBF\xBD\xEF\xBF\xBD kamer"}, {"\xEF\xBF\xBD", "x"}}},
  };
  for (const Geval& g : gevallen) EXPECT_EQ(leesTXT(g.data), g.verwacht) << g.naam;
}

// Both strings are 255 bytes, the most a length byte can state (3 for "ty=" plus 252). A length
// read as a signed char would go wrong here.
TEST(LeesTXT, GroteWaardeBlijftBinnenDeData) {
  std::string data = str(std::string(255, 'x'));
  data += str("ty=" + std::string(252, 'y'));
  Kaart t = leesTXT(data);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[std::string(255, 'x')], "");
  EXPECT_EQ(t["ty"].size(), 252u);
}

TEST(Adressen, EerstIPv4DanDeRestZonderHerhaling) {
  EXPECT_THAT(adressen("fe80::1,10.0.0.5,,2001:db8::1,10.0.0.5,192.168.1.2,2001:db8::1"),
              ElementsAre("10.0.0.5", "192.168.1.2", "fe80::1", "2001:db8::1"));
  EXPECT_THAT(adressen(""), IsEmpty());
  EXPECT_THAT(adressen(",,,"), IsEmpty());
  EXPECT_THAT(adressen("::ffff:10.0.0.1"), ElementsAre("::ffff:10.0.0.1"));
}

// Replacement goes byte by byte: the three bytes of a surrogate give three U+FFFD, not one.
TEST(UTF8, OngeldigWordtVervangen) {
  EXPECT_EQ(geldigeUTF8("Caf\xc3\xa9"), "Caf\xc3\xa9");
  EXPECT_EQ(geldigeUTF8("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong";
  EXPECT_EQ(geldigeUTF8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogate";
  EXPECT_EQ(geldigeUTF8("\xf4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "past U+10FFFF";
  EXPECT_EQ(geldigeUTF8("a\xe2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD") << "cut off";
  EXPECT_EQ(geldigeUTF8("\xf0\x9f\x96\xa8"), "\xf0\x9f\x96\xa8");
}

// The four-byte character fills bytes 1 to 4: a cut at 4 falls inside it and steps back to 1, a
// cut at 5 falls just behind it.
TEST(UTF8, AfkappenSnijdtGeenTekenDoor) {
  EXPECT_EQ(afgekapt("abcdef", 3), "abc");
  EXPECT_EQ(afgekapt("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(afgekapt("a\xf0\x9f\x96\xa8z", 4), "a");
  EXPECT_EQ(afgekapt("a\xf0\x9f\x96\xa8z", 5), "a\xf0\x9f\x96\xa8");
  EXPECT_EQ(afgekapt("kort", 63), "kort");
  // After three steps back there is still a continuation byte, so the cut returns to 63 instead of
  // staying at 60.
  EXPECT_EQ(afgekapt(std::string(70, '\x80'), 63).size(), 63u) << "no UTF-8 at all: cut at the width";
}

}  // namespace
}  // namespace kavelo::bonjour
