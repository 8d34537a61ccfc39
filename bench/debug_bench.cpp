// Debug information costs nothing on a normal run: recursive fib, compiled from a script, run by
// the plain executor and by the debug executor without and with debug information loaded (no
// observer), and with a source-line observer for comparison.
#include <benchmark/benchmark.h>

#include "engine/compiler/uPSCompiler.h"
#include "engine/debug/uPSDebugger.h"

namespace brn {
namespace {

const char* const kFib =
    "var r, n: Integer;\n"
    "function Fib(N: Integer): Integer;\n"
    "begin\n"
    "  if N < 2 then Result := N else Result := Fib(N - 1) + Fib(N - 2);\n"
    "end;\n"
    "begin\n"
    "  r := Fib(n);\n"
    "end.\n";

struct Compiled {
  std::string code, debug;
};

const Compiled& FibScript() {
  static const Compiled compiled = [] {
    TPSPascalCompiler c;
    Compiled out;
    if (!c.Compile(kFib) || !c.GetOutput(out.code) || !c.GetDebugOutput(out.debug)) std::abort();
    return out;
  }();
  return compiled;
}

enum Setup { kPlain, kDebugExecNoInfo, kDebugInfo, kDebugInfoObserved };

void BM_FibScript(benchmark::State& state) {
  const Setup setup = static_cast<Setup>(state.range(1));
  std::unique_ptr<TPSExec> exec;
  if (setup == kPlain) exec = std::make_unique<TPSExec>();
  else exec = std::make_unique<TPSDebugExec>();
  auto* debug = dynamic_cast<TPSDebugExec*>(exec.get());
  std::uint64_t lines = 0;
  if (setup == kDebugInfoObserved)
    debug->OnSourceLine = [&](TPSDebugExec&, const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) {
      ++lines;
    };
  const Compiled& script = FibScript();
  for (auto _ : state) {
    exec->LoadCompiled(script.code);
    if (setup >= kDebugInfo) debug->LoadDebugData(script.debug);
    exec->Globals().SetInt(1, static_cast<std::int32_t>(state.range(0)));
    if (!exec->RunMain()) state.SkipWithError(exec->ErrorText().c_str());
    benchmark::DoNotOptimize(exec->Globals().GetInt(0));
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_FibScript)
    ->ArgNames({"n", "setup"})
    ->Args({25, kPlain})
    ->Args({25, kDebugExecNoInfo})
    ->Args({25, kDebugInfo})
    ->Args({25, kDebugInfoObserved})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brn
