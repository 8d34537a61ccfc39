// The native call bridge over compiled scripts: parameters and results of every kind by value and by
// reference, open arrays and "array of const", script procedures called from native code (events)
// with their errors, and CALLVAR through a native method pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compiler/uPSCompiler.h"
#include "engine/runtime/native_call.h"

namespace brn {
namespace {

// Runs script source through the compiler and the executor and checks what native handlers and
// script code hand to each other. A test typically registers handlers under upper-case names,
// loads a source together with the matching native declarations, runs the main block and reads the
// script's globals back as text. Event tests go the other way: they wrap a loaded script procedure
// in a method and call it with references to native variables. The one executor of the fixture
// holds the program, its globals and its error state, and clearing it also disconnects methods
// made from it.
class NativeBridge : public ::testing::Test {
 protected:
  // Compiles `source` with the native declarations and loads it.
  void Load(const std::vector<std::string>& decls, const std::string& source) {
    TPSPascalCompiler c;
    // The callback refers to decls without copying it, which holds because the compiler is local
    // and ends with this call.
    c.OnUses = [&](TPSPascalCompiler& x, const std::string&) {
      for (const auto& d : decls) x.AddDelphiFunction(d);
      return true;
    };
    // A failed assertion leaves only this helper; the calling test still goes on to its next
    // statement.
    ASSERT_TRUE(c.Compile(source)) << source;
    std::string code;
    ASSERT_TRUE(c.GetOutput(code));
    ASSERT_TRUE(exec.LoadCompiled(code)) << exec.ErrorText();
  }
  std::string Global(std::uint32_t n) {
    // Globals are numbered from 0 in the order the script declares them. The number must exist,
    // since the pointer is used without a check.
    TPSVariable* v = exec.GlobalVar(n);
    return ValueAsVariant(v->Data(), v->FType).ToString().str();
  }
  // The cast gives null for procedure records of other kinds, which are passed over. Names are
  // compared exactly, so callers write them in upper case. An unknown name gives 0, from which the
  // event test shows that no assigned method can be made.
  std::uint32_t ProcNamed(std::string_view name) {
    for (std::uint32_t i = 0; i < exec.ProcCount(); ++i)
      if (auto* p = dynamic_cast<TPSInternalProcRec*>(exec.Proc(i)); p && p->ExportName == name) return i;
    return 0;
  }
  TPSExec exec;
};

// Echo(A: T; var B: T): T writes B := A and returns A, for every kind a native can take.
TEST_F(NativeBridge, EveryKindByValueByReferenceAndAsResult) {
  struct Case {
    const char* type;
    const char* value;
    const char* text;  // the value as a variant's text
  };
  const Case cases[] = {
      {"Byte", "200", "200"},           {"ShortInt", "-100", "-100"},       {"Word", "60000", "60000"},
      {"SmallInt", "-30000", "-30000"}, {"Cardinal", "4000000000", "4000000000"},
      {"Integer", "-2000000000", "-2000000000"}, {"Int64", "-9000000000000", "-9000000000000"},
      {"Single", "1.5", "1.5"},         {"Double", "-2.25", "-2.25"},       {"Extended", "1e300", "1e+300"},
      {"Currency", "12.3456", "12.3456"}, {"Char", "'q'", "q"},            {"WideChar", "'w'", "w"},
      {"String", "'text'", "text"},     {"WideString", "'wide'", "wide"},   {"UnicodeString", "'uni'", "uni"},
      {"Variant", "'var'", "var"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // All cases share one executor, so the program of the previous type is dropped and the handler
    // registered again before the next one is loaded.
    exec.Clear();
    ASSERT_TRUE(RegisterNativeCall(exec, "ECHO", [](NativeCall& call) {
      EXPECT_EQ(call.ParamCount(), 2u);
      // Reading and writing as Variant lets one handler body serve every type; the conversion from
      // and to the declared type is left to the bridge.
      const Variant a = call.Param<Variant>(0);
      call.SetParam(1, a);
      call.Result(a);
      return true;
    }));
    const std::string t = c.type;
    Load({"function Echo(A: " + t + "; var B: " + t + "): " + t + ";"},
         "var x, y, r: " + t + "; begin x := " + c.value + "; r := Echo(x, y); end.");
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    // Global 1 is y, written through the var parameter, and global 2 is r, which took the function
    // result.
    EXPECT_EQ(Global(1), c.text);
    EXPECT_EQ(Global(2), c.text);
  }
}

TEST_F(NativeBridge, TypedReadersAndWritersConvertOrRefuse) {
  RegisterNativeCall(exec, "SCALE", [](NativeCall& call) {
    // The C++ types differ from the declared ones on purpose: 21 * 2 goes from a 32-bit integer
    // into an Int64 as 42, and 21 / 4 from an extended into a Double as 5.25.
    call.SetParam(1, call.Param<std::int32_t>(0) * 2);
    call.Result(call.Param<tbtExtended>(0) / 4);
    return true;
  });
  RegisterNativeCall(exec, "BADWRITE", [](NativeCall& call) {
    // The handler returns true all the same; it is the refused conversion to Integer that raises
    // the exception the script catches.
    call.Result(ScriptString("not a number"));
    return true;
  });
  Load({"function Scale(A: Integer; var B: Int64): Double;", "function BadWrite: Integer;"},
       "var b: Int64; d: Double; s: String; n: Integer;\n"
       "begin d := Scale(21, b);\n"
       "  try n := BadWrite; except s := ExceptionToString(ExceptionType, ExceptionParam); end; end.");
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(Global(0), "42");
  EXPECT_EQ(Global(1), "5.25");
  EXPECT_EQ(Global(2), "Exception: Type Mismatch");
}

TEST_F(NativeBridge, RefusesConventionsOutsideTheTable) {
  EXPECT_TRUE(RegisterNativeCall(exec, "A", [](NativeCall&) { return true; }, 4));
  EXPECT_TRUE(RegisterNativeCall(exec, "B", [](NativeCall&) { return true; }, 0x40));
  // An unsupported calling convention is reported by the return value, not by an exception.
  EXPECT_FALSE(RegisterNativeCall(exec, "C", [](NativeCall&) { return true; }, 5));
}

TEST_F(NativeBridge, OpenArraysReachTheScriptElements) {
  RegisterNativeCall(exec, "SUM", [](NativeCall& call) {
    const NativeOpenArray& a = call.OpenArray(0);
    std::int32_t sum = 0;
    for (std::int32_t i = 0; i <= a.High(); ++i) sum += As<std::int32_t>(a.At(i));
    call.Result(sum);
    return true;
  });
  RegisterNativeCall(exec, "BUMP", [](NativeCall& call) {
    NativeOpenArray& a = call.OpenArray(0);
    // As yields a reference into the script's array, so the addition changes the element itself:
    // a[0] goes from 1 to 101. The script took its sum of 6 before this call.
    for (std::int32_t i = 0; i < a.Count; ++i) As<std::int32_t>(a.At(i)) += 100;
    return true;
  });
  RegisterNativeCall(exec, "JOIN", [](NativeCall& call) {
    ScriptString text;
    // The lambda returns its vector by value, and the range-for keeps that temporary alive until
    // the loop ends.
    for (const ScriptString& s : [&] {
           std::vector<ScriptString> v;
           const NativeOpenArray& a = call.OpenArray(0);
           for (std::int32_t i = 0; i < a.Count; ++i) v.push_back(As<ScriptString>(a.At(i)));
           return v;
         }())
      text += s;
    call.Result(text);
    return true;
  });
  Load({"function Sum(const A: array of Integer): Integer;", "procedure Bump(var A: array of Integer);",
        "function Join(A: array of String): String;"},
       "var a: array of Integer; n, first: Integer; s: String;\n"
       "begin SetLength(a, 3); a[0] := 1; a[1] := 2; a[2] := 3;\n"
       "  n := Sum(a); Bump(a); first := a[0]; s := Join(['x', 'y', 'z']); end.");
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(Global(1), "6");
  EXPECT_EQ(Global(2), "101");
  EXPECT_EQ(Global(3), "xyz");
}

TEST_F(NativeBridge, ArrayOfConstEntriesCarryTheirCodes) {
  RegisterNativeCall(exec, "CODES", [](NativeCall& call) {
    std::string codes;
    for (const TVarRec& e : call.OpenArray(0).Const) {
      codes += std::to_string(e.VType);
      if (e.VType == TVarRec::vtInteger) codes += "=" + std::to_string(e.VInteger);
      if (e.VType == TVarRec::vtAnsiString) codes += "=" + e.VString->str();
      // The extended and the string are reached through pointers in the entry, while the integer
      // lies in the entry itself.
      if (e.VType == TVarRec::vtExtended) codes += "=" + std::to_string(static_cast<double>(*e.VExtended));
      codes += " ";
    }
    call.Result(ScriptString(codes));
    return true;
  });
  Load({"function Codes(const A: array of const): String;"},
       "var s, t: String; i: Integer; c: Char; e: Extended; w: WideString; big: Int64; v: Variant;\n"
       "begin i := 41; t := 'text'; c := 'c'; e := 1.5;\n"
       "  s := Codes([i, t, c, e, w, big, v]); end.");
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  // One code per argument in order: Integer 0, String 11, Char 2, Extended 3, WideString 15, Int64
  // 16, Variant 13. std::to_string gives the six decimals, and the loop leaves the space at the
  // end.
  EXPECT_EQ(Global(0), "0=41 11=text 2 3=1.500000 15 16 13 ");
}

TEST_F(NativeBridge, EventsRunScriptProceduresWithParametersAndResults) {
  Load({}, "var Count: Integer;\n"
           "function Handler(A: Integer; var B: String): Int64;\n"
           "begin Count := Count + 1; B := B + IntToStr(A); Result := Int64(A) * 1000000000000; end;\n"
           "procedure Failing(Code: Integer);\n"
           "begin RaiseException(erCustomError, 'event failed ' + IntToStr(Code)); end;\n"
           "begin end.");
  ScriptMethod handler = MakeScriptMethod(exec, ProcNamed("HANDLER"));
  ASSERT_TRUE(handler.Assigned());
  std::int32_t a = 7;
  ScriptString b = "n=";
  std::int64_t result = 0;
  // The references point at the local variables, so the var parameter B changes b in place from
  // "n=" to "n=7". The result is written through out in the same way; 7 * 10^12 needs more than 32
  // bits.
  const TPSValueRef args[] = {NativeArg(a), NativeArg(b)};
  const TPSValueRef out = NativeArg(result);
  ASSERT_TRUE(handler.Call(args, &out));
  EXPECT_EQ(b.str(), "n=7");
  EXPECT_EQ(result, 7000000000000);
  EXPECT_EQ(Global(0), "1");

  ScriptMethod failing = MakeScriptMethod(exec, ProcNamed("FAILING"));
  std::int32_t code = 3;
  const TPSValueRef failArgs[] = {NativeArg(code)};
  try {
    // A script error inside an event reaches the native caller as a C++ exception, so returning
    // normally counts as a failure.
    failing.Call(failArgs);
    ADD_FAILURE() << "no exception";
  } catch (const EPSException& e) {
    EXPECT_STREQ(e.what(), "event failed 3");
    EXPECT_EQ(e.ProcNo(), ProcNamed("FAILING"));
  }
  // Once the exception has left the call, the executor holds no error and no leftover stack items.
  EXPECT_EQ(exec.ErrorCode(), ErNoError);
  EXPECT_EQ(exec.Stack().Count(), 0u);

  EXPECT_FALSE(MakeScriptMethod(exec, 0).Assigned());
  EXPECT_FALSE(MakeScriptMethod(exec, 0xFFFFFFFFu).Assigned());
  exec.Clear();
  EXPECT_FALSE(handler.Assigned());  // the executor's thunks are gone
  // Calling a method that has lost its executor's code returns false and does not throw.
  EXPECT_FALSE(handler.Call(args, &out));
}

TEST_F(NativeBridge, AnEventErrorInsideANativeCallIsCatchableByTheScript) {
  // The procedure number is known only after loading, but the handler is registered before it.
  // Capturing the variable by reference lets the handler see the value set just before the run.
  std::uint32_t failing = 0;
  RegisterNativeCall(exec, "FIRE", [&](NativeCall& call) {
    std::int32_t code = call.Param<std::int32_t>(0);
    const TPSValueRef args[] = {NativeArg(code)};
    MakeScriptMethod(call.Exec(), failing).Call(args);
    return true;
  });
  Load({"procedure Fire(Code: Integer);"},
       "var Got: String;\n"
       "procedure Failing(Code: Integer);\n"
       "begin RaiseException(erCustomError, 'failed ' + IntToStr(Code)); end;\n"
       "begin try Fire(5); except Got := ExceptionParam; end; Fire(6); end.");
  failing = ProcNamed("FAILING");
  // Fire(5) is caught inside the script and leaves its message in Got; Fire(6) stands outside the
  // try block and ends the run.
  EXPECT_FALSE(exec.RunMain());
  EXPECT_EQ(Global(0), "failed 5");
  EXPECT_EQ(exec.ErrorCode(), erCustomError);
  EXPECT_EQ(exec.ErrorText(), "failed 6");
  // The error is attributed to the script procedure that raised it, not to the native Fire between
  // it and the main block.
  EXPECT_EQ(exec.ErrorProcNo(), failing);
}

TEST_F(NativeBridge, CallVarThroughANativeMethodPointer) {
  NativeMethodCode code{[](NativeCall& call) {
    call.SetParam(1, call.Param<std::int32_t>(0) + static_cast<std::int32_t>(call.Self));
    return true;
  }};
  Load({}, "type TAdd = procedure(A: Integer; var B: Integer);\n"
           "var P: TAdd; n: Integer;\n"
           "begin P(5, n); end.");
  // The script never assigns P, so the pointer is filled in between loading and running. The code
  // object is only pointed to and has to live until the run is over.
  auto& p = As<ProcPtrValue>(exec.GlobalVar(0)->Data());
  p.ProcNo = 0;
  p.Code = &code;
  // Self carries the plain number 1000 and is never dereferenced; the handler adds it to 5, giving
  // 1005.
  p.Self = reinterpret_cast<void*>(std::uintptr_t{1000});
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(Global(1), "1005");
}

}  // namespace
}  // namespace brn

namespace brn {
namespace {

// Scripts cannot make variant arrays; the host hands one in. v[i] reads and writes its elements.
TEST_F(NativeBridge, VariantArrayElementsThroughVarArrayGetAndSet) {
  Load({}, "var v, x: Variant; s: String;\n"
           "begin x := v[1]; v[0] := 'new';\n"
           "  try x := v[2]; except s := ExceptionToString(ExceptionType, ExceptionParam); end; end.");
  Variant& v = As<Variant>(exec.GlobalVar(0)->Data());
  // Loading does not run the main block, so the array is in place before the script first indexes
  // v.
  v = Variant::FromArray({Variant::FromInt(10), Variant::FromString("second")});
  const Variant shared = v;  // a copy made before the write keeps its element
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  // v[2] lies one past the two elements and raises before x is assigned, so x keeps the text read
  // from v[1].
  EXPECT_EQ(Global(1), "second");
  EXPECT_EQ(v.ArrayAt(0).ToString().str(), "new");
  EXPECT_EQ(shared.ArrayAt(0).ToString().str(), "10");
  EXPECT_EQ(Global(2), "Out Of Range");
}

}  // namespace
}  // namespace brn
