// The executor over hand-made containers: loading, instructions and their tables, calls,
// exception frames, errors, natives and the run-time controls.
#include <gtest/gtest.h>

#include <memory>

#include "engine/runtime/uPSRuntime.h"
#include "platform/classes/object_handles.h"
#include "tests/engine/runtime/bytecode_builder.h"

namespace brn {
namespace {

using namespace brn::testing;

// The type table every test uses.
enum : std::uint32_t { tS32, tU8, tString, tDouble, tS64, tU32, tVariant, tPointer, tSet8, tSet16, tArrayS32, tRecord, tPChar, tProcPtr, tClass };

// Tests fill tables, turn them into a container with WriteContainer and load that into exec. Types
// are set up once here, while variables and procedures are replaced by each test, often several
// times within one.
class Executor : public ::testing::Test {
 protected:
  Executor() {
    // The position in this list is the type number used in the byte code, so the order here and in
    // the insert below must match the enum above.
    for (BaseType b : {btS32, btU8, btString, btDouble, btS64, btU32, btVariant, btPointer}) tables.types.push_back(Ty(b));
    TypeEntry set8 = Ty(btSet);
    // The two set types differ only in their bit size, which is enough to make them different
    // types for the set operations.
    set8.bitSize = 8;
    TypeEntry set16 = Ty(btSet);
    set16.bitSize = 16;
    TypeEntry array = Ty(btArray);
    array.elementType = tS32;
    TypeEntry record = Ty(btRecord);
    record.fieldTypes = {tU8, tS32, tU8};
    tables.types.insert(tables.types.end(), {set8, set16, array, record, Ty(btPChar), Ty(btProcPtr), Ty(btClass)});
    tables.mainProcNo = 0;
  }

  // Loads the tables with `main` as procedure 0 (plus `procs` behind it) and runs the main block.
  bool Run(Asm& main, std::vector<ProcEntry> procs = {}) {
    // Types and variables are kept, so only the procedures are rebuilt. Main takes number 0 and
    // the first entry of procs becomes 1, which is why the tests use Call(1) for it.
    tables.procs.clear();
    tables.procs.push_back(Internal(main.Code(), "!MAIN"));
    for (auto& p : procs) tables.procs.push_back(std::move(p));
    // A failed load and a failed run both give false; ErrorCode and Status tell them apart.
    if (!exec.LoadCompiled(WriteContainer(tables))) return false;
    return exec.RunMain();
  }

  std::int32_t IntGlobal(std::uint32_t n) { return exec.Globals().GetInt(n); }

  ContainerTables tables;
  TPSExec exec;
};

// Adds 1 to 100, which is 100 * 101 / 2 = 5050; the loop ends when the counter reaches 101. The
// lookup of "sum" finds the variable exported as "SUM", so case does not matter, and an unknown
// name gives null.
TEST_F(Executor, LoopSumsWithConditionalJumps) {
  tables.vars = {Var(tS32, "SUM"), Var(tS32), Var(tU8)};
  Asm a;
  auto loop = a.NewLabel(), done = a.NewLabel();
  a.Assign(Global(1), ConstInt(tS32, 1));
  a.Bind(loop).Compare(cmpGreater, Global(2), Global(1), ConstInt(tS32, 100)).CondGoto(done, Global(2));
  a.Calc(calcAdd, Global(0), Global(1)).Inc(Global(1)).Goto(loop);
  a.Bind(done).Ret();
  ASSERT_TRUE(Run(a)) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 5050);
  EXPECT_EQ(exec.Status(), ExecStatus::Loaded);
  ASSERT_NE(exec.GlobalVarByName("sum"), nullptr);
  EXPECT_EQ(ValueAsInt(exec.GlobalVarByName("sum")->Data(), exec.GlobalVarByName("sum")->FType), 5050);
  EXPECT_EQ(exec.GlobalVarByName("nothing"), nullptr);
}

// fib(n): result slot, then the parameter; the callee sees Param(1) = n, Param(2) = result.
Asm FibProc() {
  Asm f;
  auto recurse = f.NewLabel();
  f.PushType(tU8);  // Local(1): condition
  f.Compare(cmpLess, Local(1), Param(1), ConstInt(tS32, 2)).CondNotGoto(recurse, Local(1));
  // The base case returns n itself, so fib(0) = 0 and fib(1) = 1.
  f.Assign(Param(2), Param(1)).Ret();
  f.Bind(recurse);
  // The result slot goes below the argument, so Pop removes the argument and leaves the result as
  // a local. The subtraction works on the pushed copy; Param(1) has to keep n for the second call.
  f.PushType(tS32).Push(Param(1)).Calc(calcSub, Local(3), ConstInt(tS32, 1)).Call(1).Pop();  // Local(2) = fib(n-1)
  // The first result still occupies Local(2), so this slot is Local(3) and its argument Local(4).
  f.PushType(tS32).Push(Param(1)).Calc(calcSub, Local(4), ConstInt(tS32, 2)).Call(1).Pop();  // Local(3) = fib(n-2)
  f.Assign(Param(2), Local(2)).Calc(calcAdd, Param(2), Local(3)).Ret();
  return f;
}

// fib(20) is 6765. Neither main nor FIB pops its locals before Ret, so the empty stack at the end
// shows that returning removes them.
TEST_F(Executor, RecursiveCallsPassParametersAndResults) {
  tables.vars = {Var(tS32)};
  Asm a;
  a.PushType(tS32).Push(ConstInt(tS32, 20)).Call(1).Pop().Assign(Global(0), Local(1)).Ret();
  ASSERT_TRUE(Run(a, {Internal(FibProc().Code(), "FIB")})) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 6765);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

TEST_F(Executor, UnboundedRecursionEndsInOutOfMemory) {
  // Tight limits, the second being 4 * 2^20 = 4194304, let the recursion hit a bound soon. They
  // are set before the container is loaded.
  exec.SetMemoryLimits(std::uint64_t{1} << 30, std::uint64_t{4} << 20);
  Asm a;
  a.Call(1).Ret();
  Asm p;
  // Each level leaves one more integer on the stack, and the Ret is not reached.
  p.PushType(tS32).Call(1).Ret();
  EXPECT_FALSE(Run(a, {Internal(p.Code())}));
  EXPECT_EQ(exec.ErrorCode(), erOutOfMemory);
  EXPECT_EQ(exec.ErrorProcNo(), 1);
  EXPECT_EQ(exec.Status(), ExecStatus::Paused);
  // After an uncaught error the executor stays paused with its frames in place for inspection;
  // Stop drops them and makes it ready to run again.
  exec.Stop();
  EXPECT_EQ(exec.Status(), ExecStatus::Loaded);
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// Both operands have the type numbered by type. The values are 64 bits wide so that one struct can
// hold unsigned 32-bit and full 64-bit numbers; expected is ignored when error is set.
struct CalcCase {
  std::uint32_t type;
  CalcOp op;
  std::int64_t left, right, expected;
  TKVException error = ErNoError;
};

TEST_F(Executor, IntegerArithmeticTable) {
  // Division truncates toward zero: -7 div 2 = -3 with remainder -1. Overflow wraps, so the
  // minimum divided by -1 stays the minimum and 2^16 * 2^16 = 2^32 becomes 0. Shr fills with zeros
  // even for signed values: 0xFFFFFFFF shr 28 = 15. A 32-bit shift by 33 acts as a shift by 1 and
  // gives 2, while a 64-bit shift by 64 gives 0. For a byte, 1 shl 9 = 512 keeps only its low
  // eight bits, which are 0.
  const CalcCase cases[] = {
      {tS32, calcDiv, -7, 2, -3},
      {tS32, calcMod, -7, 2, -1},
      {tS32, calcDiv, INT32_MIN, -1, INT32_MIN},
      {tS32, calcMod, INT32_MIN, -1, 0},
      {tS32, calcMul, 0x10000, 0x10000, 0},
      {tS32, calcAdd, INT32_MAX, 1, INT32_MIN},
      {tS32, calcShr, -1, 28, 15},
      {tU8, calcShl, 1, 9, 0},
      {tU8, calcAdd, 255, 1, 0},
      {tU32, calcShl, 1, 33, 2},
      {tU32, calcDiv, 0xFFFFFFFE, 2, 0x7FFFFFFF},
      {tS64, calcDiv, INT64_MIN, -1, INT64_MIN},
      {tS64, calcMod, INT64_MIN, -1, 0},
      {tS64, calcShl, 1, 64, 0},
      {tS64, calcXor, 0xF0, 0xFF, 0x0F},
      {tS32, calcDiv, 5, 0, 0, ErDivideByZero},
      {tS32, calcMod, 5, 0, 0, ErDivideByZero},
      {tS64, calcDiv, 5, 0, 0, ErDivideByZero},
      {tU8, calcDiv, 5, 0, 0, ErDivideByZero},
  };
  for (const CalcCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " op " << int(c.op) << " " << c.left << ", " << c.right);
    tables.vars = {Var(c.type), Var(c.type)};
    Asm m;
    m.Calc(c.op, Global(0), Global(1)).Ret();
    // The steps of Run are written out here because the operands have to be stored after the load
    // has created the globals and before main starts.
    tables.procs = {Internal(m.Code(), "!MAIN")};
    ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
    exec.Globals().SetInt64(0, c.left);
    exec.Globals().SetInt64(1, c.right);
    const bool ran = exec.RunMain();
    EXPECT_EQ(exec.ErrorCode(), c.error);
    if (c.error == ErNoError) {
      ASSERT_TRUE(ran);
      const TPSVariable* v = exec.GlobalVar(0);
      // The reader must match the signedness and width of the type: a signed 32-bit read would
      // turn a large tU32 value negative, and a 32-bit read would cut a tS64 value.
      const std::int64_t got = c.type == tS64 ? ValueAsInt64(v->Data(), v->FType)
                               : c.type == tU32 || c.type == tU8 ? static_cast<std::int64_t>(ValueAsUInt(v->Data(), v->FType))
                                                                : ValueAsInt(v->Data(), v->FType);
      EXPECT_EQ(got, c.expected);
    } else {
      // The error position is the end of the failing instruction. Only the one-byte RET follows
      // the CALC, so that is the code size minus 1.
      EXPECT_EQ(exec.ErrorPosition(), static_cast<std::int64_t>(m.Code().size()) - 1);
    }
  }
}

// An instruction runs in a typed form once it has seen its operand types; operands of other types
// later (here through a var parameter) and errors behave as in the general form.
TEST_F(Executor, TypedFormsFollowOperandTypesThatChange) {
  tables.vars = {Var(tS32), Var(tDouble), Var(tS32), Var(tS32)};
  Asm inc;  // Param(1) += 1
  inc.Calc(calcAdd, Param(1), ConstInt(tS32, 1)).Ret();
  Asm a;
  // PushVar passes a reference, so the three calls raise Global(0) itself from 0 to 3. The same
  // CALC then meets a double, 0.5 + 1 = 1.5, and an integer again, which makes 4.
  a.PushVar(Global(0)).Call(1).Call(1).Call(1).Pop();
  a.PushVar(Global(1)).Call(1).Pop();
  a.PushVar(Global(0)).Call(1).Pop();
  // 100 div 2, div 1, div 0: the third run of the typed form fails.
  auto loop = a.NewLabel();
  a.Bind(loop);
  // Start and end of the division are noted while assembling, so the expected error position does
  // not depend on counted bytes.
  const std::uint32_t division = a.Pos();
  a.Calc(calcDiv, Global(2), Global(3));
  const std::uint32_t behind = a.Pos();
  a.Dec(Global(3)).Goto(loop);
  tables.procs = {Internal(a.Code(), "!MAIN"), Internal(inc.Code())};
  ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
  exec.Globals().SetReal(1, 0.5);
  exec.Globals().SetInt(2, 100);
  exec.Globals().SetInt(3, 2);
  EXPECT_FALSE(exec.RunMain());
  EXPECT_EQ(IntGlobal(0), 4);
  EXPECT_EQ(exec.Globals().GetReal(1), 1.5);
  // 100 div 2 = 50 and 50 div 1 = 50; the failing division by 0 leaves its destination as it was.
  EXPECT_EQ(IntGlobal(2), 50);
  EXPECT_EQ(exec.ErrorCode(), ErDivideByZero);
  EXPECT_EQ(exec.ErrorProcNo(), 0);
  EXPECT_EQ(exec.ErrorPosition(), behind);
  EXPECT_LT(division, behind);
}

// Each comparison of 32-bit integers, run often enough for its typed form: how many of 0..4
// compare true with 2.
TEST_F(Executor, RepeatedIntegerComparisonsCountTheirMatches) {
  // Against 2, the values 0 and 1 are less, 2 is equal, and 3 and 4 are greater, which gives the
  // counts in the table.
  const struct {
    CompareOp op;
    std::int32_t matches;
  } cases[] = {{cmpLess, 2}, {cmpLessEqual, 3}, {cmpGreater, 2}, {cmpGreaterEqual, 3}, {cmpEqual, 1}, {cmpNotEqual, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << int(c.op));
    tables.vars = {Var(tS32, "COUNT"), Var(tS32), Var(tU8)};
    Asm a;
    auto loop = a.NewLabel(), skip = a.NewLabel(), done = a.NewLabel();
    a.Bind(loop).Compare(cmpGreater, Global(2), Global(1), ConstInt(tS32, 4)).CondGoto(done, Global(2));
    // Global(2) is the condition of both the loop test and the tested comparison. That works
    // because each jump reads it directly after its own COMPARE.
    a.Compare(c.op, Global(2), Global(1), ConstInt(tS32, 2)).CondNotGoto(skip, Global(2)).Inc(Global(0));
    a.Bind(skip).Inc(Global(1)).Goto(loop);
    a.Bind(done).Ret();
    ASSERT_TRUE(Run(a)) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), c.matches);
  }
}

// Both operands are the double 0, and the division raises an error instead of giving NaN. The
// handler sets Global(1), and once the error is handled the run ends with no error code.
TEST_F(Executor, FloatDivisionByZeroIsCaughtByTryExcept) {
  tables.vars = {Var(tDouble), Var(tS32)};
  Asm a;
  auto except = a.NewLabel(), end = a.NewLabel();
  a.Try(Asm::kNoLabel, except, Asm::kNoLabel, end);
  a.Calc(calcDiv, Global(0), Const(tDouble, std::string(8, '\0')));
  a.EndBlock(ebEndOfTry);
  a.Bind(except).Assign(Global(1), ConstInt(tS32, 1)).EndBlock(ebEndOfExcept);
  a.Bind(end).Ret();
  ASSERT_TRUE(Run(a)) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(1), 1);
  EXPECT_EQ(exec.ErrorCode(), ErNoError);
}

TEST_F(Executor, FinallyRunsOnReturnFromTheTryPart) {
  tables.vars = {Var(tS32)};
  Asm p;
  auto fin = p.NewLabel(), end = p.NewLabel();
  // Try takes the finally label first, then the except label, and the end label last; kNoLabel
  // marks a part that is absent. The Ret inside the try part must pass through the finally part
  // before it leaves the procedure.
  p.Try(fin, Asm::kNoLabel, Asm::kNoLabel, end).Ret().EndBlock(ebEndOfTry);
  p.Bind(fin).Inc(Global(0)).EndBlock(ebEndOfFinally);
  // Must not be reached. If the return were lost after the finally part, Global(0) would be 100
  // and not 1.
  p.Bind(end).Assign(Global(0), ConstInt(tS32, 100)).Ret();
  Asm a;
  a.Call(1).Ret();
  ASSERT_TRUE(Run(a, {Internal(p.Code())})) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 1);
}

// The division by zero enters the finally part, where the executor rejects the opSetStackType
// instruction. The later error is the one reported, erInvalidOpcode and not ErDivideByZero.
TEST_F(Executor, ErrorInFinallyReplacesTheEarlierError) {
  tables.vars = {Var(tS32), Var(tS32)};
  Asm a;
  auto fin = a.NewLabel(), end = a.NewLabel();
  a.Try(fin, Asm::kNoLabel, Asm::kNoLabel, end).Calc(calcDiv, Global(0), Global(1)).EndBlock(ebEndOfTry);
  a.Bind(fin).Op(opSetStackType).Word(0).Word(0).EndBlock(ebEndOfFinally);
  a.Bind(end).Ret();
  EXPECT_FALSE(Run(a));
  EXPECT_EQ(exec.ErrorCode(), erInvalidOpcode);
}

TEST_F(Executor, UncaughtErrorInACalleePausesWithItsPosition) {
  tables.vars = {Var(tS32), Var(tS32)};
  Asm p;
  // INC makes the divisor 1, so the first CALC succeeds and the MOD by the constant 0 is the one
  // that fails.
  p.Inc(Global(1)).Calc(calcDiv, Global(0), Global(1)).Calc(calcMod, Global(0), ConstInt(tS32, 0)).Ret();
  Asm a;
  a.Call(1).Ret();
  EXPECT_FALSE(Run(a, {Internal(p.Code())}));
  EXPECT_EQ(exec.Status(), ExecStatus::Paused);
  EXPECT_EQ(exec.ErrorCode(), ErDivideByZero);
  EXPECT_EQ(exec.ErrorText(), "divide by Zero");
  EXPECT_EQ(exec.ErrorProcNo(), 1);
  // INC (6 bytes) and CALC (12 bytes), then the failing CALC of 16 bytes ends at 34.
  EXPECT_EQ(exec.ErrorPosition(), 34);
  exec.Stop();
  EXPECT_EQ(exec.Status(), ExecStatus::Loaded);
}

TEST_F(Executor, LeaveRunsFinallyPartsThenContinuesBehindIt) {
  // for i := 1 to 3 do try if i = 2 then break; finally Inc(fin) end;  -- count iterations
  tables.vars = {Var(tS32), Var(tS32), Var(tU8), Var(tS32)};
  Asm a;
  auto loop = a.NewLabel(), fin = a.NewLabel(), end = a.NewLabel(), out = a.NewLabel(), nobreak = a.NewLabel();
  a.Bind(loop).Inc(Global(0));
  a.Try(fin, Asm::kNoLabel, Asm::kNoLabel, end);
  a.Compare(cmpEqual, Global(2), Global(0), ConstInt(tS32, 2)).CondNotGoto(nobreak, Global(2));
  // ebLeave runs the pending finally part and then goes on with the instruction behind it, here
  // the jump out of the loop. A plain jump would not have that effect, so the pair must stay
  // together.
  a.EndBlock(ebLeave).Goto(out);
  a.Bind(nobreak).EndBlock(ebEndOfTry);
  a.Bind(fin).Inc(Global(1)).EndBlock(ebEndOfFinally);
  a.Bind(end).Inc(Global(3));
  a.Compare(cmpLess, Global(2), Global(0), ConstInt(tS32, 3)).CondGoto(loop, Global(2));
  a.Bind(out).Ret();
  ASSERT_TRUE(Run(a)) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 2);  // left in the second iteration
  EXPECT_EQ(IntGlobal(1), 2);  // both finally parts ran
  EXPECT_EQ(IntGlobal(3), 1);  // only the first iteration reached the end of the try statement
}

TEST_F(Executor, CodeReachedOutOfOrderAndInsideInstructionsRuns) {
  // Translation decodes from position 0 and then from jump and handler targets, so instructions
  // come out of position order here: position 0 jumps forward past a byte that does not decode,
  // that code jumps back to a try statement, and a jump lands inside a text constant whose bytes
  // are an INC and a GOTO to the instruction behind the ASSIGN holding it.
  tables.vars = {Var(tS32), Var(tS32), Var(tS32), Var(tString), Var(tU8), Var(tS32)};
  Asm a;
  auto forward = a.NewLabel(), back = a.NewLabel(), except = a.NewLabel(), end = a.NewLabel();
  auto inside = a.NewLabel(), done = a.NewLabel();
  // 0x63 is no opcode and the run jumps over it, so decoding straight through from the start would
  // stumble here.
  a.Goto(forward).Byte(0x63);
  a.Bind(back).Try(Asm::kNoLabel, except, Asm::kNoLabel, end);
  a.Calc(calcDiv, Global(0), ConstInt(tS32, 0)).EndBlock(ebEndOfTry);
  a.Bind(except).Inc(Global(1)).EndBlock(ebEndOfExcept);
  // The offset of a GOTO counts from behind it, so 0 means the next instruction. As the last bytes
  // of the constant, it leads to whatever follows the ASSIGN.
  const std::string hidden = Asm().Inc(Global(2)).Code() + std::string(1, '\x06') + Le32(0);
  const std::uint32_t assign = a.Pos();
  a.Bind(end).Assign(Global(3), ConstText(tString, hidden));
  // 1 + 5 + 1 + 4 + 4 = 15 bytes precede the text. A change in the operand encoding has to be
  // followed here, or the jump misses the hidden INC.
  a.BindAt(inside, assign + 15);  // opcode, destination (5 bytes), kind, type, length
  // On the first pass Global(2) is 0, so control jumps into the constant, raises it to 1 and
  // arrives here again. The second pass finds it above 0 and leaves, which makes Global(5) 2.
  a.Inc(Global(5)).Compare(cmpGreater, Global(4), Global(2), ConstInt(tS32, 0)).CondGoto(done, Global(4)).Goto(inside);
  a.Bind(forward).Inc(Global(0)).Goto(back);
  a.Bind(done).Ret();
  ASSERT_TRUE(Run(a)) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 1);
  EXPECT_EQ(IntGlobal(1), 1);  // the division by zero was caught
  EXPECT_EQ(IntGlobal(2), 1);  // the INC inside the constant ran once, reached by the jump only
  EXPECT_EQ(IntGlobal(5), 2);  // behind the ASSIGN, then behind the GOTO inside the constant
  EXPECT_EQ(exec.Globals().GetString(3).str(), hidden);
  EXPECT_EQ(exec.ErrorCode(), ErNoError);
}

// The code becomes the body of main, and error is what running it must report.
struct BadCode {
  const char* name;
  std::string code;
  TKVException error;
};

TEST_F(Executor, HostileCodeGivesErrorsNotCrashes) {
  tables.vars = {Var(tS32)};
  // The one-byte RET, for cases whose code is put together by hand.
  const std::string ret(1, '\x09');
  // Literals with zero bytes need an explicit length, or they would end at the first zero. Jump
  // offsets count from behind the five-byte jump: 100 leads to position 105, and 0xFFFFFF00 is
  // -256 and leads to -251. Both are outside the code and give ErOutOfRange, as does running past
  // the last instruction.
  const BadCode cases[] = {
      {"operand kind 4", std::string("\x00\x04", 2) + Le32(0) + Global(0).bytes + ret, erInvalidOpcodeParameter},
      {"truncated operand", std::string("\x00\x00\x00", 3), erUnexpectedEof},
      {"jump past the end", std::string(1, '\x06') + Le32(100), ErOutOfRange},
      {"jump before the start", std::string(1, '\x06') + Le32(0xFFFFFF00u), ErOutOfRange},
      {"global out of range", Asm().Inc(Global(7)).Ret().Code(), erOutOfGlobalVarsRange},
      {"stack item out of range", Asm().Inc(Local(3)).Ret().Code(), erOutOfStackRange},
      {"falls off the end", Asm().Inc(Global(0)).Code(), ErOutOfRange},
      {"unknown opcode", std::string("\x63", 1), erInvalidOpcode},
      {"pop of an empty stack", Asm().Pop().Ret().Code(), erOutOfStackRange},
      {"constant of a variant type", Asm().Assign(Global(0), Const(tVariant, "")).Code(), erInvalidType},
      {"type number out of range", Asm().PushType(99).Ret().Code(), erInvalidType},
      {"call out of range", Asm().Call(42).Ret().Code(), erOutOfProcRange},
      {"handler past the end", std::string(1, '\x13') + Le32(50) + Le32(kNoHandler) + Le32(kNoHandler) + Le32(0) + ret,
       ErOutOfRange},
      {"end of try without frame", Asm().EndBlock(ebEndOfTry).Ret().Code(), ErOutOfRange},
      {"assign to a constant", Asm().Assign(ConstInt(tS32, 1), Global(0)).Ret().Code(), erInvalidOpcodeParameter},
      {"element of a plain variable", Asm().Inc(Elem(Global(0), 0)).Ret().Code(), erInvalidType},
  };
  for (const BadCode& c : cases) {
    SCOPED_TRACE(c.name);
    tables.procs = {Internal(c.code, "!MAIN")};
    // Each of these containers still loads; the faults in the code are reported by RunMain.
    ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
    EXPECT_FALSE(exec.RunMain());
    EXPECT_EQ(exec.ErrorCode(), c.error);
  }
}

TEST_F(Executor, ArrayIndexOutOfRangeIsCatchable) {
  tables.vars = {Var(tArrayS32), Var(tS32), Var(tS32)};
  Asm a;
  auto except = a.NewLabel(), end = a.NewLabel();
  a.Try(Asm::kNoLabel, except, Asm::kNoLabel, end);
  a.Assign(ElemBy(Global(0), Global(1)), ConstInt(tS32, 1)).EndBlock(ebEndOfTry);
  a.Bind(except).Assign(Global(2), ConstInt(tS32, 7)).EndBlock(ebEndOfExcept);
  a.Bind(end).Ret();
  tables.procs = {Internal(a.Code(), "!MAIN")};
  ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
  // The length can be set only after the load has created the variable. With three elements the
  // valid indices are 0 to 2, so the index 3 stored below is the first one out of range.
  ASSERT_TRUE(SetArrayLength(exec.GlobalVar(0)->Data(), exec.GlobalVar(0)->FType, 3));
  exec.Globals().SetInt(1, 3);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(2), 7);
}

TEST_F(Executor, SetOperationsNeedTheSameSetType) {
  tables.vars = {Var(tSet8), Var(tSet16), Var(tU8), Var(tSet8)};
  struct Case {
    // The builder methods return a reference to the builder, so std::move takes the code out of
    // the temporary before it is gone.
    Asm code;
    TKVException error;
  } cases[] = {
      {std::move(Asm().Compare(cmpEqual, Global(2), Global(0), Global(1)).Ret()), ErTypeMismatch},
      {std::move(Asm().Calc(calcAdd, Global(0), Global(1)).Ret()), ErTypeMismatch},
      {std::move(Asm().Assign(Global(0), Global(1)).Ret()), ErTypeMismatch},
      {std::move(Asm().Compare(cmpLess, Global(2), Global(0), Global(3)).Ret()), ErTypeMismatch},
      {std::move(Asm().Compare(cmpIn, Global(2), ConstInt(tU8, 8), Global(0)).Ret()), erOutofRecordRange},
      {std::move(Asm().Calc(calcAdd, Global(0), Global(3)).Compare(cmpIn, Global(2), Const(tU8, "\x03"), Global(0)).Ret()),
       ErNoError},
  };
  for (Case& c : cases) {
    tables.procs = {Internal(c.code.Code(), "!MAIN")};
    ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
    // 0x08 is bit 3, the set holding just element 3. The last case adds it to the empty set and
    // then finds 3 in the result.
    As<std::uint8_t>(exec.GlobalVar(3)->Data()) = 0x08;
    // The result is not checked because the table mixes failing and succeeding cases; the error
    // code covers both.
    exec.RunMain();
    EXPECT_EQ(exec.ErrorCode(), c.error);
    if (c.error == ErNoError) {
      EXPECT_EQ(IntGlobal(2), 1);
    }
  }
}

// Text in a variant is converted when the other operand is a number: " 12 " times 2 is 24 in spite
// of the blanks, while "abc" is a type mismatch. Two texts are joined by calcAdd. Global(1) is not
// assigned, so it is the 0 behind the division error.
TEST_F(Executor, VariantOperationsMapTheirErrors) {
  tables.vars = {Var(tVariant), Var(tS32), Var(tString)};
  struct Case {
    Asm code;
    TKVException error;
    const char* result;
  } cases[] = {
      {std::move(Asm().Assign(Global(0), ConstText(tString, "abc")).Calc(calcMul, Global(0), ConstInt(tS32, 2)).Ret()),
       ErTypeMismatch, ""},
      {std::move(Asm().Assign(Global(0), ConstText(tString, " 12 ")).Calc(calcMul, Global(0), ConstInt(tS32, 2)).Assign(Global(2), Global(0)).Ret()),
       ErNoError, "24"},
      {std::move(Asm().Assign(Global(0), ConstInt(tS32, 1)).Calc(calcDiv, Global(0), Global(1)).Ret()), ErDivideByZero, ""},
      {std::move(Asm().Assign(Global(0), ConstText(tString, "1.5")).Calc(calcAdd, Global(0), Const(tDouble, std::string("\0\0\0\0\0\0\xE0\x3F", 8))).Assign(Global(2), Global(0)).Ret()),
       ErNoError, "2"},
      {std::move(Asm().Assign(Global(0), ConstText(tString, "x")).Calc(calcAdd, Global(0), ConstText(tString, "y")).Assign(Global(2), Global(0)).Ret()),
       ErNoError, "xy"},
  };
  for (Case& c : cases) {
    tables.procs = {Internal(c.code.Code(), "!MAIN")};
    ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
    exec.RunMain();
    EXPECT_EQ(exec.ErrorCode(), c.error) << exec.ErrorText();
    if (c.error == ErNoError) {
      // Global(2) is a string, so assigning the variant to it turns any result, numbers included,
      // into comparable text.
      EXPECT_EQ(exec.Globals().GetString(2).str(), c.result);
    }
  }
}

TEST_F(Executor, NativesReadParametersWriteResultsAndReportFailures) {
  tables.vars = {Var(tS32), Var(tString)};
  // Registered in lower case and imported as TWICE, so natives are matched without regard to case.
  exec.RegisterNative("twice", [](TPSExec&, TPSStack& stack) {
    stack.SetInt(-2, stack.GetInt(-1) * 2);  // this test pushes the result slot first, the parameter on top
    return true;
  });
  // Returning false without raising an error gives the general erCouldNotCallProc.
  exec.RegisterNative("Fails", [](TPSExec&, TPSStack&) { return false; });
  // The C++ exception must not leave the executor; it becomes erException with the text of what()
  // behind a prefix.
  exec.RegisterNative("Throws", [](TPSExec&, TPSStack&) -> bool { throw std::runtime_error("boom"); });
  exec.RegisterNative("Raises", [](TPSExec& e, TPSStack&) {
    // An error the native raises itself is kept and is not replaced by the general one for
    // returning false.
    e.RaiseError(erCustomError, "mine");
    return false;
  });
  auto call = [&](std::uint32_t proc) {
    Asm a;
    // The reference to Global(0) is pushed and popped again before the call, so the native finds
    // 21 on top and the result slot below it. After the call, Pop removes the 21 and Local(1)
    // holds the result.
    a.PushType(tS32).Push(ConstInt(tS32, 21)).PushVar(Global(0)).Pop().Call(proc).Pop().Assign(Global(0), Local(1)).Ret();
    return a;
  };
  const std::vector<ProcEntry> natives = {External("TWICE"), External("FAILS"), External("THROWS"), External("RAISES")};
  Asm ok = call(1);
  ASSERT_TRUE(Run(ok, natives)) << exec.ErrorText();
  EXPECT_EQ(IntGlobal(0), 42);
  struct Case {
    std::uint32_t proc;
    TKVException code;
    const char* text;
  } cases[] = {{2, erCouldNotCallProc, "Could not call proc"},
               {3, erException, "Exception: boom"},
               {4, erCustomError, "mine"}};
  for (const Case& c : cases) {
    Asm a = call(c.proc);
    EXPECT_FALSE(Run(a, natives));
    EXPECT_EQ(exec.ErrorCode(), c.code);
    EXPECT_EQ(exec.ErrorText(), c.text);
  }
}

// Clearing for the end of the process unloads as Clear() does: the globals are finalised and
// gone, and the executor loads and runs again; only the script's own procedures stay in memory.
TEST_F(Executor, ClearingForTheProcessEndUnloadsAsClearDoes) {
  tables.vars = {Var(tS32), Var(tString)};
  exec.RegisterNative("twice", [](TPSExec&, TPSStack& stack) {
    stack.SetInt(-2, stack.GetInt(-1) * 2);
    return true;
  });
  Asm a;
  a.Assign(Global(1), ConstText(tString, "kept until the end"));
  a.PushType(tS32).Push(ConstInt(tS32, 21)).PushVar(Global(0)).Pop().Call(1).Pop().Assign(Global(0), Local(1)).Ret();
  // The second round loads into the same executor without registering the native again, so the
  // registration has to survive the clearing.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Run(a, {External("TWICE")})) << exec.ErrorText();
    EXPECT_EQ(IntGlobal(0), 42);
    EXPECT_EQ(exec.Globals().GetString(1).str(), "kept until the end");
    exec.ClearLeavingCodeToExit();
    EXPECT_EQ(exec.Status(), ExecStatus::Unloaded);
    EXPECT_EQ(exec.ProcCount(), 0u);
    EXPECT_EQ(exec.Globals().Count(), 0u);
  }
}

TEST_F(Executor, UnboundExternalFailsTheLoad) {
  // Main does not call the external. The load fails all the same, because externals are bound when
  // the container is loaded and not when they are called.
  tables.procs = {Internal(Asm().Ret().Code(), "!MAIN"), External("NOSUCHNATIVE")};
  EXPECT_FALSE(exec.LoadCompiled(WriteContainer(tables)));
  EXPECT_EQ(exec.Status(), ExecStatus::Unloaded);
  EXPECT_EQ(exec.ErrorText(), "Cannot Import NOSUCHNATIVE");
}

TEST_F(Executor, StopAndPauseFromTheStepHook) {
  tables.vars = {Var(tS32)};
  Asm a;
  auto loop = a.NewLabel();
  a.Bind(loop).Inc(Global(0)).Goto(loop);
  int steps = 0;
  // The loop has two instructions, so ten steps make five increments before the pause. The counter
  // goes on across the resume, and Stop at step 20 ends an otherwise endless loop without an
  // error.
  exec.OnStep = [&](TPSExec& e) {
    if (++steps == 10) e.Pause();
    if (steps == 20) e.Stop();
  };
  // A pause asked for by the hook is no failure, so the run returns true.
  EXPECT_TRUE(Run(a));
  EXPECT_EQ(exec.Status(), ExecStatus::Paused);
  EXPECT_EQ(IntGlobal(0), 5);
  EXPECT_TRUE(exec.RunMain());  // resumes
  EXPECT_EQ(exec.Status(), ExecStatus::Loaded);
  EXPECT_EQ(exec.ErrorCode(), ErNoError);
  EXPECT_EQ(steps, 20);
}

TEST_F(Executor, StepHookSeesEveryInstructionOfACompareAndJump) {
  // Unobserved, the loop takes a COMPARE and the jump that reads its result in one step; an
  // observer still sees both, at their own positions, and the same result comes out.
  tables.vars = {Var(tS32), Var(tU8)};
  Asm a;
  auto loop = a.NewLabel(), done = a.NewLabel();
  a.Bind(loop).Compare(cmpLess, Global(1), Global(0), ConstInt(tS32, 3)).CondNotGoto(done, Global(1));
  a.Inc(Global(0)).Goto(loop);
  a.Bind(done).Ret();
  // This run has no hook and the next one has; Run loads the container again, so both count from 0
  // and must end at 3.
  EXPECT_TRUE(Run(a));
  EXPECT_EQ(IntGlobal(0), 3);
  std::vector<std::uint32_t> positions;
  exec.OnStep = [&](TPSExec& e) { positions.push_back(e.Position()); };
  EXPECT_TRUE(Run(a));
  EXPECT_EQ(IntGlobal(0), 3);
  // Each round is COMPARE, jump, INC, GOTO, so index 4 is the second COMPARE. Index 12 is the last
  // COMPARE, 13 its jump and 14 the RET.
  ASSERT_EQ(positions.size(), 3u * 4 + 3);  // three rounds of four, then COMPARE, jump, RET
  EXPECT_LT(positions[0], positions[1]);
  EXPECT_EQ(positions[4], positions[0]);
  EXPECT_EQ(positions[13], positions[1]);
}

TEST_F(Executor, CallProcRunsOneProcedureWithHostValues) {
  tables.vars = {Var(tS32)};
  tables.procs = {Internal(Asm().Ret().Code(), "!MAIN"), Internal(FibProc().Code(), "FIB")};
  ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
  std::int32_t result = 0, n = 10;
  // The host values go in the order in which script code would push them, result first and then n.
  // The procedure works on the host variables themselves, so fib(10) = 55 appears in result.
  ASSERT_TRUE(exec.CallProc({{&result, exec.Type(tS32)}, {&n, exec.Type(tS32)}}, 1)) << exec.ErrorText();
  EXPECT_EQ(result, 55);
  EXPECT_EQ(exec.Stack().Count(), 0u);
  // A value without storage is refused before it can leave anything on the stack.
  EXPECT_FALSE(exec.CallProc({{nullptr, exec.Type(tS32)}}, 1));
  EXPECT_EQ(exec.Stack().Count(), 0u);
}

// A procedure pointer that was not assigned holds 0, which is also the number of main. Refusing
// that number turns a call through an empty pointer into an error instead of a restart of main.
TEST_F(Executor, CallVarRefusesTheMainProcedure) {
  tables.vars = {Var(tProcPtr)};
  Asm a;
  a.Op(opCallVar).With(Global(0)).Ret();
  EXPECT_FALSE(Run(a));
  EXPECT_EQ(exec.ErrorCode(), erOutOfProcRange);
}

TEST_F(Executor, PCharKeepsTheTextOfATemporary) {
  tables.vars = {Var(tPChar), Var(tString), Var(tVariant)};
  Asm a;
  // The PChar is taken from text held by the variant, and the variant is then overwritten with 5.
  // Reading the text afterwards works only if the PChar keeps it alive by itself.
  a.Assign(Global(2), ConstText(tString, "from a variant")).Assign(Global(0), Global(2));
  a.Assign(Global(2), ConstInt(tS32, 5)).Assign(Global(1), Global(0)).Ret();
  ASSERT_TRUE(Run(a)) << exec.ErrorText();
  EXPECT_EQ(exec.Globals().GetString(1).str(), "from a variant");
}

// A minimal object whose handle the test stores in a script variable.
class Probe final : public TObject {
 public:
  std::string ClassName() const override { return "TProbe"; }
};

TEST_F(Executor, FreedObjectsAreNullPointerErrors) {
  tables.vars = {Var(tClass, "OBJ"), Var(tS32)};
  auto probe = std::make_unique<Probe>();
  exec.RegisterNative("USEOBJ", [](TPSExec& e, TPSStack& stack) {
    // ObjectOf has to raise the error itself for a dead handle: returning false alone would give
    // erCouldNotCallProc and not erNullPointerException.
    return e.ObjectOf(As<std::uint32_t>(stack.GetItem(stack.Count() - 1)->Data())) != nullptr;
  });
  Asm a;
  // Class -> Integer -> Class keeps the handle.
  a.Assign(Global(1), Global(0)).Assign(Global(0), Global(1)).Push(Global(0)).Call(1).Pop().Ret();
  tables.procs = {Internal(a.Code(), "!MAIN"), External("USEOBJ")};
  ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
  // A class variable holds the 32-bit handle and not a pointer, which is why it survives the trip
  // through an integer.
  As<std::uint32_t>(exec.GlobalVarByName("OBJ")->Data()) = probe->Handle();
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(static_cast<std::uint32_t>(IntGlobal(1)), probe->Handle());
  probe.reset();
  // Run again without a new load, so OBJ still holds the handle of the deleted object.
  EXPECT_FALSE(exec.RunMain());
  EXPECT_EQ(exec.ErrorCode(), erNullPointerException);
}

TEST_F(Executor, RunWithoutMainAndResetGlobals) {
  tables.vars = {Var(tString)};
  tables.procs = {Internal(Asm().Assign(Global(0), ConstText(tString, "x")).Ret().Code())};
  tables.mainProcNo = kNoMainProc;
  ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
  // Having no main block is not an error: the run is refused, but the error code stays clear.
  EXPECT_FALSE(exec.RunMain());
  EXPECT_EQ(exec.ErrorCode(), ErNoError);
  tables.mainProcNo = 0;
  ASSERT_TRUE(exec.LoadCompiled(WriteContainer(tables)));
  // Without this flag the globals keep their values after a run, as the other tests rely on. With
  // it, the "x" assigned by main is already gone when RunMain returns.
  exec.ResetGlobalsAfterRun = true;
  ASSERT_TRUE(exec.RunMain());
  EXPECT_EQ(exec.Globals().GetString(0).str(), "");
}

}  // namespace
}  // namespace brn
