/*
 * Checks how a command line becomes a list of words, how such a list is started as a program, and
 * how file names are matched against wildcard patterns. Splitting and matching are driven by
 * tables, and each failure message carries the input that caused it. Starting programs uses the
 * real system, so "true" and "sh" must be on the path.
 */
#include <gtest/gtest.h>

#include "platform/system/process.h"
#include "platform/system/wildcard.h"

namespace brn {
namespace {

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
  using Words = std::vector<std::string>;
  // Inside quotes a doubled quote gives one literal quote, so "a""b" becomes a"b. Apostrophes and
  // shell characters have no special meaning: 'a b' splits at the space, and ; or | stay plain
  // words. An empty pair of quotes still yields an empty word, while blank input yields no words.
  const std::pair<const char*, Words> cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},   // 2n backslashes: n, and the quote acts
      {"prog a\\\"b", {"prog", "a\"b"}},            // 2n+1: n and a literal quote
      {"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},    // other backslashes are literal
      {"C:\\dir\\prog.exe x", {"C:\\dir\\prog.exe", "x"}},
      {"prog ; rm -rf / $(x) `y` | z", {"prog", ";", "rm", "-rf", "/", "$(x)", "`y`", "|", "z"}},
      {"prog 'a b'", {"prog", "'a", "b'"}},
      {"prog \"unclosed words", {"prog", "unclosed words"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(SplitCommandLine(line), words) << line;
}

TEST(StartProgram, WaitsAndReportsAStartFailure) {
  EXPECT_EQ(StartProgram({"true"}, true), 0);
  EXPECT_EQ(StartProgram({"/nonexistent/program"}, true), ENOENT);
  EXPECT_EQ(StartProgram({}, true), ENOENT);
  // The explicit length 5 keeps the zero byte inside the word; without it the string would end
  // after "tr".
  EXPECT_EQ(StartProgram({std::string("tr\0ue", 5)}, true), EINVAL);
  EXPECT_FALSE(FindProgramOnPath("sh").empty());
  EXPECT_EQ(FindProgramOnPath("no-such-program-here"), "");
}

TEST(Wildcard, WindowsRulesIgnoringCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // "*.*" matches a name without a dot, and "a.*" matches "a" but not "ab". "*a*b" rejects "ab_a"
  // because the name has to end in b.
  const Case cases[] = {
      {"*", "anything", true},       {"*", "", true},             {"*.*", "noext", true},
      {"*.*", "a.b", true},          {"*.*", ".hidden", true},     {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},      {"*.txt", "a.txt.bak", false}, {"*.txt", "atxt", false},
      {"a?c", "abc", true},          {"a?c", "ac", false},         {"a?c", "abbc", false},
      {"a.*", "a", true},            {"a.*", "a.x", true},         {"a.*", "ab", false},
      {"*a*b*", "xxaxxbxx", true},   {"*a*b", "ab_a", false},      {"??", "ab", true},
      {"??", "abc", false},          {"data*", "DATA2026.csv", true}, {"x", "X", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

}  // namespace
}  // namespace brn
