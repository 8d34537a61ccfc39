/*
 * Checks the case-blind name hash and comparison, then two indexed lists: one of raw pointers, one
 * of strings. Writes past the end must change nothing, and reads there must give null or an empty
 * string.
 */
#include <gtest/gtest.h>

#include "engine/util/uPSUtils.h"

namespace brn {
namespace {

// Adding a byte first moves the hash up by 7 bits: "ab" gives 65 * 128 + 66 = 8386.
TEST(NameHash, RotatesAndAddsUpperCasedBytes) {
  struct Case {
    std::string_view name;
    std::uint32_t hash;
  };
  // Reference values computed independently of this implementation.
  const Case cases[] = {
      {"", 0},
      {"A", 65},
      {"ab", 8386},
      {"AB", 8386},
      {"Integer", 1219692871u},
      {"SYSTEM", 2591368554u},
      {"a_long_identifier_name", 3457354553u},  // wraps around the 32 bits
      {"\xc3\xa4", 25124},                      // bytes above 127 are not case-mapped
      {"\xc3\x84", 25092},
  };
  for (const auto& c : cases) EXPECT_EQ(NameHash(c.name), c.hash) << c.name;
}

TEST(NameHash, SameNameFollowsTheOneCaseRule) {
  EXPECT_TRUE(SameName("WriteLn", "WRITELN"));
  EXPECT_FALSE(SameName("\xc3\xa4", "\xc3\x84"));
  EXPECT_FALSE(SameName("ab", "abc"));
  EXPECT_EQ(UpperName("a_z{}~"), "A_Z{}~");
}

TEST(TPSList, WritersIgnoreAndReadersAnswerNoneOutOfRange) {
  int a = 0, b = 0, c = 0;
  TPSList list;
  EXPECT_EQ(list.Add(&a), 0u);
  EXPECT_EQ(list.Add(&b), 1u);
  EXPECT_EQ(list.Add(&a), 2u);
  // Indexes 7 and 9 lie past the three entries, so nothing is removed and c is not stored.
  list.Delete(7);
  list.SetItem(9, &c);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Data(3), nullptr);
  list.Remove(&a);  // only the first equal entry
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Data(0), &b);
  EXPECT_EQ(list.Data(1), &a);
  list.Delete(0);
  EXPECT_EQ(list.Data(0), &a);
  list.DeleteLast();
  list.DeleteLast();
  EXPECT_EQ(list.Count(), 0u);
  for (int i = 0; i < 2000; ++i) list.Add(&c);
  for (int i = 0; i < 1990; ++i) list.DeleteLast();
  EXPECT_EQ(list.Count(), 10u);
  EXPECT_EQ(list.IndexOf(&c), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.IndexOf(&c), -1);
}

TEST(TPSStringList, OwnsCopiesOfItsStrings) {
  TPSStringList list;
  {
    std::string text = "one";
    list.Add(text);
    // The list must hold its own copy, since text changes here and is destroyed at the closing
    // brace.
    text = "changed";
  }
  list.Add("two");
  EXPECT_EQ(list.GetItem(0), "one");
  // Indexes 1 and 5 show both outcomes of a write: replaced and dropped.
  list.SetItem(1, "zwei");
  list.SetItem(5, "ignored");
  EXPECT_EQ(list.GetItem(1), "zwei");
  EXPECT_EQ(list.GetItem(5), "");
  list.Delete(0);
  EXPECT_EQ(list.GetItem(0), "zwei");
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace brn
