// Checked frames over hand-made code: which procedures the loader proves to have one frame shape
// per instruction, the forms it then chooses, and that code it cannot prove runs as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "engine/runtime/exec_code.h"
#include "engine/runtime/native_call.h"
#include "engine/runtime/uPSRuntime.h"
#include "tests/engine/runtime/bytecode_builder.h"

namespace brn {
namespace {

using namespace brn::testing;

enum : std::uint32_t { tS32, tU8, tDouble, tString, tExtended, tS64 };

class CheckedFrames : public ::testing::Test {
 protected:
  CheckedFrames() {
    for (BaseType b : {btS32, btU8, btDouble, btString, btExtended, btS64}) tables.types.push_back(Ty(b));
    tables.vars = {Var(tS32), Var(tS32), Var(tU8)};
    tables.mainProcNo = 0;
    // The tests below look at the forms right after the load; LateChecks at the checks on a call.
    exec.CheckAllFramesAtLoad = true;
  }

  bool Load(Asm& main, std::vector<ProcEntry> procs = {}) {
    tables.procs.clear();
    tables.procs.push_back(Internal(main.Code(), "!MAIN"));
    for (auto& p : procs) tables.procs.push_back(std::move(p));
    return exec.LoadCompiled(WriteContainer(tables));
  }

  const ProcCode& Code(std::uint32_t proc) const {
    return *static_cast<const TPSInternalProcRec*>(exec.Proc(proc))->Code;
  }

  // How many instructions of the procedure run a checked-frame form.
  int CheckedForms(std::uint32_t proc) const {
    int n = 0;
    for (const Instr& i : Code(proc).instrs) n += i.run >= XOp::VAssign32;
    return n;
  }

  std::int32_t IntGlobal(std::uint32_t n) { return exec.Globals().GetInt(n); }

  ContainerTables tables;
  TPSExec exec;
};

// Sums 1..10 with the counter and the sum in frame variables and a Boolean temporary per test.
TEST_F(CheckedFrames, ALoopOverFrameVariablesIsCheckedAndRunsItsForms) {
  Asm a;
  auto loop = a.NewLabel(), done = a.NewLabel();
  a.PushType(tS32).PushType(tS32).PushType(tDouble);  // Local(1) counter, Local(2) sum, Local(3) a float
  a.Assign(Local(1), ConstInt(tS32, 1));
  a.Bind(loop).PushType(tU8).Compare(cmpGreater, Local(4), Local(1), ConstInt(tS32, 10)).CondGoto(done, Local(4)).Pop();
  a.Calc(calcAdd, Local(2), Local(1)).Assign(Local(3), Local(2)).Inc(Local(1)).Goto(loop);
  a.Bind(done).Pop().Assign(Global(0), Local(2)).Pop().Pop().Pop().Ret();
  ASSERT_TRUE(Load(a));
  EXPECT_EQ(Code(0).frameItems, 4u);
  EXPECT_EQ(Code(0).frameBytes, 4u * 32u);
  EXPECT_GT(CheckedForms(0), 5);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 55);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// The steps that take several instructions at once do what the instructions do one by one: a
// temporary computed from itself, and a condition whose temporaries go before the jump.
TEST_F(CheckedFrames, FusedStepsMatchTheirInstructions) {
  Asm a;
  auto skip = a.NewLabel();
  a.PushType(tS32).Assign(Local(1), ConstInt(tS32, 21)).Calc(calcAdd, Local(1), Local(1));  // 42
  a.Assign(Global(0), Local(1)).Pop();
  // if (Global(0) xor 40) and 3 = 2 then Global(1) := 1 (it is: 42 xor 40 = 2)
  a.PushType(tU8).PushType(tS32).Assign(Local(2), Global(0)).Calc(calcXor, Local(2), ConstInt(tS32, 40));
  a.Calc(calcAnd, Local(2), ConstInt(tS32, 3)).Compare(cmpEqual, Local(1), Local(2), ConstInt(tS32, 2)).Pop();
  a.SetFlag(Local(1), true).Pop().FlagGoto(skip).Assign(Global(1), ConstInt(tS32, 1));
  a.Bind(skip).Ret();
  ASSERT_TRUE(Load(a));
  std::vector<XOp> runs;
  for (const Instr& i : Code(0).instrs) runs.push_back(i.run);
  // Every temporary here is kept off the stack's table.
  EXPECT_NE(std::find(runs.begin(), runs.end(), XOp::VLPushAddS32), runs.end());
  EXPECT_NE(std::find(runs.begin(), runs.end(), XOp::VLPushXorS32), runs.end());
  bool flagJump = false;
  for (const Instr& i : Code(0).instrs) flagJump |= i.fuse == XFuse::FlagJump;
  EXPECT_TRUE(flagJump);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 42);
  EXPECT_EQ(IntGlobal(1), 1);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// A condition's Boolean pushed right before the compare that writes it and jumps on it is one step
// with the compare, for each kind of S32 compare; observed or not, the same counts.
TEST_F(CheckedFrames, ABooleanPushAndTheCompareJumpingOnItAreOneStep) {
  Asm a;
  auto loop = a.NewLabel(), done = a.NewLabel();
  a.Assign(Global(0), ConstInt(tS32, 0));
  a.PushType(tS32).Assign(Local(1), ConstInt(tS32, 1));  // i, 1 to 11
  a.Bind(loop).PushType(tU8).Compare(cmpGreater, Local(2), Local(1), ConstInt(tS32, 11)).CondGoto(done, Local(2)).Pop();
  const std::pair<CompareOp, std::int32_t> tests[] = {
      {cmpLess, 1}, {cmpLessEqual, 100}, {cmpEqual, 10000}, {cmpGreater, 1000000}};
  for (const auto& [op, weight] : tests) {
    // if i <op> 6 then Global(0) := Global(0) + weight
    auto next = a.NewLabel();
    a.PushType(tU8).Compare(op, Local(2), Local(1), ConstInt(tS32, 6)).CondNotGoto(next, Local(2));
    a.Calc(calcAdd, Global(0), ConstInt(tS32, weight)).Bind(next).Pop();
  }
  a.Inc(Local(1)).Goto(loop);
  a.Bind(done).Pop().Pop().Ret();
  ASSERT_TRUE(Load(a));
  std::vector<XOp> runs;
  for (const Instr& i : Code(0).instrs) runs.push_back(i.run);
  for (XOp form : {XOp::VLPushCompareLessS32J, XOp::VLPushCompareLessEqualS32J, XOp::VLPushCompareEqualS32J,
                   XOp::VLPushCompareS32J}) {
    EXPECT_NE(std::find(runs.begin(), runs.end(), form), runs.end()) << static_cast<int>(form);
  }
  for (bool observed : {false, true}) {
    exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), 5 * 1 + 6 * 100 + 1 * 10000 + 5 * 1000000);
    EXPECT_EQ(exec.Stack().Count(), 0u);
  }
  exec.OnStep = nullptr;
}

// r := Length(t) is one step where LENGTH is the built-in, for a text in a frame variable and in
// constants; observed or not, the same sum. A host's own LENGTH is called as any native is.
TEST_F(CheckedFrames, TheLengthOfATextIsOneStep) {
  Asm a;
  a.Assign(Global(0), ConstInt(tS32, 0));
  a.PushType(tString).Assign(Local(1), ConstText(tString, "abcdef"));  // t
  for (const Opnd& text : {Local(1), ConstText(tString, "xy"), ConstText(tString, "")}) {
    // Global(0) := Global(0) + Length(text), through r (Local(2)) and the argument (Local(3))
    a.PushType(tS32).PushType(tString).Assign(Local(3), text).PushVar(Local(2)).Call(1).Pop().Pop();
    a.Calc(calcAdd, Global(0), Local(2)).Pop();
  }
  a.Pop().Ret();
  const ProcEntry length = External("LENGTH", std::string("\x01\x00", 2));
  auto steps = [&] {
    int n = 0;
    for (const Instr& i : Code(0).instrs) n += i.run == XOp::VPushLength;
    return n;
  };
  ASSERT_TRUE(Load(a, {length}));
  EXPECT_EQ(steps(), 3);
  for (bool observed : {false, true}) {
    exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), 8);
    EXPECT_EQ(exec.Stack().Count(), 0u);
  }
  exec.OnStep = nullptr;

  RegisterNativeCall(exec, "LENGTH", [](NativeCall& call) {
    call.Result(std::int32_t{100});
    return true;
  });
  ASSERT_TRUE(Load(a, {length}));
  EXPECT_EQ(steps(), 0);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 300);
}

// The calls of the text built-ins run in place, results in frame variables and in a global,
// arguments computed or copied; observed (the natives called) or not, the same results. A host's
// own COPY is called as any native is.
TEST_F(CheckedFrames, TextBuiltinsRunInPlaceOfTheirCalls) {
  Asm a;
  // Local(1) t := 'abcdef'; Local(2) := Copy(t, 2, 3): 'bcd'
  a.PushType(tString).Assign(Local(1), ConstText(tString, "abcdef")).PushType(tString);
  a.PushType(tS32).Assign(Local(3), ConstInt(tS32, 3)).PushType(tS32).Assign(Local(4), ConstInt(tS32, 2));
  a.PushType(tString).Assign(Local(5), Local(1)).PushVar(Local(2)).Call(1).Pop().Pop().Pop().Pop();
  // Global(0) := Pos('cd', Local(2)): 2
  a.PushType(tString).Assign(Local(3), Local(2)).PushType(tString).Assign(Local(4), ConstText(tString, "cd"));
  a.PushVar(Global(0)).Call(2).Pop().Pop().Pop();
  // Local(3) := IntToStr(-42 - 2^32)
  a.PushType(tString).PushType(tS64).Assign(Local(4), Const(tS64, Le32(0xFFFFFFD6u) + Le32(0xFFFFFFFEu)));
  a.PushVar(Local(3)).Call(3).Pop().Pop();
  // Global(1) := Length(Local(3) + 'x'): 12, the argument computed
  a.PushType(tS32).PushType(tString).Assign(Local(5), Local(3)).Calc(calcAdd, Local(5), ConstText(tString, "x"));
  a.PushVar(Local(4)).Call(4).Pop().Pop().Assign(Global(1), Local(4)).Pop();
  a.Pop().Pop().Pop().Ret();
  const std::vector<ProcEntry> natives = {External("COPY", std::string("\x01\x00\x00\x00", 4)),
                                          External("POS", std::string("\x01\x00\x00", 3)),
                                          External("INTTOSTR", std::string("\x01\x00", 2)),
                                          External("LENGTH", std::string("\x01\x00", 2))};
  auto inPlace = [&] {
    int n = 0;
    for (const Instr& i : Code(0).instrs) n += i.run == XOp::VCallIntrinsic;
    return n;
  };
  ASSERT_TRUE(Load(a, natives));
  EXPECT_EQ(inPlace(), 4);
  for (bool observed : {false, true}) {
    exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), 2);
    EXPECT_EQ(IntGlobal(1), 12);  // "-4294967338x"
    EXPECT_EQ(exec.Stack().Count(), 0u);
  }
  exec.OnStep = nullptr;

  RegisterNativeCall(exec, "COPY", [](NativeCall& call) {
    call.Result(ScriptString("xcdx"));
    return true;
  });
  ASSERT_TRUE(Load(a, natives));
  EXPECT_EQ(inPlace(), 3);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 2);
  EXPECT_EQ(IntGlobal(1), 12);
}

// A case statement's labels, compares of one variable with constants each going on to the next,
// are looked up in one step: a label given twice goes to its first arm, a value of no label to
// the else part; observed or not, the same sum.
TEST_F(CheckedFrames, CaseLabelsAreLookedUp) {
  Asm a;
  auto loop = a.NewLabel(), done = a.NewLabel();
  a.Assign(Global(0), ConstInt(tS32, 0));
  a.PushType(tS32).Assign(Local(1), ConstInt(tS32, -2));  // i, -2 to 8
  a.Bind(loop).PushType(tU8).Compare(cmpGreater, Local(2), Local(1), ConstInt(tS32, 8)).CondGoto(done, Local(2)).Pop();
  // case i of 3: +1; 0: +10; 1: +100; 3: +1000 (never); 2: +10000 else +100000
  const std::pair<std::int32_t, std::int32_t> labels[] = {{3, 1}, {0, 10}, {1, 100}, {3, 1000}, {2, 10000}};
  auto end = a.NewLabel();
  a.PushType(tU8);
  for (const auto& [value, weight] : labels) {
    auto next = a.NewLabel();
    a.Compare(cmpEqual, Local(2), ConstInt(tS32, value), Local(1)).CondNotGoto(next, Local(2));
    a.Calc(calcAdd, Global(0), ConstInt(tS32, weight)).Goto(end).Bind(next);
  }
  a.Calc(calcAdd, Global(0), ConstInt(tS32, 100000));
  a.Bind(end).Pop().Inc(Local(1)).Goto(loop);
  a.Bind(done).Pop().Ret();
  ASSERT_TRUE(Load(a));
  int tables = 0, pushes = 0;
  for (const Instr& i : Code(0).instrs) {
    tables += i.run == XOp::VCaseS32;
    pushes += i.run == XOp::VLPushCaseS32;
  }
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(pushes, 1);
  for (bool observed : {false, true}) {
    exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), 1 + 10 + 100 + 10000 + 7 * 100000);  // -2, -1 and 4 to 8: the else part
    EXPECT_EQ(exec.Stack().Count(), 0u);
  }
  exec.OnStep = nullptr;
}

// A temporary is kept off the stack's table only while nothing that needs the table runs: here
// the Boolean of a condition is, the integer below it is not, since a PUSHVAR takes its place.
TEST_F(CheckedFrames, TemporariesAreKeptOffTheTableOnlyWhereNothingNeedsIt) {
  Asm a;
  auto skip = a.NewLabel();
  a.Assign(Global(0), ConstInt(tS32, 0)).PushType(tS32).Assign(Local(1), ConstInt(tS32, 5));
  a.PushType(tU8).Compare(cmpLess, Local(2), Local(1), ConstInt(tS32, 10)).SetFlag(Local(2), false).Pop();
  a.FlagGoto(skip).Inc(Global(0));
  a.Bind(skip).PushVar(Local(1)).Pop().Calc(calcAdd, Global(0), Local(1)).Pop().Ret();
  ASSERT_TRUE(Load(a));
  const ProcCode& code = Code(0);
  ASSERT_FALSE(code.lazyTop.empty());
  int keptOff = 0, inTable = 0;
  for (std::size_t i = 0; i < code.instrs.size(); ++i) {
    const Instr& in = code.instrs[i];
    // Kept off: the frame's top item behind the push is one of them (whatever form it took).
    if (in.op == XOp::opPushType) (code.lazyTop[static_cast<std::size_t>(in.nextIdx)] >= 0 ? keptOff : inTable) += 1;
    if (in.op == XOp::opCompare) {
      EXPECT_GE(code.lazyTop[i], 0);
    }
    if (in.op == XOp::opPushVar) {
      EXPECT_LT(code.lazyTop[i], 0);
    }
  }
  EXPECT_EQ(keptOff, 1);
  EXPECT_EQ(inTable, 1);
  for (bool observed : {false, true}) {
    exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), 5);
    EXPECT_EQ(exec.Stack().Count(), 0u);
  }
  exec.OnStep = nullptr;
}

// A function whose checked-frame forms read its parameters where its declaration says callers put
// them reads them there only when the entry found them there: called with the items in place, with
// an argument of another type, with its result's "Pointer" to a Double, and from the host, whose
// arguments are "Pointer" items. Every way gives what the general forms give.
TEST_F(CheckedFrames, ParametersAreReadInPlaceOnlyWhereTheEntryFoundThem) {
  tables.vars.push_back(Var(tDouble));  // Global(3)
  // function Mix(A, B: Integer): Integer; begin Result := A * 10 + B end;
  Asm mix;
  mix.PushType(tS32).Assign(Local(1), Param(2)).Calc(calcMul, Local(1), ConstInt(tS32, 10));
  mix.Calc(calcAdd, Local(1), Param(3)).Assign(Param(1), Local(1)).Pop().Ret();
  ProcEntry proc = Internal(mix.Code(), "MIX");
  proc.exportDecl = "0 @0 @0";
  const std::string four(std::string("\0\0\0\0\0\0\x10\x40", 8));  // 4.0
  struct Case {
    const char* name;
    std::uint32_t typeOfA;
    Opnd valueOfA;
    std::uint32_t result = 0;  // the global the result goes to
  } cases[] = {{"in place", tS32, ConstInt(tS32, 4)}, {"A a Boolean", tU8, Const(tU8, "\4")},
               {"A a Double", tDouble, Const(tDouble, four)}, {"the result a Double", tS32, ConstInt(tS32, 4), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asm a;
    a.Assign(Global(0), ConstInt(tS32, 0));
    a.PushType(tS32).Assign(Local(1), ConstInt(tS32, 7));  // B
    a.PushType(c.typeOfA).Assign(Local(2), c.valueOfA);    // A
    a.PushVar(Global(c.result)).Call(1).Pop().Pop().Pop().Ret();
    std::pair<TKVException, double> outcome[2];
    for (bool observed : {true, false}) {
      exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
      ASSERT_TRUE(Load(a, {proc}));
      ASSERT_FALSE(Code(1).params.empty());
      EXPECT_NE(std::count_if(Code(1).instrs.begin(), Code(1).instrs.end(),
                              [](const Instr& i) { return GuardsParams(i.run); }),
                0);
      exec.RunMain();
      outcome[observed] = {exec.ErrorCode(), c.result == 3 ? static_cast<double>(exec.Globals().GetReal(3))
                                                            : IntGlobal(c.result)};
      exec.Stop();
    }
    EXPECT_EQ(outcome[0], outcome[1]);
    if (c.typeOfA == tS32) {
      EXPECT_EQ(outcome[0], std::make_pair(ErNoError, 47.0));
    }
  }
  exec.OnStep = nullptr;
  Asm idle;
  idle.Ret();
  ASSERT_TRUE(Load(idle, {proc}));
  ASSERT_TRUE(exec.RunMain());  // a load keeps the last run's error, which CallProc reports
  std::int32_t result = 0, a = 5, b = 9;
  // The host pushes its values in the order given: the last is Base[-1].
  ASSERT_TRUE(exec.CallProc({{&b, exec.Type(tS32)}, {&a, exec.Type(tS32)}, {&result, exec.Type(tS32)}}, 1))
      << exec.ErrorText();
  EXPECT_EQ(result, 59);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// A condition on parameters that only a jump reads (PUSHTYPE, COMPARE, SETFLAG, POP, FLAGGOTO) is
// one step that pushes no Boolean, where the entry found the parameters in place; elsewhere the
// general forms run. Both ways, and observed, give the same result and leave the stack as it was.
TEST_F(CheckedFrames, AConditionOnParametersJumpsWithoutItsBoolean) {
  // function Lower(A, B: Integer): Integer; begin if A < B then Result := A else Result := B end;
  Asm lower;
  auto other = lower.NewLabel(), done = lower.NewLabel();
  lower.PushType(tU8).Compare(cmpLess, Local(1), Param(2), Param(3)).SetFlag(Local(1), true).Pop();
  lower.FlagGoto(other).Assign(Param(1), Param(2)).Goto(done);
  lower.Bind(other).Assign(Param(1), Param(3)).Bind(done).Ret();
  ProcEntry proc = Internal(lower.Code(), "LOWER");
  proc.exportDecl = "0 @0 @0";
  auto real = [](double d) { return Const(tDouble, std::string(reinterpret_cast<const char*>(&d), 8)); };
  struct Case {
    const char* name;
    std::uint32_t typeOfA;
    Opnd valueOfA;
    std::int32_t lower = 0;  // for an A in place
  } cases[] = {{"A lower, in place", tS32, ConstInt(tS32, 4), 4},
               {"B lower, in place", tS32, ConstInt(tS32, 9), 7},
               {"A a Double 5", tDouble, real(5.0)},
               {"A a Double 9", tDouble, real(9.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::pair<TKVException, std::int32_t> outcome[2];
    for (bool observed : {true, false}) {
      Asm a;
      a.Assign(Global(0), ConstInt(tS32, 0));
      a.PushType(tS32).Assign(Local(1), ConstInt(tS32, 7));  // B
      a.PushType(c.typeOfA).Assign(Local(2), c.valueOfA);    // A
      a.PushVar(Global(0)).Call(1).Pop().Pop().Pop().Ret();
      exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
      ASSERT_TRUE(Load(a, {proc}));
      EXPECT_EQ(std::count_if(Code(1).instrs.begin(), Code(1).instrs.end(),
                              [](const Instr& i) { return i.run == XOp::GuardedVPushCompareS32F; }),
                1);
      exec.RunMain();
      outcome[observed] = {exec.ErrorCode(), IntGlobal(0)};
      exec.Stop();
    }
    EXPECT_EQ(outcome[0], outcome[1]);
    if (c.typeOfA == tS32) {
      EXPECT_EQ(outcome[0], std::make_pair(ErNoError, c.lower));
    }
  }
  exec.OnStep = nullptr;
}

// A var parameter passed as the compiler passes it (PUSHTYPE of a "Pointer", SETPOINTER of it to
// the variable) is one push in a checked frame: to a global and to a frame variable, observed or
// not, with the same result.
TEST_F(CheckedFrames, AVarParameterIsPassedByOnePush) {
  tables.types.push_back(Ty(btPointer));
  const auto tPointer = static_cast<std::uint32_t>(tables.types.size() - 1);
  // procedure Bump(var X: Integer; D: Integer); begin X := X + D end;
  Asm bump;
  bump.Calc(calcAdd, Param(1), Param(2)).Ret();
  ProcEntry proc = Internal(bump.Code(), "BUMP");
  proc.exportDecl = "-1 !0 @0";
  for (bool toGlobal : {true, false}) {
    SCOPED_TRACE(toGlobal ? "a global" : "a frame variable");
    for (bool observed : {true, false}) {
      Asm a;
      a.Assign(Global(0), ConstInt(tS32, 10));
      a.PushType(tS32).Assign(Local(1), ConstInt(tS32, 20));
      a.PushType(tS32).Assign(Local(2), ConstInt(tS32, 5));  // D
      a.PushType(tPointer).Op(opSetPointer).With(Local(3)).With(toGlobal ? Global(0) : Local(1));  // X
      a.Call(1).Pop().Pop().Assign(Global(1), Local(1)).Pop().Ret();
      exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
      ASSERT_TRUE(Load(a, {proc}));
      EXPECT_EQ(std::count_if(Code(0).instrs.begin(), Code(0).instrs.end(),
                              [](const Instr& i) { return i.op == XOp::opPushType && i.run == XOp::VPushVar; }),
                1);
      ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
      EXPECT_EQ(IntGlobal(0), toGlobal ? 15 : 10);
      EXPECT_EQ(IntGlobal(1), toGlobal ? 20 : 25);
      EXPECT_EQ(exec.Stack().Count(), 0u);
    }
  }
  exec.OnStep = nullptr;
}

// A function that calls no script procedure is checked on its second call, from the forms of
// translation (the first call quickened some of them): its results and errors are those of a
// function checked at load, also where that second call fails; and so are the host's calls.
TEST_F(CheckedFrames, LateChecks) {
  // function Mix(A, B: Integer): Integer; begin Result := A * 10 + B; Result := Result div B end;
  // (so that a B of 0 raises in the function)
  Asm mix;
  mix.PushType(tS32).Assign(Local(1), Param(2)).Calc(calcMul, Local(1), ConstInt(tS32, 10));
  mix.Calc(calcAdd, Local(1), Param(3)).Calc(calcDiv, Local(1), Param(3)).Assign(Param(1), Local(1)).Pop().Ret();
  ProcEntry proc = Internal(mix.Code(), "MIX");
  proc.exportDecl = "0 @0 @0";
  // Global(0) := Mix(4, 7) + Mix(5, Global(1)) + Mix(6, 7) * 1000
  Asm a;
  a.Assign(Global(0), ConstInt(tS32, 0));
  for (const Opnd& b : {ConstInt(tS32, 7), Global(1), ConstInt(tS32, 7)}) {
    a.PushType(tS32).Assign(Local(1), ConstInt(tS32, 0));  // the result
    a.PushType(tS32).Assign(Local(2), b);
    a.PushType(tS32).Assign(Local(3), ConstInt(tS32, 4));
    a.PushVar(Local(1)).Call(1).Pop().Pop().Pop();
    a.Calc(calcMul, Global(0), ConstInt(tS32, 10)).Calc(calcAdd, Global(0), Local(1)).Pop();
  }
  a.Ret();
  struct Case {
    std::int32_t b;
    TKVException error;
    std::int32_t result;
  } cases[] = {{7, ErNoError, 6 * 100 + 6 * 10 + 6}, {0, ErDivideByZero, 6}};
  for (const Case& c : cases) {
    for (bool atLoad : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "B " << c.b << (atLoad ? ", checked at load" : ", checked late"));
      exec.CheckAllFramesAtLoad = atLoad;
      ASSERT_TRUE(Load(a, {proc}));
      EXPECT_EQ(Code(1).pendingForms.empty(), atLoad);
      EXPECT_EQ(CheckedForms(1) > 0, atLoad);
      // The POP of Result's temporary goes with the frame, in the VRet's step.
      EXPECT_EQ(std::count_if(Code(1).instrs.begin(), Code(1).instrs.end(),
                              [](const Instr& i) { return i.run == XOp::VPopRet; }),
                atLoad ? 1 : 0);
      exec.Globals().SetInt(1, c.b);
      exec.RunMain();
      EXPECT_EQ(exec.ErrorCode(), c.error);
      EXPECT_EQ(IntGlobal(0), c.result);
      // Late: checked on the second call, whether or not that one failed.
      EXPECT_TRUE(Code(1).pendingForms.empty());
      EXPECT_GT(CheckedForms(1), 0);
      exec.Stop();
    }
  }
  // The host's calls count too; its arguments are "Pointer" items, which the checked forms do not
  // read in place. Its frame is no call's, so the POP before the RET runs as it is.
  exec.CheckAllFramesAtLoad = false;
  Asm idle;
  idle.Ret();
  ASSERT_TRUE(Load(idle, {proc}));
  ASSERT_TRUE(exec.RunMain());
  for (int n = 1; n <= 3; ++n) {
    std::int32_t result = 0, x = 5, y = 9;
    ASSERT_TRUE(exec.CallProc({{&y, exec.Type(tS32)}, {&x, exec.Type(tS32)}, {&result, exec.Type(tS32)}}, 1))
        << exec.ErrorText();
    EXPECT_EQ(result, 59 / 9);
    EXPECT_EQ(Code(1).pendingForms.empty(), n >= 2);
  }
}

// The main block runs once: a straight one runs as translated, without the check's cost at load;
// one with a loop is checked at load, as its loop needs. Both give the same results, also when
// run twice.
TEST_F(CheckedFrames, TheMainBlockIsCheckedWhereItLoops) {
  exec.CheckAllFramesAtLoad = false;
  Asm straight;  // Global(0) := (3 + 4) * 6
  straight.PushType(tS32).Assign(Local(1), ConstInt(tS32, 3)).Calc(calcAdd, Local(1), ConstInt(tS32, 4));
  straight.Calc(calcMul, Local(1), ConstInt(tS32, 6)).Assign(Global(0), Local(1)).Pop().Ret();
  Asm looping;  // Global(0) := 6 + 6 + ... (7 times)
  auto loop = looping.NewLabel(), done = looping.NewLabel();
  looping.PushType(tS32).PushType(tS32).Assign(Local(1), ConstInt(tS32, 0));
  looping.Bind(loop).PushType(tU8).Compare(cmpGreaterEqual, Local(3), Local(2), ConstInt(tS32, 7)).CondGoto(done, Local(3)).Pop();
  looping.Calc(calcAdd, Local(1), ConstInt(tS32, 6)).Inc(Local(2)).Goto(loop);
  looping.Bind(done).Pop().Assign(Global(0), Local(1)).Pop().Pop().Ret();
  struct Case {
    const char* name;
    Asm* main;
    bool checked;
  } cases[] = {{"straight", &straight, false}, {"loop", &looping, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(*c.main));
    EXPECT_EQ(Code(0).frameItems > 0, c.checked);
    EXPECT_EQ(CheckedForms(0) > 0, c.checked);
    for (int run = 0; run < 2; ++run) {
      exec.Globals().SetInt(0, 0);
      ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
      EXPECT_EQ(IntGlobal(0), 42);
      EXPECT_EQ(exec.Stack().Count(), 0u);
    }
  }
}

// An Extended constant that a Double holds exactly is compared as a Double (VCompareF64); one it
// does not hold keeps the Extended form, and every bit of its value: the Double nearest 0.1 lies
// above the Extended 0.1.
TEST_F(CheckedFrames, ExtendedConstantsThatADoubleHoldsAreReadAsDoubles) {
  tables.vars = {Var(tDouble), Var(tU8), Var(tU8)};
  auto extended = [](long double v) { return Const(tExtended, std::string(reinterpret_cast<const char*>(&v), 10)); };
  const double tenth = 0.1;
  Asm a;
  a.Assign(Global(0), Const(tDouble, std::string(reinterpret_cast<const char*>(&tenth), 8)));
  a.Compare(cmpLessEqual, Global(1), Global(0), extended(4.0L));
  a.Compare(cmpGreater, Global(2), Global(0), extended(0.1L)).Ret();
  ASSERT_TRUE(Load(a));
  EXPECT_EQ(Code(0).instrs[2].run, XOp::VCompareF64);
  EXPECT_EQ(Code(0).instrs[3].run, XOp::VCompareF64F80);
  for (bool observed : {false, true}) {
    SCOPED_TRACE(observed ? "observed" : "free");
    exec.OnStep = observed ? std::function<void(TPSExec&)>([](TPSExec&) {}) : nullptr;
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(exec.Globals().GetInt(1), 1);
    EXPECT_EQ(exec.Globals().GetInt(2), 1);
  }
}

// Division by a constant known at load, in a temporary and in place, with the signs of the
// general CALC; three temporaries popped at once, or kept off the stack's table.
TEST_F(CheckedFrames, DivisionByConstantsAndPopsInARow) {
  Asm a;
  a.PushType(tS32).PushType(tS32).PushType(tS32);
  a.PushType(tS32).Assign(Local(4), ConstInt(tS32, -17)).Calc(calcMod, Local(4), ConstInt(tS32, 5));  // -2
  a.Assign(Local(1), Local(4)).Pop();
  a.PushType(tS32).Assign(Local(4), ConstInt(tS32, -17)).Calc(calcDiv, Local(4), ConstInt(tS32, 5));  // -3
  a.Assign(Local(2), Local(4)).Pop();
  a.Assign(Local(3), ConstInt(tS32, 1000)).Calc(calcDiv, Local(3), ConstInt(tS32, -7));  // -142
  a.Calc(calcMod, Local(3), ConstInt(tS32, 100));  // -42
  a.Assign(Global(0), Local(1)).Calc(calcMul, Global(0), ConstInt(tS32, 1000)).Calc(calcAdd, Global(0), Local(2));
  a.Assign(Global(1), Local(3)).Pop().Pop().Pop().Ret();
  ASSERT_TRUE(Load(a));
  int pushed = 0, inPlace = 0, pops = 0;
  for (const Instr& i : Code(0).instrs) {
    pushed += i.run == XOp::VLPushModS32 || i.run == XOp::VLPushDivS32;
    inPlace += i.run == XOp::VDivS32 || i.run == XOp::VModS32;  // the pairs' CALCs too
    // (those right before the RET go with the frame, VSkip where it is the main block's)
    pops += i.op == XOp::opPop && (i.run == XOp::VSkip || (i.run == XOp::VPopRet && i.guarded == XOp::VSkip));
  }
  EXPECT_EQ(pushed, 2);
  EXPECT_EQ(inPlace, 4);
  EXPECT_EQ(pops, 5);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), -2003);
  EXPECT_EQ(IntGlobal(1), -42);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// An instruction that another one's bytes hide (a jump lands inside a text constant) is not the
// one that runs behind it: the loop goes on at the end of the instruction it ran.
TEST_F(CheckedFrames, TheNextInstructionIsTheOneBehindNotTheOneInside) {
  tables.vars.push_back(Var(tString));
  Asm a;
  auto inside = a.NewLabel();
  const std::uint32_t push = a.CondGoto(inside, Global(2)).Pos();
  // PUSH (1 byte), the constant's kind and type (5) and length (4): the text, the bytes of
  // INC Global(1), starts 10 bytes in.
  a.BindAt(inside, push + 10);
  a.Push(ConstText(tString, std::string("\x17\x00\x01\x00\x00\x00", 6))).Assign(Global(3), Local(1)).Pop().Ret();
  ASSERT_TRUE(Load(a));
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(1), 0);
  EXPECT_EQ(exec.Globals().GetString(3).size(), 6u);
}

// Random straight-line code over frame variables, temporaries and globals runs the same with the
// loop's checked-frame forms (no observer) and with its general forms (an OnStep hook): the same
// result, error, position, values and items left on the stack. A third run pauses under the hook
// and goes on without it, among temporaries the unobserved loop keeps off the stack's table.
TEST_F(CheckedFrames, CheckedFormsAgreeWithTheGeneralForms) {
  tables.vars = {Var(tS32), Var(tS32), Var(tS32), Var(tDouble), Var(tU8)};
  std::mt19937 rng(20261217);
  auto pick = [&](std::uint32_t n) { return static_cast<std::int32_t>(rng() % n); };
  const CalcOp intOps[] = {calcAdd, calcSub, calcMul, calcAnd, calcOr, calcXor, calcDiv, calcMod};
  const CompareOp compares[] = {cmpLess, cmpLessEqual, cmpGreater, cmpGreaterEqual, cmpEqual, cmpNotEqual};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Frame variables 1-3 are S32, 4 is a Double, 5 a U8; temporaries go above them.
    Asm a;
    a.PushType(tS32).PushType(tS32).PushType(tS32).PushType(tDouble).PushType(tU8);
    for (int k = 1; k <= 3; ++k) a.Assign(Local(k), ConstInt(tS32, pick(41) - 20));
    auto intOperand = [&]() -> Opnd {
      switch (pick(3)) {
        case 0: return Local(1 + pick(3));
        case 1: return Global(static_cast<std::uint32_t>(pick(3)));
        default: return ConstInt(tS32, pick(2) ? pick(9) - 4 : pick(2001) - 1000);
      }
    };
    auto intVariable = [&]() -> Opnd { return pick(2) ? Local(1 + pick(3)) : Global(static_cast<std::uint32_t>(pick(3))); };
    for (int step = 0, steps = 4 + pick(12); step < steps; ++step) {
      switch (pick(9)) {
        case 0: a.Assign(intVariable(), intOperand()); break;
        case 1: a.Calc(intOps[pick(8)], intVariable(), intOperand()); break;
        case 2:  // a temporary, as the compiler brackets an expression
          a.PushType(tS32).Assign(Local(6), intOperand()).Calc(intOps[pick(8)], Local(6), intOperand());
          a.Calc(intOps[pick(6)], intVariable(), Local(6)).Pop();
          break;
        case 3:  // a condition into a Boolean temporary and a jump over one step
        {
          auto skip = a.NewLabel();
          a.PushType(tU8).Compare(compares[pick(6)], Local(6), intOperand(), intOperand()).SetFlag(Local(6), pick(2) != 0);
          a.Pop().FlagGoto(skip).Inc(intVariable()).Bind(skip);
          break;
        }
        case 4:
          a.Assign(Local(4), intOperand()).Calc(pick(2) ? calcMul : calcAdd, Local(4), Const(tDouble, std::string("\0\0\0\0\0\0\xf8\x3f", 8)));
          a.Calc(calcAdd, Global(3), Local(4));
          break;
        case 5: {  // an Extended temporary over Doubles, compared with one
          const CalcOp floatOps[] = {calcAdd, calcSub, calcMul, calcDiv};
          a.PushType(tExtended).Assign(Local(6), Const(tDouble, std::string("\0\0\0\0\0\0\x04\x40", 8)));  // 2.5
          if (pick(2)) a.Inc(intVariable());  // the CALCs behind then make a step of their own
          a.Calc(floatOps[pick(4)], Local(6), Local(4)).Calc(floatOps[pick(4)], Local(6), Global(3));
          if (pick(2)) a.Assign(pick(2) ? Global(3) : Local(4), Local(6));  // a copy right behind them
          if (pick(2)) a.Compare(compares[pick(6)], Local(5), Local(4), Local(6));
          else a.Compare(compares[pick(6)], Local(5), Local(6), Global(3));
          a.Assign(Global(4), Local(5)).Assign(Global(3), Local(6)).Pop();
          break;
        }
        case 6: {  // a Double temporary over Doubles: now and then an overflow or a division by zero
          const CalcOp floatOps[] = {calcAdd, calcSub, calcMul, calcDiv};
          const double big = 1e300;
          const Opnd source = pick(3) == 0 ? Const(tDouble, std::string(reinterpret_cast<const char*>(&big), 8))
                                           : pick(2) ? Local(4) : Global(3);
          a.PushType(tDouble).Assign(Local(6), source);
          const int operand = pick(4);  // the temporary itself now and then: its value is the source's
          a.Calc(floatOps[pick(4)], Local(6), operand == 0 ? Const(tDouble, std::string(reinterpret_cast<const char*>(&big), 8))
                                              : operand == 1 ? Local(6) : pick(2) ? Local(4) : Global(3));
          switch (pick(3)) {  // more CALCs on it, or on a global, one behind the other
            case 0:
              a.PushType(tDouble).Assign(Local(7), pick(2) ? Local(4) : Global(3));
              a.Calc(floatOps[pick(4)], Local(6), Local(7)).Pop().Calc(floatOps[pick(4)], Local(6), pick(2) ? Local(6) : Global(3));
              break;
            case 1: a.Calc(floatOps[pick(4)], Global(3), Local(6)).Calc(floatOps[pick(4)], Global(3), Local(4)); break;
            default: break;
          }
          a.Assign(Global(3), Local(6)).Pop();
          break;
        }
        case 7: {  // two conditions joined by and, or or xor, and a jump on the joined one
          const CalcOp joins[] = {calcAnd, calcOr, calcXor};
          auto skip = a.NewLabel();
          a.PushType(tU8).Compare(compares[pick(6)], Local(6), intOperand(), intOperand());
          a.PushType(tU8);
          if (pick(3) == 0) a.Calc(calcOr, Local(6), Local(7));  // now and then read before the compare writes it
          a.Compare(compares[pick(6)], Local(7), intOperand(), intOperand());
          a.Calc(joins[pick(3)], Local(6), pick(4) ? Local(7) : Local(5)).Pop();
          const Opnd tested = pick(5) ? Local(6) : Local(5);  // now and then not the joined one
          if (pick(2)) a.CondGoto(skip, tested);
          else a.CondNotGoto(skip, tested);
          a.Inc(intVariable()).Bind(skip).Assign(Global(4), Local(6)).Pop();
          break;
        }
        default: a.Compare(compares[pick(6)], Local(5), intOperand(), intOperand()).Assign(Global(4), Local(5)); break;
      }
    }
    for (int k = 1; k <= 3; ++k) a.Calc(calcXor, Global(static_cast<std::uint32_t>(k - 1)), Local(k));
    a.Pop().Pop().Pop().Pop().Pop().Ret();
    struct Outcome {
      bool ok;
      TKVException error;
      std::int64_t position;
      std::int32_t g[3];
      double d;
      std::int32_t flag;
      std::uint32_t items;
    };
    enum Mode { kObserved, kUnobserved, kPausedThenUnobserved };
    const int pauseAt = 1 + pick(60);
    auto run = [&](Mode mode) {
      int steps = 0;
      if (mode == kObserved) exec.OnStep = [](TPSExec&) {};
      else if (mode == kUnobserved) exec.OnStep = nullptr;
      else exec.OnStep = [&](TPSExec& e) {
        if (++steps == pauseAt) e.Pause();
      };
      Outcome o{};
      EXPECT_TRUE(Load(a));
      o.ok = exec.RunMain();
      if (steps == pauseAt && exec.Status() == ExecStatus::Paused) {  // not an error's pause
        exec.OnStep = nullptr;
        o.ok = exec.RunMain();
      }
      o.error = exec.ErrorCode();
      o.position = exec.ErrorPosition();
      o.items = exec.Stack().Count();
      exec.Stop();
      for (std::uint32_t k = 0; k < 3; ++k) o.g[k] = IntGlobal(k);
      o.d = static_cast<double>(exec.Globals().GetReal(3));
      o.flag = IntGlobal(4);
      return o;
    };
    const Outcome general = run(kObserved);
    for (Mode mode : {kUnobserved, kPausedThenUnobserved}) {
      SCOPED_TRACE(mode);
      const Outcome checked = run(mode);
      ASSERT_GT(Code(0).frameItems, 0u);
      EXPECT_EQ(checked.ok, general.ok);
      EXPECT_EQ(checked.error, general.error);
      EXPECT_EQ(checked.position, general.position);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(checked.g[k], general.g[k]) << k;
      EXPECT_EQ(checked.d, general.d);
      EXPECT_EQ(checked.flag, general.flag);
      EXPECT_EQ(checked.items, general.items);
    }
    if (::testing::Test::HasFailure()) return;
  }
  exec.OnStep = nullptr;
}

// Code whose frame is not the same on every path keeps its forms and runs as before.
TEST_F(CheckedFrames, FramesThatDifferBetweenPathsAreNotChecked) {
  struct Case {
    const char* name;
    std::function<void(Asm&)> build;
    std::int32_t sum;  // Global(0) after the run
  };
  const Case cases[] = {
      {"a loop that pushes each round",
       [](Asm& a) {
         auto loop = a.NewLabel();
         a.Bind(loop).PushType(tS32).Inc(Global(0)).Compare(cmpLess, Global(2), Global(0), ConstInt(tS32, 5));
         a.CondGoto(loop, Global(2)).Ret();
       },
       5},
      {"paths that meet with other types at the same depth",
       [](Asm& a) {
         auto other = a.NewLabel(), join = a.NewLabel();
         a.CondGoto(other, Global(2)).PushType(tS32).Goto(join);
         a.Bind(other).PushType(tDouble);
         a.Bind(join).Assign(Local(1), ConstInt(tS32, 7)).Assign(Global(0), Local(1)).Pop().Ret();
       },
       7},
      {"an exception frame",
       [](Asm& a) {
         auto fin = a.NewLabel(), end = a.NewLabel();
         a.PushType(tS32).Try(fin, Asm::kNoLabel, Asm::kNoLabel, end).Assign(Local(1), ConstInt(tS32, 3)).EndBlock(ebEndOfTry);
         a.Bind(fin).Assign(Global(0), Local(1)).EndBlock(ebEndOfFinally);
         a.Bind(end).Pop().Ret();
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asm a;
    c.build(a);
    ASSERT_TRUE(Load(a));
    EXPECT_EQ(Code(0).frameItems, 0u);
    EXPECT_EQ(CheckedForms(0), 0);
    ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), c.sum);
  }
}

// A checked procedure still raises the errors of operands that are not on its frame.
TEST_F(CheckedFrames, OperandsOffTheFrameKeepTheirErrors) {
  struct Case {
    const char* name;
    std::string code;
    TKVException error;
  };
  const Case cases[] = {
      {"a frame variable above the top", Asm().PushType(tS32).Inc(Local(2)).Pop().Ret().Code(), erOutOfStackRange},
      {"the return address popped", Asm().PushType(tS32).Pop().Pop().Ret().Code(), erOutOfStackRange},
      {"a division by zero in a frame variable",
       Asm().PushType(tS32).PushType(tS32).Calc(calcDiv, Local(1), Local(2)).Ret().Code(), ErDivideByZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Asm main;
    main.Call(1).Ret();
    ASSERT_TRUE(Load(main, {Internal(c.code, "P")}));
    EXPECT_GT(Code(1).frameItems, 0u);
    EXPECT_FALSE(exec.RunMain());
    EXPECT_EQ(exec.ErrorCode(), c.error);
    EXPECT_EQ(exec.ErrorProcNo(), 1);
    exec.Stop();
    EXPECT_EQ(exec.Stack().Count(), 0u);
  }
}

// Recursion whose frames do not share a chunk of the stack: every level finds its own items.
TEST_F(CheckedFrames, FramesLargerThanTheRestOfAChunkMoveToTheNext) {
  // P(n): 200 S32 items, item k := n + k; recurse with n - 1 while n > 0; then Global(0) +=
  // item 1 + item 200 - 199 (= 2n + 2 per level).
  Asm p;
  auto leaf = p.NewLabel();
  for (int k = 1; k <= 200; ++k) p.PushType(tS32).Assign(Local(k), Param(1)).Calc(calcAdd, Local(k), ConstInt(tS32, k));
  p.PushType(tU8).Compare(cmpGreater, Local(201), Param(1), ConstInt(tS32, 0)).CondNotGoto(leaf, Local(201)).Pop();
  p.PushType(tS32).Assign(Local(201), Param(1)).Calc(calcSub, Local(201), ConstInt(tS32, 1)).Call(1).Pop();
  p.PushType(tU8);
  p.Bind(leaf).Pop().Calc(calcAdd, Global(0), Local(1)).Calc(calcAdd, Global(0), Local(200));
  p.Calc(calcSub, Global(0), ConstInt(tS32, 199)).Ret();
  Asm main;
  main.PushType(tS32).Assign(Local(1), ConstInt(tS32, 100)).Call(1).Pop().Ret();
  ASSERT_TRUE(Load(main, {Internal(p.Code(), "P")}));
  EXPECT_EQ(Code(1).frameItems, 201u);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  std::int32_t expected = 0;
  for (int n = 0; n <= 100; ++n) expected += 2 * n + 2;
  EXPECT_EQ(IntGlobal(0), expected);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// A call without parameters whose callee's frame needs a fresh chunk: back in the caller, the next
// item goes right behind the caller's top item, where its checked forms look for it, and the
// general forms (here through a "Pointer") find the same item.
TEST_F(CheckedFrames, ACallIntoAFreshChunkComesBackBehindTheCallersTop) {
  tables.types.push_back(Ty(btPointer));  // the type of PUSHVAR's items
  Asm big;  // more items than a chunk holds
  for (int k = 1; k <= 2100; ++k) big.PushType(tS32);
  big.Assign(Local(2100), ConstInt(tS32, 9)).Ret();
  Asm main;
  main.PushType(tS32).Assign(Local(1), ConstInt(tS32, 4)).Call(1);
  main.PushType(tS32).Assign(Local(2), ConstInt(tS32, 5)).PushVar(Local(2)).Assign(Global(1), Local(3));
  main.Assign(Global(0), Local(1)).Pop().Pop().Pop().Ret();
  ASSERT_TRUE(Load(main, {Internal(big.Code(), "BIG")}));
  ASSERT_GT(Code(0).frameItems, 0u);
  ASSERT_GT(Code(1).frameItems, 2000u);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 4);
  EXPECT_EQ(IntGlobal(1), 5);
}

}  // namespace
}  // namespace brn
