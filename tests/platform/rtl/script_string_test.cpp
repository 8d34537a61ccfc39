#include "platform/rtl/script_string.h"

#include <gtest/gtest.h>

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

TEST(ScriptString, TooLongIsAnAllocationFailure) {
  ScriptString s("x");
  EXPECT_THROW(ScriptString(ScriptString::kMaxLength + 1, ' '), std::bad_alloc);
  EXPECT_THROW(s.SetLength(ScriptString::kMaxLength + 1), std::bad_alloc);
  EXPECT_EQ(s.view(), "x");
}

}  // namespace
}  // namespace brn
