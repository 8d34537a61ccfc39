// Debug-information bytes -> the debug executor's loader, then the lookups a report makes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/debug/uPSDebugger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brn::TPSDebugExec exec;
  if (!exec.LoadDebugData(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  for (std::uint32_t proc = 0; proc < 4; ++proc) {
    exec.GetProcName(proc);
    exec.GetProcParamName(proc, 0);
    exec.GetProcVarName(proc, 1);
    exec.FindPosition(proc, 0);
    exec.PositionAtOrBefore(proc, 1 << 20);
  }
  exec.GetGlobalVarName(0);
  return 0;
}
