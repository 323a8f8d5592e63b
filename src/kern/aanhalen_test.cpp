/*
 * Checks the quoting and the printable test with tables of cases, among them control bytes, broken
 * UTF-8, invisible characters and letters of several scripts.
 */
#include "kern/aanhalen.h"

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

TEST(Aanhalen, GoEscapes) {
  struct {
    // std::string and not const char*, so that the case with a zero byte keeps its full length of
    // three.
    std::string in, uit;
  } gevallen[] = {
      {"onzin", "\"onzin\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x7f", 3), "\"\\x00\\x01\\x7f\""},
      {"één € 日本", "\"één € 日本\""},
      {"\xff" "a\xc3", "\"\\xffa\\xc3\""},
      {"\xc2\x85", "\"\\u0085\""},        // C1 control
      {"\xe2\x80\x8b", "\"\\u200b\""},    // zero-width space
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},  // private use, plane 15
      {"\xc0\x80", "\"\\xc0\\x80\""},     // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // surrogate
      {"😀", "\"😀\""},
  };
  for (const auto& g : gevallen) EXPECT_EQ(Aanhalen(g.in), g.uit) << g.uit;
}

TEST(Aanhalen, Drukbaar) {
  for (const char* ja : {"", "a b", "a\\b\"c", "één € 日本 😀"}) EXPECT_TRUE(Drukbaar(ja)) << ja;
  // The last case is the no-break space, U+00A0: valid UTF-8, but not printable.
  for (const char* nee : {"a\tb", "\x7f", "\xff", "\xc2\x85", "\xe2\x80\x8b", "\xc2\xa0"}) EXPECT_FALSE(Drukbaar(nee)) << nee;
}

}  // namespace
}  // namespace kavelo::kern
