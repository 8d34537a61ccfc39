// The executor's dispatch loop on hand-built bytecode: an integer counting loop and recursive fib
// through CALL, the two shapes later compared against other script engines.
#include <benchmark/benchmark.h>

#include "engine/runtime/uPSRuntime.h"
#include "engine/util/container_writer.h"
#include "engine/util/opcodes.h"

namespace brn {
namespace {

// Copies the value's bytes as they lie in memory, so operands come out little-endian only on a
// little-endian host.
std::string Le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Var(std::uint32_t v) { return std::string(1, '\0') + Le32(v); }
std::string Local(std::int32_t n) { return Var(kStackBaseBias + static_cast<std::uint32_t>(n)); }
// Operand kind 1 names its type ahead of the value; type 0 is the s32 entry that Tables puts
// first.
std::string ConstS32(std::int32_t v) { return std::string(1, '\1') + Le32(0) + Le32(static_cast<std::uint32_t>(v)); }
std::string Op(Opcode op) { return std::string(1, static_cast<char>(op)); }

// Code blocks become procedures in the order given: the first is the main procedure, and a call of
// procedure 1 reaches the second.
ContainerTables Tables(std::vector<std::string> codes, std::uint32_t vars) {
  ContainerTables t;
  TypeEntry s32, u8;
  s32.base = btS32;
  u8.base = btU8;
  t.types = {s32, u8};
  // Global 2 alone gets type 1 (u8), because LoopCode keeps its comparison result there.
  for (std::uint32_t i = 0; i < vars; ++i) t.vars.push_back(VarEntry{i == 2 ? 1u : 0u, false, ""});
  for (auto& c : codes) {
    ProcEntry p;
    p.codeBlock = std::move(c);
    t.procs.push_back(std::move(p));
  }
  t.mainProcNo = 0;
  return t;
}

// sum := 0; i := 0; while i < n do begin sum := sum + i; Inc(i) end
std::string LoopCode() {
  // Globals: 0 is sum, 1 is i, 2 the condition, 3 is n. The two zero assignments have no bytecode,
  // so the loop counts on sum and i being zero after each LoadCompiled.
  std::string body = Op(opCalc) + '\0' + Var(0) + Var(1) + Op(opInc) + Var(1);
  std::string test = Op(opCompare) + '\3' + Var(2) + Var(1) + Var(3);
  std::string cond = Op(opCondNotGoto);
  const std::uint32_t gotoSize = 5;
  // Distances count from the end of the jump instruction: the body's 18 bytes plus the 5 of the
  // closing goto make 23, which lands on opRet.
  std::string code = test + cond + Le32(static_cast<std::uint32_t>(body.size() + gotoSize)) + Var(2) + body;
  // 45 bytes precede the goto, so the distance is -(45 + 5) = -50, back to the comparison at byte
  // 0.
  code += Op(opGoto) + Le32(static_cast<std::uint32_t>(-static_cast<std::int32_t>(code.size() + gotoSize)));
  return code + Op(opRet);
}

void BM_IntegerLoop(benchmark::State& state) {
  TPSExec exec;
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  const std::string data = WriteContainer(Tables({LoopCode()}, 4));
  for (auto _ : state) {
    exec.LoadCompiled(data);
    exec.Globals().SetInt(3, n);
    if (!exec.RunMain()) state.SkipWithError(exec.ErrorText().c_str());
    benchmark::DoNotOptimize(exec.Globals().GetInt(0));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IntegerLoop)->Arg(1000000);

// fib(n) with the result slot pushed before the parameter.
std::string FibCode() {
  const std::string p1 = Local(-1), p2 = Local(-2);
  // Local 2 receives Fib(n - 1) and local 3 is the argument; opPop drops only the argument, so the
  // next result slot becomes local 3 and its argument local 4.
  std::string tail = Op(opPushType) + Le32(0) + Op(opPush) + p1 + Op(opCalc) + '\1' + Local(3) + ConstS32(1) +
                     Op(opCall) + Le32(1) + Op(opPop);
  tail += Op(opPushType) + Le32(0) + Op(opPush) + p1 + Op(opCalc) + '\1' + Local(4) + ConstS32(2) + Op(opCall) +
          Le32(1) + Op(opPop);
  tail += Op(opAssign) + p2 + Local(2) + Op(opCalc) + '\0' + p2 + Local(3) + Op(opRet);
  std::string base = Op(opAssign) + p2 + p1 + Op(opRet);
  // Local 1 holds n < 2; when it is false, the jump skips the 12 bytes of base.
  std::string head = Op(opPushType) + Le32(1) + Op(opCompare) + '\3' + Local(1) + p1 + ConstS32(2) +
                     Op(opCondNotGoto) + Le32(static_cast<std::uint32_t>(base.size())) + Local(1);
  return head + base + tail;
}

void BM_RecursiveFib(benchmark::State& state) {
  TPSExec exec;
  const std::string main = Op(opPushType) + Le32(0) + Op(opPush) + ConstS32(static_cast<std::int32_t>(state.range(0))) +
                           Op(opCall) + Le32(1) + Op(opPop) + Op(opAssign) + Var(0) + Local(1) + Op(opRet);
  const std::string data = WriteContainer(Tables({main, FibCode()}, 1));
  for (auto _ : state) {
    exec.LoadCompiled(data);
    if (!exec.RunMain()) state.SkipWithError(exec.ErrorText().c_str());
    benchmark::DoNotOptimize(exec.Globals().GetInt(0));
  }
}
BENCHMARK(BM_RecursiveFib)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brn
