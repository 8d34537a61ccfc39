/*
 * Checks how a host adds types, constants, variables and routines to the compiler, and how they
 * are looked up afterwards. Registering carries most of the tests: it compiles an empty text and
 * runs the given function in the OnUses callback, where registration is allowed. An exception
 * raised there comes back as a string, so success and failure are both compared as text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "compiler_test_support.h"

namespace brn {
namespace {

// Runs register inside a compilation, where registration is allowed, then returns what it
// raised (empty when nothing).
std::string Registering(const std::function<void(TPSPascalCompiler&)>& reg) {
  TPSPascalCompiler c;
  c.AllowNoEnd = true;
  std::string raised;
  c.OnUses = [&](TPSPascalCompiler& x, const std::string&) {
    try {
      reg(x);
    } catch (const EPSCompilerException& e) {
      raised = e.what();
    }
    return true;
  };
  c.Compile("");
  return raised;
}

TEST(Registration, OnlyDuringACompilation) {
  TPSPascalCompiler c;
  try {
    c.AddDelphiFunction("function F: Integer;");
    // Reached only when the call above did not raise. The catch below handles compiler exceptions
    // alone, so it does not hide this failure.
    FAIL() << "must raise";
  } catch (const EPSCompilerException& e) {
    EXPECT_STREQ(e.what(), "This function can only be called from within the OnUses event");
  }
  EXPECT_EQ(c.FindType("Integer"), nullptr);
}

TEST(Registration, DeclarationTexts) {
  struct Case {
    const char* decl;
    bool extended;
    std::string raised;  // empty: accepted
  };
  // The error is a fixed beginning plus the declaration as given, hence the doubled word in
  // "function function F;". Open arrays need the extended call, and even there an element type
  // such as Boolean is refused.
  const Case cases[] = {
      {"function F(const A: String; var B, C: Integer; out D: Byte): Boolean;", false, ""},
      {"procedure P;", false, ""},
      {"procedure P();", false, ""},
      {"function F: UnknownType;", false, "Unable to register function function F: UnknownType;"},
      {"function F(A: Foo);", false, "Unable to register function function F(A: Foo);"},
      {"function F(A Integer);", false, "Unable to register function function F(A Integer);"},
      {"function F;", false, "Unable to register function function F;"},
      {"begin", false, "Unable to register function begin"},
      {"procedure P(A: array of Word);", false, "Unable to register function procedure P(A: array of Word);"},
      {"procedure P(A: array of Word);", true, ""},
      {"procedure P(A: array of const);", true, ""},
      {"procedure P(A: array of Boolean);", true, "Unable to register function procedure P(A: array of Boolean);"},
      {"constructor Create;", true, "Unable to register function constructor Create;"},
      {"procedure P(A: 'x);", false, "Unable to register function procedure P(A: 'x);"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Registering([&](TPSPascalCompiler& x) {
                c.extended ? x.AddDelphiFunction(c.decl) : x.AddFunction(c.decl);
              }),
              c.raised)
        << c.decl;
}

TEST(Registration, ParametersModesAndNativeDeclaration) {
  TPSRegProc* proc = nullptr;
  TPSType* openArray = nullptr;
  Registering([&](TPSPascalCompiler& x) {
    proc = x.AddDelphiFunction("function F(const A: String; var B: Integer; out C: Byte; D: array of Word): Boolean;");
    openArray = proc->decl.params[3].type;
    EXPECT_EQ(openArray->Name(), "!OPENARRAYOFU16");
    EXPECT_EQ(static_cast<TPSArrayType*>(openArray)->elementType, x.FindType("Word"));
    EXPECT_EQ(proc->name.name, "F");
    // One leading byte, then one for each parameter: 0 for const A, 1 for var B, 1 for out C, 0
    // for D, passed by value. The length 5 is needed because the literal contains zero bytes.
    EXPECT_EQ(proc->nativeDecl, std::string("\1\0\1\1\0", 5));
    EXPECT_TRUE(proc->exportName);
    // The second use of the same open array finds the first.
    EXPECT_EQ(x.AddDelphiFunction("procedure G(E: array of Word);")->decl.params[0].type, openArray);
  });
  EXPECT_NE(proc, nullptr);
}

TEST(Registration, TypesConstantsAndVariables) {
  // Each call gets a compiler of its own, so names such as K and V can be used again without
  // clashing.
  EXPECT_EQ(Registering([](TPSPascalCompiler& x) { x.AddTypeCopyN("TAlias", "Nothing"); }), "Invalid Type");
  EXPECT_EQ(Registering([](TPSPascalCompiler& x) { x.AddTypeS("TBad", "array of"); }), "Unable to register type TBad");
  EXPECT_EQ(Registering([](TPSPascalCompiler& x) { x.AddConstantN("K", "Nothing"); }), "Unable to register constant K");
  EXPECT_EQ(Registering([](TPSPascalCompiler& x) { x.AddVariableN("V", "Nothing"); }), "Invalid type for variable V");
  EXPECT_EQ(Registering([](TPSPascalCompiler& x) {
              x.AddVariableN("V", "Integer");
              x.AddVariableN("v", "Byte");
            }),
            "Duplicate identifier 'v'");
  EXPECT_EQ(Registering([](TPSPascalCompiler& x) { x.AddConstantN("K", "Boolean")->SetString("x"); }),
            "Constant Value Type Mismatch");
  EXPECT_EQ(Registering([](TPSPascalCompiler&) {
              // Made on its own and not by AddConstantN, the constant has no value for SetInt to
              // fill.
              TPSConstant k;
              k.SetInt(1);
            }),
            "Constant Value is not assigned");

  Registering([](TPSPascalCompiler& x) {
    TPSType* t = x.AddTypeS("TPoint", "record X, Y: Integer; end");
    EXPECT_TRUE(t->exportName);
    EXPECT_EQ(x.FindType("tpoint"), t);
    TPSType* alias = x.AddTypeCopyN("TMyInt", "Integer");
    EXPECT_EQ(x.FindType("TMyInt"), x.FindType("LongInt"));  // aliases resolve at lookup
    EXPECT_NE(alias, nullptr);
    TPSConstant* k = x.AddConstantN("K", "Byte");
    k->SetInt(300);
    // Byte keeps the low eight bits: 300 - 256 = 44.
    EXPECT_EQ(k->value->i, 44);
    TPSConstant* cur = x.AddConstantN("Cur", "Currency");
    cur->SetInt(3);
    // Currency is held as a whole number of ten-thousandths, so 3 becomes 3 * 10000.
    EXPECT_EQ(cur->value->i, 30000);
    TPSConstant* w = x.AddConstantN("W", "WideString");
    w->SetString("\xc3\xa9");
    // The two UTF-8 bytes C3 A9 are decoded to the one UTF-16 unit 00E9.
    EXPECT_EQ(w->value->ws, std::u16string(1, 0xE9));
    TPSVar* v = x.AddVariableN("Self", "Integer");
    EXPECT_TRUE(v->used);
    EXPECT_EQ(v->exportName, "SELF");
  });
}

TEST(Registration, LookupsFoldAsciiLettersOnly) {
  const std::string raised = Registering([](TPSPascalCompiler& x) {
    TPSType* point = x.AddTypeS("TPoint_2", "record X, Y: Integer; end");
    TPSConstant* ab = x.AddConstantN("AB", "Integer");
    // "@" and byte C2 give the same name hash as "AB": only the comparison tells them apart.
    TPSConstant* twin = x.AddConstantN("@\xc2", "Integer");
    // Bytes E4 and C4 differ in the same bit, 0x20, that separates x from X. Folding by that bit
    // alone would make the lookup with C4 below find this constant.
    TPSConstant* lower = x.AddConstantN("\xe4x", "Integer");
    TPSVar* var = x.AddVariableN("Counter", "Integer");
    x.AddDelphiFunction("function Twice(I: Integer): Integer;");
    // Routines and variables are looked up by index, not by pointer. The index is checked first,
    // because a negative one cast to size_t for VarAt would become a huge number.
    const std::int32_t twice = x.FindProc("TWICE");
    ASSERT_GE(twice, 0);
    const std::int32_t counter = x.FindGlobalVar("COUNTER");
    ASSERT_GE(counter, 0);
    EXPECT_EQ(x.VarAt(static_cast<std::size_t>(counter)), var);
    for (const char* spelling : {"TPoint_2", "tpoint_2", "TPOINT_2", "tPoInT_2"})
      EXPECT_EQ(x.FindType(spelling), point) << spelling;
    for (const char* spelling : {"ab", "Ab", "aB"}) EXPECT_EQ(x.FindConstant(spelling), ab) << spelling;
    for (const char* spelling : {"counter", "Counter", "cOUNTER"})
      EXPECT_EQ(x.FindGlobalVar(spelling), counter) << spelling;
    for (const char* spelling : {"twice", "Twice", "tWICE"}) EXPECT_EQ(x.FindProc(spelling), twice) << spelling;
    EXPECT_EQ(x.FindConstant("@\xc2"), twin);
    EXPECT_EQ(x.FindConstant("\xe4X"), lower);
    EXPECT_EQ(x.FindConstant("\xc4X"), nullptr) << "bytes above 127 keep their case";
    for (const char* other : {"TPoint_", "TPoint_3", "TPoint-2", "TPoint_2 "})
      EXPECT_EQ(x.FindType(other), nullptr) << other;
    // "result" counts as taken although nothing here registered it. The flags narrow the question
    // to kinds of names, so counter clashes as a variable but not as a type or constant.
    EXPECT_TRUE(x.IsDuplicate("result", TPSPascalCompiler::ncAll));
    EXPECT_TRUE(x.IsDuplicate("counter", TPSPascalCompiler::ncVar));
    EXPECT_FALSE(x.IsDuplicate("counter", TPSPascalCompiler::ncType | TPSPascalCompiler::ncConst));
  });
  // An exception would have ended the callback early and left the later checks undone; this makes
  // that a failure.
  EXPECT_EQ(raised, "");
}

TEST(Registration, CatalogueDeclarationsParse) {
  std::ifstream in(BRN_TEST_DATA "/catalogue_declarations.txt");
  std::vector<std::string> decls;
  for (std::string line; std::getline(in, line);) decls.push_back(line);
  // Also catches a data file that could not be opened, which would leave the loop below with
  // nothing to do.
  ASSERT_EQ(decls.size(), 74u);
  std::vector<std::string> failures;
  Registering([&](TPSPascalCompiler& x) {
    // Types have to exist before a declaration names them, since an unknown type makes the
    // registration fail.
    x.AddTypeCopyN("TDateTime", "Double");
    x.AddType("TColor", btS32);
    x.AddType("TStringList", btClass);
    x.AddType("TStrings", btClass);
    for (const auto& d : decls) {
      // Caught for each declaration so that one failure does not stop the rest; the catch in
      // Registering would end the whole loop.
      try {
        x.AddDelphiFunction(d);
      } catch (const EPSCompilerException& e) {
        failures.push_back(e.what());
      }
    }
  });
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace brn
