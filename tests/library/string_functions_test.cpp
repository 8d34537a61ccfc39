#include <gtest/gtest.h>

#include <set>

#include "library/string_functions.h"

namespace brn {
namespace {

TEST(StringFunctions, SubStrTrimsAndStaysInsideTheText) {
  struct Case {
    const char* source;
    std::int64_t start, end;
    const char* result;
  };
  const Case cases[] = {
      {"  abc  ", 1, 7, "abc"}, {"abc", 3, 2, ""},       {"abcdef", 2, 4, "bcd"},  {"abc", -5, 2, "ab"},
      {"abc", 2, 99, "bc"},     {"abc", 4, 9, ""},       {"a\t\r\nb", 1, 5, "a\t\r\nb"}, {"", 1, 1, ""},
      {"x \x01", 1, 3, "x"},    {"abc", 0, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strings::SubStr(c.source, c.start, c.end), c.result) << c.source << " " << c.start << ".." << c.end;
}

TEST(StringFunctions, ReplaceAllIgnoresCaseAndDoesNotOverlap) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"aXa", "x", "yy", "ayya"}, {"aaa", "aa", "b", "ba"},   {"Hello hello", "HELLO", "x", "x x"},
      {"abc", "", "z", "abc"},    {"abc", "abcd", "z", "abc"}, {"aaaa", "a", "aa", "aaaaaaaa"},
      {"AbC", "b", "", "AC"},     {"", "a", "b", ""},          {"\xC3\xA9", "\xC3\x89", "e", "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(strings::ReplaceAll(c.s, c.from, c.to), c.result) << c.s;

  EXPECT_EQ(strings::StripChar("a-b-c", '-'), "abc");
  EXPECT_EQ(strings::StripChar("aAa", 'a'), "A");
  EXPECT_EQ(strings::StripChar(std::string("a\0b", 3), '\0'), "ab");
}

TEST(StringFunctions, RandomStaysInRangeAndReachesEveryValue) {
  strings::Randomize();
  std::set<std::int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t r = strings::Random(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(strings::Random(0), 0);
  EXPECT_EQ(strings::Random(-3), 0);
  EXPECT_EQ(strings::Random(1), 0);
}

}  // namespace
}  // namespace brn
