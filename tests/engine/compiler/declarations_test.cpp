/*
 * Feeds short Pascal texts to the compiler through CompileText and checks the verdict and the
 * rendered messages. A table covers declarations with exact positions, then a host callback
 * accepts, refuses or throws when a unit is asked for. The remaining tests use extreme depth,
 * extreme size and pseudo-random bytes, where the point is an orderly end.
 */
#include <gtest/gtest.h>

#include "compiler_test_support.h"

namespace brn {
namespace {

using testing::CompileText;

// A message reads line:column: kind: text, both numbers starting at 1, so the X of "var X" is at
// 1:5. Hints are listed too, which is why a row may expect ok together with messages.
struct Case {
  const char* name;
  std::string source;
  // Paired rows show its effect: a text that stops without "end.", or that starts with "unit",
  // passes with true and is refused with false.
  bool hostOptions;
  bool ok;
  std::vector<std::string> messages;
};

TEST(Declarations, MessagesAndPositions) {
  const Case cases[] = {
      {"no end allowed", "var X: Integer;", true, true, {"1:5: Hint: Variable 'X' never used"}},
      {"no end", "var X: Integer;", false, false, {"1:16: Error: Unexpected end of file"}},
      {"end. without begin", "var X: Integer; end.", true, true, {"1:5: Hint: Variable 'X' never used"}},
      {"end. needs the option", "var X: Integer; end.", false, false, {"1:17: Error: 'BEGIN' expected"}},
      {"uses system", "uses System;", true, false, {"1:6: Error: Duplicate identifier 'SYSTEM'"}},
      {"uses twice", "uses A, a;", true, false, {"1:9: Error: Duplicate identifier 'A'"}},
      {"uses after var", "var X: Integer;\nuses Foo;", true, false, {"2:1: Error: 'BEGIN' expected"}},
      {"forward mismatch", "procedure P; forward;\nprocedure P(A: Integer); begin end;", true, false,
       {"2:26: Error: Forward Parameter Mismatch"}},
      {"forward never completed", "procedure P; forward;\nbegin end.", true, false,
       {"1:11: Error: Unsatisfied Forward P"}},
      {"forward completed", "procedure P; forward;\nprocedure P; begin end;\nbegin end.", false, true, {}},
      {"unit", "unit U;\ninterface\nprocedure P;\nimplementation\nprocedure P; begin end;\nend.", false, false,
       {"1:1: Error: 'BEGIN' expected"}},
      {"unit allowed", "unit U;\ninterface\nprocedure P;\nimplementation\nprocedure P; begin end;\nend.", true,
       true, {}},
      {"typed constant", "const T: Integer = 5;", true, false, {"1:8: Error: is ('=') expected"}},
      {"external without hook", "procedure P; external 'x';", true, false,
       {"1:14: Error: Semicolon (';') expected"}},
      {"empty static array", "type TA = array [5..4] of Integer;", true, true, {}},
      {"real bound", "type TB = array [1..0.5] of Integer;", true, false, {"1:24: Error: Type mismatch"}},
      {"too many elements", "type TB = array [0..536870911] of Byte;", true, false, {"1:30: Error: Type mismatch"}},
      {"missing range", "type TB = array [1] of Byte;", true, false, {"1:19: Error: period ('.') expected"}},
      {"routine named result", "procedure Result; begin end;", true, false,
       {"1:11: Error: Duplicate identifier 'RESULT'"}},
      {"variable named result", "var result: Integer;", true, false,
       {"1:5: Error: Duplicate identifier 'result'"}},
      {"variable twice in a list", "var a, A: Integer;", true, false, {"1:8: Error: Duplicate identifier 'A'"}},
      {"variable may share a type's name", "var Byte: Integer;", true, true,
       {"1:5: Hint: Variable 'Byte' never used"}},
      {"unterminated comment", "var X: Integer; {", true, false, {"1:17: Error: Comment error"}},
      {"text after the final period", "begin end. garbage !!", false, true, {}},
      {"program", "program P; begin end.", false, true, {}},
      {"program without name", "program ; begin end.", false, false, {"1:9: Error: Identifier expected"}},
      {"enum and set", "type T = (A, B, C); S = set of T;", true, true, {}},
      {"set of integer", "type S = set of Integer;", true, false, {"1:17: Error: Type mismatch"}},
      {"set without of", "type S = set Byte;", true, false, {"1:14: Error: 'OF' expected"}},
      {"unknown type", "var a: Foo;", true, false, {"1:8: Error: Unknown type 'Foo'"}},
      {"type form", "var a: 5;", true, false, {"1:8: Error: Identifier expected"}},
      {"record field twice", "type R = record a: Integer; a: Byte; end;", true, false,
       {"1:29: Error: Duplicate identifier 'a'"}},
      {"record field without colon", "type R = record a Integer; end;", true, false,
       {"1:19: Error: colon (':') expected"}},
      {"record end after field", "type R = record a: Integer end;", true, false,
       {"1:28: Error: Semicolon (';') expected"}},
      {"function result unused", "function F: Integer; begin end;", true, true,
       {"1:10: Hint: Variable 'Result' never used"}},
      {"unused local", "procedure P; var a, b: Byte; begin end;", true, true,
       {"1:18: Hint: Variable 'a' never used", "1:21: Hint: Variable 'b' never used"}},
      {"local named like a parameter", "procedure P(a: Byte); var A: Byte; begin end;", true, false,
       {"1:27: Error: Duplicate identifier 'A'"}},
      {"parameter named like the routine", "procedure P(p: Byte); begin end;", true, false,
       {"1:13: Error: Duplicate identifier 'p'"}},
      {"label never set", "label L; begin end.", true, false, {"1:19: Error: Label 'L' not set"}},
      {"label list", "label L M;", true, false, {"1:9: Error: comma (',') expected"}},
      {"attribute", "type [Attr] T = Integer;", true, false, {"1:7: Error: Unknown identifier ''"}},
      {"begin expected", "x := 1;", true, false, {"1:1: Error: 'BEGIN' expected"}},
      {"export", "procedure P; export; begin end;", true, true, {}},
      {"routine without begin", "procedure P; const C = 1;", true, false, {"1:14: Error: 'BEGIN' expected"}},
      {"unexpected end in a block", "begin", true, false, {"1:6: Error: Unexpected end of file"}},
      {"procedural type", "type TP = procedure(a: Integer; var b: String); TF = function: Byte;", true, true, {}},
  };
  for (const auto& c : cases) {
    const auto r = CompileText(c.source, c.hostOptions);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // The whole list is compared, so an extra hint or a different order fails the row too.
    EXPECT_EQ(r.messages, c.messages) << c.name;
  }
}

TEST(Declarations, UsesAsksTheHostOncePerUnitAfterSystem) {
  std::vector<std::string> asked;
  // Names arrive in upper case, so the test is for "BAD" although the source says Bad. With the
  // error made here, returning false adds no second message.
  auto onUses = [&](TPSPascalCompiler& c, const std::string& name) {
    asked.push_back(name);
    if (name == "BAD") c.MakeError("", ecCustomError, "no such unit");
    return name != "BAD";
  };
  auto r = CompileText("uses First, Second;", true, nullptr, onUses);
  EXPECT_TRUE(r.ok);
  // SYSTEM comes first although the text does not name it; the named units follow in source order.
  EXPECT_EQ(asked, (std::vector<std::string>{"SYSTEM", "FIRST", "SECOND"}));
  r = CompileText("uses Bad, Other;", true, nullptr, onUses);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, std::vector<std::string>{"1:6: Error: no such unit"});

  // The bool return type is spelled out because a body that only throws would be deduced as
  // returning void. The text below has no uses clause, so it is the request for SYSTEM that
  // throws, and the exception turns into a message at 1:1.
  auto throwing = [](TPSPascalCompiler&, const std::string&) -> bool { throw EPSCompilerException("boom"); };
  r = CompileText("begin end.", true, nullptr, throwing);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, std::vector<std::string>{"1:1: Error: boom"});
}

TEST(Declarations, DeepNestingIsOneErrorAndNoCrash) {
  // Each "array of " is one more level. A parser that recursed for each of them without counting
  // could exhaust the C++ stack before reaching the end.
  std::string deepType = "type T = ";
  for (int i = 0; i < 100000; ++i) deepType += "array of ";
  deepType += "Integer;";
  auto r = CompileText(deepType);
  EXPECT_FALSE(r.ok);
  // An ASSERT, because the next line reads the first message. The count matters as well: backing
  // out of the depth must not add an error for each level.
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Nesting is too deep"), std::string::npos);

  const std::string deepConst = "const C = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
  r = CompileText(deepConst);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Nesting is too deep"), std::string::npos);

  // Just under the limit still compiles.
  const std::string fine = "const C = " + std::string(400, '(') + "1" + std::string(400, ')') + ";";
  EXPECT_TRUE(CompileText(fine).ok);
}

TEST(Declarations, ManyDeclarationsAndLongNames) {
  std::string many;
  // Each new name has to be checked against the earlier ones. Comparing them one by one would take
  // about 5 billion comparisons for 100000 constants, so a scanning lookup shows up here as a very
  // slow test, though no time is checked.
  for (int i = 0; i < 100000; ++i) many += "const C" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  EXPECT_TRUE(CompileText(many).ok);
  const std::string longName(1 << 20, 'a');
  auto r = CompileText("var " + longName + ": Byte;");
  EXPECT_TRUE(r.ok);
  // The variable is declared but not used, so one hint is expected. Its text, which would carry
  // the 1048576 letters of the name, is not compared.
  ASSERT_EQ(r.messages.size(), 1u);
}

TEST(Declarations, RandomBytesGiveMessagesNotCrashes) {
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245 + 12345;
      // Takes bits 16 to 23, since the low bits of such a generator repeat after a short period.
      // Zero bytes and bytes above 127 can occur too.
      text += static_cast<char>(seed >> 16);
    }
    const auto r = CompileText(text);
    if (!r.ok) {
      EXPECT_FALSE(r.messages.empty()) << round;
    }
  }
}

}  // namespace
}  // namespace brn
