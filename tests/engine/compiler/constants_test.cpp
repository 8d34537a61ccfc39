/*
 * Checks how the compiler folds constant expressions by declaring each one as the constant C. For
 * values, a callback looks C up before the compiler cleans up and copies its type and value out as
 * text, which is compared after the compile. Errors and warnings need no callback: their rendered
 * lines are compared whole, position included.
 */
#include <gtest/gtest.h>

#include "compiler_test_support.h"

namespace brn {
namespace {

using testing::CompileText;

struct ConstCase {
  std::string expression;
  std::string type;   // base type name of the result, or "Boolean"
  std::string value;  // rendered value
};

std::string Render(const TPSConstValue& v) {
  // An alias is followed to its target first, so the value is rendered by the type that decides
  // which field holds it.
  const TPSType* t = v.type->BaseType() == btAlias ? static_cast<TPSTypeLink*>(v.type)->linkType : v.type;
  switch (t->BaseType()) {
    case btString: return v.s;
    case btChar: return std::string(1, static_cast<char>(v.i));
    case btSingle: case btDouble: case btExtended: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.6Lg", v.f);
      return buffer;
    }
    case btWideString: case btUnicodeString: {
      std::string units;
      // UTF-16 units are written as decimal numbers, each with a comma: 'x' + #$263A gives
      // "120,9786,". A single WideChar falls to the default case and gives plain "9786".
      for (char16_t u : v.ws) units += std::to_string(static_cast<int>(u)) + ",";
      return units;
    }
    default: return std::to_string(v.i);
  }
}

std::string TypeName(const TPSType* t) {
  if (t->BaseType() == btAlias) t = static_cast<const TPSTypeLink*>(t)->linkType;
  // Boolean is recognised by name before the base type is used, because the base type alone would
  // not tell it from other types that share it.
  if (t->Name() == "BOOLEAN") return "Boolean";
  return std::string(BaseTypeName(t->BaseType()));
}

TEST(ConstantExpressions, FoldWithTheRunTimeRules) {
  // Integer results keep 32 bits and wrap: 2147483647 + 1 gives -2147483648. Division truncates
  // towards zero, so -7 div 2 is -3 with remainder -1. Shift counts are taken modulo 32, so 1 shl
  // 33 shifts by one and gives 2. Literals take a wider type when they need it: 2147483648 is U32
  // and 4294967296 is S64.
  const ConstCase cases[] = {
      {"1 + 2", "S32", "3"},
      {"7 / 2", "S32", "3"},
      {"-7 div 2", "S32", "-3"},
      {"-7 mod 2", "S32", "-1"},
      {"2147483647 + 1", "S32", "-2147483648"},
      {"-2147483647 - 1", "S32", "-2147483648"},
      {"(-2147483647 - 1) div -1", "S32", "-2147483648"},
      {"(-2147483647 - 1) mod -1", "S32", "0"},
      {"2147483648", "U32", "2147483648"},
      {"4294967296", "S64", "4294967296"},
      {"$FF", "S32", "255"},
      {"1 shl 33", "S32", "2"},
      {"4294967295 shr 4", "U32", "268435455"},
      {"not 0", "S32", "-1"},
      {"5 and 3", "S32", "1"},
      {"5 or 3", "S32", "7"},
      {"5 xor 3", "S32", "6"},
      {"1 + 2.5", "Extended", "3.5"},
      {"10 / 4.0", "Extended", "2.5"},
      {"1 < 2", "Boolean", "1"},
      {"'a' < 'b'", "Boolean", "1"},
      {"2 = 2.0", "Boolean", "1"},
      {"not True", "Boolean", "0"},
      {"True xor True", "Boolean", "0"},
      {"'It''s' + #33", "String", "It's!"},
      {"#65", "Char", "A"},
      {"#13#10", "String", "\r\n"},
      {"'a'#9'b'", "String", "a\tb"},
      {"#$263A", "WideChar", "9786"},
      {"'x' + #$263A", "UnicodeString", "120,9786,"},
      {"chr(65)", "Char", "A"},
      {"ord('A')", "U32", "65"},
      {"succ(5)", "S32", "6"},
      {"pred(#66)", "Char", "A"},
      {"Byte(300)", "U8", "44"},
      {"Integer(-1) + 0", "S32", "-1"},
      {"varByRef", "U16", "16384"},
      {"ord(erCustomError)", "U32", "24"},
      {"(1 + 2) * 3", "S32", "9"},
      {"-(-3)", "S32", "3"},
  };
  for (const auto& c : cases) {
    // Declared outside the callback because the compiler and its constants are gone once
    // CompileText returns.
    std::string type, value;
    const auto r = CompileText("const C = " + c.expression + ";", true, [&](TPSPascalCompiler& x) {
      const TPSConstant* k = x.FindConstant("C");
      // ASSERT_NE leaves only the callback, not the test. Type and value then stay empty and the
      // comparisons below fail as well.
      ASSERT_NE(k, nullptr);
      type = TypeName(k->value->type);
      value = Render(*k->value);
    });
    EXPECT_TRUE(r.ok) << c.expression << ": " << (r.messages.empty() ? "" : r.messages[0]);
    EXPECT_EQ(type, c.type) << c.expression;
    EXPECT_EQ(value, c.value) << c.expression;
  }
}

TEST(ConstantExpressions, Errors) {
  // "const C = " is ten characters long, so an expression starts at column 11. "1 div 0" reports
  // column 18, the semicolon after it, while a bad literal is reported at its own start. 1e4932
  // still fits the extended type, and multiplying it by ten overflows; #65536 is one past the
  // largest 16-bit character.
  const std::pair<std::string, std::string> cases[] = {
      {"1 div 0", "1:18: Error: Divide by Zero"},
      {"1 mod 0", "1:18: Error: Divide by Zero"},
      {"1.0 / 0", "1:18: Error: Divide by Zero"},
      {"$", "1:11: Error: Syntax error"},
      {"99999999999999999999", "1:11: Error: Math Error"},
      {"#65536", "1:11: Error: Math Error"},
      {"'a' 'b'", "1:15: Error: Syntax error"},
      {"'a' - 'b'", "1:20: Error: Type mismatch"},
      {"1 + 'a'", "1:18: Error: Type mismatch"},
      {"X", "1:11: Error: Unknown identifier 'X'"},
      {"nil", "1:14: Error: Type mismatch"},
      {"(1", "1:13: Error: Closing parenthesis expected"},
      {"chr('a')", "1:19: Error: Type mismatch"},
      {"1e4932 * 10", "1:22: Error: Math Error"},
      {";", "1:11: Error: Syntax error"},
  };
  for (const auto& [expression, message] : cases) {
    const auto r = CompileText("const C = " + expression + ";");
    EXPECT_FALSE(r.ok) << expression;
    EXPECT_EQ(r.messages, std::vector<std::string>{message}) << expression;
  }
}

TEST(ConstantExpressions, ConstantBooleanOperandsWarn) {
  auto r = CompileText("const A = True and False;");
  EXPECT_TRUE(r.ok);
  // The first warning points at the left operand in column 11, the second at the right operand in
  // column 20. Both are warnings, so the compile still succeeds.
  EXPECT_EQ(r.messages, (std::vector<std::string>{"1:11: Warning: \"True and\" is not needed",
                                                  "1:20: Warning: Calculation always evaluates to False"}));
  r = CompileText("const B = False or True;");
  EXPECT_EQ(r.messages, (std::vector<std::string>{"1:11: Warning: \"False or\" is not needed",
                                                  "1:20: Warning: Calculation always evaluates to True"}));
}

TEST(ConstantExpressions, ValuesOfTheRunTimeAreNotConstants) {
  // The whole expression is read; its value is not a constant.
  auto r = CompileText("var V: Integer; const C = V + 1;");
  // Column 32 is the semicolon after "V + 1", which shows that the error comes after the sum has
  // been read and not at V.
  EXPECT_EQ(r.messages, std::vector<std::string>{"1:32: Error: Type mismatch"});
  r = CompileText("const C = IntToStr(5);");
  EXPECT_EQ(r.messages, std::vector<std::string>{"1:22: Error: Type mismatch"});
}

}  // namespace
}  // namespace brn
