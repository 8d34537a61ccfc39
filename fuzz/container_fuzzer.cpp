// Container bytes -> the disassembler and the executor's loader; a program that loads is run under
// the limits of fuzz_limits.h, twice, each time on a fresh executor: once under the step hook
// (every instruction in its general form) and once without one (the fused and checked-frame forms
// the loader chose for the frames it could prove).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/debug/uPSDebugger.h"
#include "engine/disasm/uPSDisassembly.h"
#include "fuzz/fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  brn::Disassemble(bytes, text);
  {
    brn::TPSDebugExec exec;
    std::uint64_t steps = 0;
    brn::fuzz::LimitRun(exec, steps);
    if (!exec.LoadCompiled(bytes)) return 0;
    exec.RunMain();
  }
  brn::TPSDebugExec exec;
  brn::fuzz::LimitHookFreeRun(exec);
  if (exec.LoadCompiled(bytes)) exec.RunMain();
  return 0;
}
