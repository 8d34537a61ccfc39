/*
 * Compiles small scripts and checks the type, constant and procedure tables that the compiler has
 * built by then. Each test passes its source to Inspect together with a lambda that receives the
 * compiler and queries it by name. Some of those queries change what they look at: FindProc can
 * add a native function to the procedure table, and UseType hands out output numbers. The order of
 * the checks inside such a lambda is therefore part of the test.
 */
#include <gtest/gtest.h>

#include "compiler_test_support.h"

namespace brn {
namespace {

using testing::CompileText;

// Inspects the tables at the end of compiling source.
void Inspect(const std::string& source, const std::function<void(TPSPascalCompiler&)>& check) {
  // Without this flag a callback that was never called would let the test pass with none of its
  // checks made.
  bool ran = false;
  const auto r = CompileText(source, true, [&](TPSPascalCompiler& x) {
    ran = true;
    check(x);
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0]);
}

TEST(BuiltIns, TypesAreNumberedInTheFixedOrder) {
  Inspect("", [](TPSPascalCompiler& x) {
    EXPECT_EQ(x.FindType("___Pointer")->outputNumber, 0);
    EXPECT_EQ(x.FindType("!NotificationVariant")->outputNumber, 1);
    EXPECT_EQ(x.FindType("Variant")->outputNumber, 2);
    EXPECT_EQ(x.FindType("PChar")->outputNumber, 3);
    EXPECT_EQ(x.FindType("Byte")->outputNumber, 27);  // the oldest, numbered last
    // An output number of -1 means the type has not been numbered; a later call to UseType can
    // change that.
    EXPECT_EQ(x.FindType("TVariantArray")->outputNumber, -1);
    // The pointers themselves are compared, so both names must lead to one type object and not to
    // two equal ones.
    EXPECT_EQ(x.FindType("Integer"), x.FindType("LongInt"));
    EXPECT_EQ(x.FindType("Cardinal"), x.FindType("LongWord"));
    EXPECT_TRUE(x.FindType("Boolean")->exportName);
    EXPECT_TRUE(x.IsBoolean(x.FindType("Boolean")));
    EXPECT_TRUE(x.IsBoolean(x.FindType("WordBool")));
    EXPECT_EQ(x.FindBaseType(btS32), x.FindType("LongInt"));
    EXPECT_EQ(x.FindBaseType(btChar), x.FindType("Char"));
    EXPECT_EQ(x.FindType("TVarType"), x.FindType("Word"));
    EXPECT_EQ(x.FindConstant("varByRef")->value->i, 16384);
    EXPECT_EQ(x.FindConstant("varByRef")->value->type, x.FindType("Word"));
    EXPECT_EQ(x.FindConstant("erCustomError")->value->i, 24);
    // The highest value is 2147483647, the largest signed 32-bit number, not 1.
    EXPECT_EQ(static_cast<TPSEnumType*>(x.FindType("LongBool"))->highValue, 2147483647u);
  });
}

TEST(BuiltIns, NativeFunctionsReachTheProcedureTableOnlyWhenUsed) {
  Inspect("", [](TPSPascalCompiler& x) {
    // This count has to come before the first lookup, because FindProc itself makes the table grow
    // from 1 to 2.
    EXPECT_EQ(x.ProcCount(), 1u);  // the main block
    const std::int32_t n = x.FindProc("inttostr");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x.ProcCount(), 2u);
    EXPECT_EQ(x.FindProc("IntToStr"), 1);  // found in the table the second time
    EXPECT_EQ(x.FindProc("Assigned"), -1);  // hidden: only its registered name exists
    EXPECT_GE(x.FindProc("!ASSIGNED"), 0);
    const auto* length = static_cast<TPSExternalProcedure*>(x.ProcAt(static_cast<std::size_t>(x.FindProc("Length"))));
    ASSERT_EQ(length->regProc->decl.params.size(), 1u);
    EXPECT_EQ(length->regProc->decl.params[0].type, nullptr);  // takes the argument's type
    const auto* setLength =
        static_cast<TPSExternalProcedure*>(x.ProcAt(static_cast<std::size_t>(x.FindProc("SetLength"))));
    // The length 3 is given because the text holds zero bytes; built from the plain literal, the
    // string would end at the first one and be empty.
    EXPECT_EQ(setLength->regProc->nativeDecl, std::string("\0\1\0", 3));
  });
}

TEST(TypeModel, AssignmentCompatibility) {
  Inspect("type E1 = (a1, b1); E2 = (a2); R1 = record x: Byte; end; R2 = record x: Byte; end;"
          "S1 = set of E1; S2 = set of Char; A1 = array of Byte; A2 = array [0..2] of Byte;"
          "A3 = array of String; P1 = procedure;",
          [](TPSPascalCompiler& x) {
            auto T = [&](const char* n) { return x.FindType(n); };
            struct Case {
              const char* dest;
              const char* src;
              bool loose;
              bool compatible;
            };
            // Records go by declaration: R1 and R2 have the same field, yet do not mix. Arrays go
            // by element, so A1 takes the static array A2 but not the strings of A3. Enumerations
            // and sets accept their own kind even when the members differ. Only the loose flag
            // lets an Integer into E1.
            const Case cases[] = {
                {"Integer", "Byte", false, true},   {"Double", "Integer", false, true},
                {"Integer", "Double", false, false}, {"String", "Char", false, true},
                {"Char", "String", false, false},    {"WideString", "Char", false, true},
                {"Char", "WideChar", false, true},   {"E1", "E2", false, true},
                {"E1", "Integer", false, false},     {"E1", "Integer", true, true},
                {"R1", "R1", false, true},           {"R1", "R2", false, false},
                {"S1", "S2", false, true},           {"A1", "A2", false, true},
                {"A1", "A3", false, false},          {"Variant", "R1", false, true},
                {"___Pointer", "R1", false, true},   {"P1", "P1", false, true},
                {"Boolean", "Integer", false, false},
            };
            for (const auto& c : cases)
              EXPECT_EQ(x.IsCompatibleType(T(c.dest), T(c.src), c.loose), c.compatible) << c.dest << " := " << c.src;
          });
}

TEST(TypeModel, SetSizesAndUseOrder) {
  Inspect("type E = (v0, v1, v2, v3, v4, v5, v6, v7, v8, v9); SE = set of E; SC = set of Char;"
          "R = record x: SE; y: array of SC; end;",
          [](TPSPascalCompiler& x) {
            auto* se = static_cast<TPSSetType*>(x.FindType("SE"));
            auto* sc = static_cast<TPSSetType*>(x.FindType("SC"));
            // One bit is kept per possible member, rounded up to whole bytes: 10 values need 2
            // bytes, and the 256 values of Char need 32.
            EXPECT_EQ(se->ByteSize(), 2u);
            EXPECT_EQ(sc->ByteSize(), 32u);
            TPSType* r = x.FindType("R");
            EXPECT_EQ(r->outputNumber, -1);
            // Numbering R also numbers what it is built from, including SC, which it reaches only
            // through the array y.
            x.UseType(r);
            // Every component is numbered before the type made of it.
            EXPECT_LT(x.FindType("E")->outputNumber, se->outputNumber);
            EXPECT_LT(se->outputNumber, r->outputNumber);
            EXPECT_LT(sc->outputNumber, r->outputNumber);
          });
}

TEST(TypeModel, NameInUse) {
  Inspect("type T = Byte; var V: Byte; const C = 1; procedure P; begin end;", [](TPSPascalCompiler& x) {
    using N = TPSPascalCompiler;
    // With an empty kind mask nothing declared is searched, so the name result counts as taken by
    // itself.
    EXPECT_TRUE(x.IsDuplicate("result", 0));
    EXPECT_TRUE(x.IsDuplicate("t", N::ncType));
    // The type T exists, but the mask leaves types out, so the name is free among the other kinds.
    // The lower-case spelling shows that case is ignored.
    EXPECT_FALSE(x.IsDuplicate("t", N::ncVar | N::ncConst | N::ncProc));
    EXPECT_TRUE(x.IsDuplicate("V", N::ncVar));
    EXPECT_TRUE(x.IsDuplicate("C", N::ncConst));
    EXPECT_TRUE(x.IsDuplicate("P", N::ncProc));
    EXPECT_FALSE(x.IsDuplicate("Q", N::ncAll));
  });
}

}  // namespace
}  // namespace brn
