// Script text -> the host's compilation (its whole library is in play, confined: fuzz_host.h); a
// script that compiles is disassembled and run under the limits of fuzz_limits.h.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    brn::TfrmRuntime host;
    brn::fuzz::AddOutputRoutines(host);
    brn::TPSScript& script = host.sysScript();
    script.Script() = brn::SplitScriptLines(std::string(reinterpret_cast<const char*>(data), size));
    if (script.CompileScript()) {
      std::string code, text;
      script.ReadCompiledCode(code);
      brn::Disassemble(code, text);
      if (auto* executor = dynamic_cast<brn::ExecutorAdapter*>(&script.Exec())) {
        executor->Exec().SetMemoryLimits(brn::fuzz::kDataBytes, brn::fuzz::kStackBytes);
        std::uint64_t steps = 0;
        script.OnLine = [&steps](brn::TPSScript& s) {
          if (++steps == brn::fuzz::kStepBudget) s.StopRunning();
        };
        script.RunCompiled();
      }
    }
  }
  brn::fuzz::ClearScratch();
  return 0;
}
