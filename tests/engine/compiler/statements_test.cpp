/*
 * Compiles statement blocks and checks either the messages or the generated code. Error tests
 * compare texts with positions through CompileText. Code tests drive a compiler themselves,
 * Compile first, then GetOutput, then Disassemble, and search the listing for an exact run of
 * instructions; nothing compiled here is executed. A change to code generation can therefore fail
 * them even when the script's behaviour stays the same.
 */
#include <gtest/gtest.h>

#include "compiler_test_support.h"
#include "engine/disasm/uPSDisassembly.h"

namespace brn {
namespace {

using testing::CompileText;

const char* const kDecls =
    "var i, n: Integer; b: Boolean; s: String; c: Char; x: Extended; a: array of Integer;\n"
    "  S8: set of Byte;\n"
    "procedure P(A: Integer); begin end;\n";

TEST(Statements, ErrorsAndTheirPositions) {
  struct Case {
    const char* body;  // the main block's statements, on line 5
    std::string message;
  };
  const Case cases[] = {
      {"repeat if b then i := 1 until b;", "5:31: Error: Semicolon (';') expected"},
      {"continue;", "5:7: Error: Not in a loop"},
      {"s[1] := 5;", "5:16: Error: Type mismatch"},
      {"P(1, 2);", "5:14: Error: Invalid number of parameters"},
      {"if i then ;", "5:12: Error: Type mismatch"},
      {"S8 := [i];", "5:14: Error: Type mismatch"},
      {"S8 := [300];", "5:14: Error: Type mismatch"},
      {"Inc(5);", "5:11: Error: Variable Expected"},
      {"Inc(i, 2);", "5:16: Error: Invalid number of parameters"},
      {"b := Assigned(n);", "5:23: Error: Type mismatch"},
      {"raise;", "5:7: Error: Unknown identifier 'raise'"},
      {"i := ;", "5:12: Error: Syntax error"},
      {"i = 1;", "5:9: Error: Assignment expected"},
      {"i := 1 i := 2;", "5:14: Error: Semicolon (';') expected"},
      {"P;", "5:8: Error: Invalid number of parameters"},
      {"i := P(1);", "5:16: Error: No result"},
      {"while b i := 1;", "5:15: Error: 'DO' expected"},
      {"if b i := 1;", "5:12: Error: 'THEN' expected"},
      {"for 1 := 1 to 2 do ;", "5:11: Error: Identifier expected"},
      {"for i = 1 to 2 do ;", "5:13: Error: Assignment expected"},
      {"for i := 1 downward 2 do ;", "5:18: Error: 'TO' expected"},
      {"for x := 1 to 2 do ;", "5:13: Error: Type mismatch"},
      {"case i 1: ; end;", "5:14: Error: 'OF' expected"},
      {"case i of 1 ; end;", "5:19: Error: colon (':') expected"},
      {"with i do ;", "5:14: Error: Class type expected"},
      {"try i := 1; except i := 2;", "6:4: Error: Semicolon (';') expected"},
      {"else", "5:7: Error: Identifier expected"},
      {"i := a[1, 2];", "5:15: Error: Closing square bracket (']') expected"},
      {"i := n.Foo;", "5:13: Error: Semicolon (';') expected"},
      {"x := @Foo;", "5:13: Error: Unknown identifier 'Foo'"},
      {"P(s);", "5:9: Error: Type mismatch"},
      {"Result := 1;", "5:7: Error: Unknown identifier 'Result'"},
      {"goto Nowhere;", "5:12: Error: Unknown identifier 'Nowhere'"},
      {"s := 1 div 0;", "5:19: Error: Divide by Zero"},
      {"i := Chr(65);", "5:19: Error: Type mismatch"},
  };
  for (const auto& c : cases) {
    const auto r = CompileText(std::string(kDecls) + "begin\n      " + c.body + "\nend.", false);
    EXPECT_FALSE(r.ok) << c.body;
    ASSERT_FALSE(r.messages.empty()) << c.body;
    // Compares the last message alone, so a hint ahead of it does not matter.
    EXPECT_EQ(r.messages.back(), c.message) << c.body;
  }
}

TEST(Statements, JumpsIntoOrOutOfStatementsAreInvalid) {
  // Both invalid jumps are reported at the semicolon after the loop, columns 71 and 57, and not at
  // the goto: the check comes when the loop is complete. An empty message marks a row that must
  // compile.
  const std::pair<const char*, std::string> cases[] = {
      {"label L; var i: Integer; begin goto L; for i := 1 to 2 do begin L: end; end.", "1:71: Error: Invalid jump"},
      {"label L; var i: Integer; begin for i := 1 to 2 do goto L; L: end.", "1:57: Error: Invalid jump"},
      {"label L; var i: Integer; begin L: for i := 1 to 2 do begin end; goto L; end.", ""},
      {"label L; begin L: L: end.", "1:19: Error: Duplicate identifier 'L'"},
  };
  for (const auto& [source, message] : cases) {
    const auto r = CompileText(source, false);
    EXPECT_EQ(r.ok, message.empty()) << source;
    if (!message.empty()) {
      EXPECT_EQ(r.messages.back(), message) << source;
    }
  }
}

TEST(Statements, DeepNestingIsOneErrorAndNoCrash) {
  // None of the blocks is closed, yet one message is expected: the compiler stops at the depth
  // error and does not go on to complain about the missing ends.
  std::string nested = "begin ";
  for (int i = 0; i < 100000; ++i) nested += "begin ";
  auto r = CompileText(nested, false);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Nesting is too deep"), std::string::npos);

  const std::string parens = "var i: Integer; begin i := " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; end.";
  r = CompileText(parens, false);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Nesting is too deep"), std::string::npos);

  // Unary minus nests without any bracket, so depth has to be counted there too.
  const std::string negations = "var i: Integer; begin i := " + std::string(100000, '-') + "i; end.";
  r = CompileText(negations, false);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Nesting is too deep"), std::string::npos);
}

TEST(Statements, NativeFunctionsJoinTheProcedureTableInOrderOfFirstUse) {
  std::vector<std::string> names;
  const auto r = CompileText("var s: String; i: Integer; begin i := Length(s); s := IntToStr(i); i := Length(s); end.",
                             false, [&](TPSPascalCompiler& x) {
                               // Entry 0 is passed over, so the list starts with the first native
                               // function the script uses. Length is called twice but appears
                               // once, at its first use.
                               for (std::size_t p = 1; p < x.ProcCount(); ++p) names.push_back(x.ProcAt(p)->Name());
                             });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(names, (std::vector<std::string>{"LENGTH", "INTTOSTR"}));
}

TEST(Statements, BooleanShortCircuitSkipsTheRightOperand) {
  // Compiles the same two statements with the option on or off. EXPECT is used because ASSERT
  // returns without a value and does not compile in a lambda that returns a string.
  auto disassembly = [](bool shortCircuit) {
    TPSPascalCompiler c;
    c.BooleanShortCircuit = shortCircuit;
    std::string code, text;
    EXPECT_TRUE(c.Compile("var a, b: Boolean; begin a := a and b; a := a or b; end."));
    EXPECT_TRUE(c.GetOutput(code));
    EXPECT_TRUE(Disassemble(code, text));
    return text;
  };
  const std::string off = disassembly(false), on = disassembly(true);
  EXPECT_EQ(off.find("COND_"), std::string::npos);
  // The offset counts from the end of the jump: the one at 0 ends at 10, and 10 + 12 = 22 skips
  // the AND. That skip is taken when a is false, the one over the OR when a is true, since a then
  // already holds the result.
  EXPECT_NE(on.find(" [0] COND_NOT_GOTO currpos + 12 GlobalVar[0] [22]\r\n"
                    " [10] CALC GlobalVar[0] AND GlobalVar[1]\r\n"
                    " [22] COND_GOTO currpos + 12 GlobalVar[0] [44]\r\n"
                    " [32] CALC GlobalVar[0] OR GlobalVar[1]\r\n"
                    " [44] RET"),
            std::string::npos)
      << on;
}

// A var argument reached through selectors is pointed at, and the temporaries that reached it go
// before the next argument is pushed, so that the arguments lie next to each other on the stack.
TEST(Statements, VarArgumentsThroughSelectorsLeaveNothingBetweenArguments) {
  TPSPascalCompiler c;
  ASSERT_TRUE(c.Compile("type TR = record A: Integer; L: array of Integer; end;\n"
                        "var arr: array of TR; i: Integer;\n"
                        "begin SetLength(arr[2].L, i); end."));
  std::string code, text;
  ASSERT_TRUE(c.GetOutput(code));
  ASSERT_TRUE(Disassemble(code, text));
  // i is pushed first, so the arguments go on the stack from last to first. Base[3] is the
  // temporary: it points to arr, then to element 2, then to field 1, which is L counted from 0.
  // Base[2] takes over its pointer, and the POP at 78 removes Base[3] before the call.
  EXPECT_NE(text.find(" [0] PUSHTYPE 11(S32) // 1\r\n"
                      " [5] ASSIGN Base[1], GlobalVar[1]\r\n"
                      " [16] PUSHTYPE 0(Pointer) // 2\r\n"
                      " [21] PUSHTYPE 0(Pointer) // 3\r\n"
                      " [26] SETPOINTER Base[3]: GlobalVar[0]\r\n"
                      " [37] SETPOINTER Base[3]: Base[3].[2]\r\n"
                      " [52] SETPOINTER Base[3]: Base[3].[1]\r\n"
                      " [67] SETPOINTER Base[2]: Base[3]\r\n"
                      " [78] POP // 2\r\n"
                      " [79] CALL 1\r\n"),
            std::string::npos)
      << text;
}

TEST(Statements, VarOpenArrayArgumentsAreWrittenBack) {
  TPSPascalCompiler c;
  c.OnUses = [](TPSPascalCompiler& x, const std::string&) {
    x.AddDelphiFunction("procedure Fill(var A: array of Integer);");
    return true;
  };
  ASSERT_TRUE(c.Compile("var a: array of Integer; begin Fill(a); end."));
  std::string code, text;
  ASSERT_TRUE(c.GetOutput(code));
  ASSERT_TRUE(Disassemble(code, text));
  // Base[1] is the argument, pointing at Base[2], a temporary array filled from a. Fill works on
  // the temporary, so the ASSIGN at 37 has to copy it back; without that the script's array would
  // miss the changes. The copy must come before the two POPs, which remove the temporary.
  EXPECT_NE(text.find(" [0] PUSHTYPE 0(Pointer) // 1\r\n"
                      " [5] PUSHTYPE 29(Array of S32) // 2\r\n"
                      " [10] ASSIGN Base[2], GlobalVar[0]\r\n"
                      " [21] SETPOINTER Base[1]: Base[2]\r\n"
                      " [32] CALL 1\r\n"
                      " [37] ASSIGN GlobalVar[0], Base[2]\r\n"
                      " [48] POP // 1\r\n"
                      " [49] POP // 0\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace brn
