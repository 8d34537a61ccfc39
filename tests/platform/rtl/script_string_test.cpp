#include "platform/rtl/script_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace brn {
namespace {

TEST(ScriptString, CopiesShareUntilOneIsWritten) {
  ScriptString a("hello");
  ScriptString b = a;
  EXPECT_TRUE(a.SharesWith(b));
  EXPECT_EQ(a.RefCount(), 2);
  b.SetAt(1, 'j');
  EXPECT_EQ(a.view(), "hello");
  EXPECT_EQ(b.view(), "jello");
  EXPECT_FALSE(a.SharesWith(b));
  EXPECT_EQ(a.RefCount(), 1);
}

TEST(ScriptString, EmptyIsNilAndStillZeroTerminated) {
  ScriptString s;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.RefCount(), 0);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.MutableData(), nullptr);
  EXPECT_TRUE(ScriptString("").empty());
}

TEST(ScriptString, SetLengthKeepsPrefixAndFillsWithZeroBytes) {
  ScriptString s("abc");
  ScriptString keep = s;
  s.SetLength(5);
  EXPECT_EQ(s.view(), std::string_view("abc\0\0", 5));
  EXPECT_EQ(s.c_str()[5], '\0');
  s.SetLength(2);
  EXPECT_EQ(s.view(), "ab");
  s.SetLength(0);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(keep.view(), "abc");
}

TEST(ScriptString, AppendDoesNotShowThroughCopiesAndAcceptsItsOwnText) {
  ScriptString s("ab");
  ScriptString copy = s;
  s.Append(s.view());
  EXPECT_EQ(s.view(), "abab");
  EXPECT_EQ(copy.view(), "ab");
  for (int i = 0; i < 1000; ++i) s += s.view().substr(0, 1);
  EXPECT_EQ(s.size(), 1004u);
  EXPECT_EQ(s.c_str()[s.size()], '\0');
  ScriptString t = s;
  t += "x";
  EXPECT_EQ(s.size(), 1004u);
  EXPECT_EQ(t.size(), 1005u);
}

TEST(ScriptString, BytesAboveAsciiAndZeroBytesAreKept) {
  const std::string bytes("a\0\xff\x80", 4);
  ScriptString s(bytes);
  EXPECT_EQ(s.size(), 4u);
  EXPECT_EQ(s.str(), bytes);
  EXPECT_EQ(s + ScriptString("z"), ScriptString(bytes + "z"));
  EXPECT_LT(ScriptString("a"), ScriptString("b"));
}

// Blocks given back are taken again for later texts, by this thread or another: every text has
// exactly its own characters and closing zero, whatever the block held before, across the sizes
// around the classes' bounds.
TEST(ScriptString, TextsInReusedBlocksAreExactlyTheirOwn) {
  auto check = [](std::size_t round) {
    for (std::size_t n = 1; n <= 140; ++n) {
      const std::string text(n, static_cast<char>('a' + (n + round) % 26));
      std::vector<ScriptString> many(40, ScriptString(std::string(n + 7, 'z')));
      for (ScriptString& s : many) s = ScriptString(text);  // each a block of its own
      many.clear();                                         // given back
      ScriptString s(text);
      ScriptString grown = s;
      grown += "!";  // a block of its own, the first untouched
      ASSERT_EQ(s.view(), text);
      ASSERT_EQ(s.c_str()[n], '\0');
      ASSERT_EQ(grown.view(), text + "!");
      ASSERT_EQ(grown.c_str()[n + 1], '\0');
      ScriptString blank(n, '\0');
      ASSERT_EQ(blank.view(), std::string(n, '\0'));
    }
  };
  check(0);
  // Blocks made here and given back in other threads, which end with blocks kept.
  std::vector<ScriptString> handed;
  for (std::size_t n = 1; n <= 120; ++n) handed.emplace_back(std::string(n, 'h'));
  std::thread first([&] {
    check(1);
    handed.clear();
  });
  first.join();
  std::thread second([&] { check(2); });
  second.join();
  check(3);
}

TEST(ScriptString, TooLongIsAnAllocationFailure) {
  ScriptString s("x");
  EXPECT_THROW(ScriptString(ScriptString::kMaxLength + 1, ' '), std::bad_alloc);
  EXPECT_THROW(s.SetLength(ScriptString::kMaxLength + 1), std::bad_alloc);
  EXPECT_EQ(s.view(), "x");
}

}  // namespace
}  // namespace brn
