// Script text -> the host's compilation (its whole library is in play, confined: fuzz_host.h); a
// script that compiles is disassembled and run under the limits of fuzz_limits.h, twice, each time
// on a fresh host: once under the step hook (every instruction in its general form) and once
// without one (the fused and checked-frame forms).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/disasm/uPSDisassembly.h"
#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_limits.h"
#include "host/executor_adapter.h"
#include "host/script_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brn::fuzz::ConfineProcess();
  return 0;
}

namespace {

// Under the step hook every instruction runs in its general form; without one the fused and
// checked-frame forms run, bounded by the executor's run budget.
enum class Pass { StepHook, HookFree };

// Compiles the text on a fresh host and runs it; false when it does not compile.
bool CompileAndRun(const std::string& text, Pass mode) {
  bool compiled = false;
  {
    brn::TfrmRuntime host;
    brn::fuzz::AddOutputRoutines(host);
    brn::TPSScript& script = host.sysScript();
    script.Script() = brn::SplitScriptLines(text);
    compiled = script.CompileScript();
    if (compiled) {
      if (mode == Pass::StepHook) {
        std::string code, listing;
        script.ReadCompiledCode(code);
        brn::Disassemble(code, listing);
      }
      if (auto* executor = dynamic_cast<brn::ExecutorAdapter*>(&script.Exec())) {
        std::uint64_t steps = 0;
        if (mode == Pass::StepHook) {
          // The facade installs the executor's step hook itself, from OnLine.
          executor->Exec().SetMemoryLimits(brn::fuzz::kDataBytes, brn::fuzz::kStackBytes);
          script.OnLine = [&steps](brn::TPSScript& s) {
            if (++steps == brn::fuzz::kStepBudget) s.StopRunning();
          };
        } else {
          // Without OnLine the facade runs the executor with no step hook.
          brn::fuzz::LimitHookFreeRun(executor->Exec());
          script.OnLine = nullptr;
        }
        script.RunCompiled();
      }
    }
  }
  brn::fuzz::ClearScratch();
  return compiled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (CompileAndRun(text, Pass::StepHook)) CompileAndRun(text, Pass::HookFree);
  return 0;
}
