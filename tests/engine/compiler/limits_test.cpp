// The compiler's limits. Nesting (TPSPascalCompiler::kMaxNesting) for every construct that nests:
// statements, expressions and types. Far past the limit each is one "Nesting is too deep" message
// and never a stack overflow (the sanitizer build, with its larger frames, runs this too); well
// inside it each compiles. The script's size (TPSPascalParser::kMaxTextLength).
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler_test_support.h"

namespace brn {
namespace {

using testing::CompileText;

std::string Repeat(const std::string& text, int times) {
  std::string result;
  result.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

struct NestingCase {
  const char* name;
  const char* before;  // text before the nested part
  const char* open;    // repeated once per level
  const char* core;    // the innermost part
  const char* close;   // repeated once per level
  const char* after;
};

const NestingCase kCases[] = {
    {"if", "var i: Integer; begin ", "if i = 0 then ", "i := 1", "", "; end."},
    {"while", "var i: Integer; begin ", "while i < 0 do ", "i := 1", "", "; end."},
    {"for", "var i: Integer; begin ", "for i := 1 to 2 do ", "Inc(i)", "", "; end."},
    {"repeat", "var i: Integer; begin ", "repeat ", "i := 1", " until True", "; end."},
    {"case", "var i: Integer; begin ", "case i of 0: ", "i := 1", " end", "; end."},
    {"try", "var i: Integer; begin ", "try ", "i := 1", " finally end", "; end."},
    {"try-except", "var i: Integer; begin ", "try ", "i := 1", " except end", "; end."},
    {"begin", "var i: Integer; begin ", "begin ", "i := 1", " end", "; end."},
    {"call argument", "function F(X: Integer): Integer; begin Result := X; end; var i: Integer; begin i := ",
     "F(", "1", ")", "; end."},
    {"not", "var b: Boolean; begin b := ", "not ", "b", "", "; end."},
    {"index", "var a: array of Integer; begin a[", "a[", "0", "]", "] := 1; end."},
    {"record field", "type T = ", "record F: ", "Integer", "; end", "; begin end."},
    {"static array", "type T = ", "array[0..0] of ", "Byte", "", "; begin end."},
    {"dynamic array", "type T = ", "array of ", "Byte", "", "; begin end."},
    {"array bound", "type T = array[0..", "(", "1", ")", "] of Byte; begin end."},
    {"const", "const C = ", "(", "1", ")", "; begin end."},
};

std::string Nested(const NestingCase& c, int levels) {
  return std::string(c.before) + Repeat(c.open, levels) + c.core + Repeat(c.close, levels) + c.after;
}

TEST(Nesting, FarPastTheLimitIsOneMessage) {
  for (const NestingCase& c : kCases) {
    const auto r = CompileText(Nested(c, 20000), false);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_EQ(r.messages.size(), 1u) << c.name;
    EXPECT_NE(r.messages[0].find("Error: Nesting is too deep (more than 500 levels)"), std::string::npos)
        << c.name << ": " << r.messages[0];
  }
}

TEST(Nesting, WellInsideTheLimitCompiles) {
  for (const NestingCase& c : kCases) {
    const auto r = CompileText(Nested(c, 200), false);
    EXPECT_TRUE(r.ok) << c.name << ": " << (r.messages.empty() ? "" : r.messages[0]);
  }
}

// Levels of statements and expressions count together: neither kind can add its own 500 levels
// of C++ frames on top of the other's.
TEST(Nesting, StatementsAndExpressionsShareTheLimit) {
  const std::string text = "var i: Integer; begin " + Repeat("if i = 0 then ", 300) + "i := " + std::string(300, '(') +
                           "1" + std::string(300, ')') + "; end.";
  const auto r = CompileText(text, false);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Nesting is too deep"), std::string::npos) << r.messages[0];
}

// A text longer than the tokenizer's limit is refused with one message before any of it is read:
// the test hands over pages that are reserved but never touched.
TEST(ScriptSize, PastTheLimitIsRefusedUnread) {
  const std::size_t size = TPSPascalParser::kMaxTextLength + 1;
  void* pages = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  TPSPascalCompiler c;
  EXPECT_FALSE(c.Compile(std::string_view(static_cast<const char*>(pages), size)));
  EXPECT_EQ(testing::RenderMessages(c), std::vector<std::string>{"1:1: Error: Script is too large (more than 2147483632 bytes)"});
  ::munmap(pages, size);
  // The compiler is whole afterwards.
  EXPECT_TRUE(c.Compile("var i: Integer; begin i := 1; end."));
}

}  // namespace
}  // namespace brn
