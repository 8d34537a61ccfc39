// Debug-information bytes -> the debug executor's loader, then the lookups a report makes. The
// loader reads debug information only for a loaded program, so every input is read against one
// small program compiled once, which then runs with the rows it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/compiler/uPSCompiler.h"
#include "engine/debug/uPSDebugger.h"

namespace {

const char* const kProgram =
    "var Total, Count: Integer;\n"
    "procedure Add(N: Integer; const Name: String);\n"
    "var T: Integer; S: String;\n"
    "begin\n"
    "  T := N * 2;\n"
    "  S := Name;\n"
    "  Total := Total + T + Length(S);\n"
    "end;\n"
    "function Twice(X: Integer): Integer;\n"
    "begin\n"
    "  Result := X + X;\n"
    "end;\n"
    "begin\n"
    "  Add(Twice(1), 'a');\n"
    "  Count := Total;\n"
    "end.\n";

std::string& Container() {
  static std::string code;
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brn::TPSPascalCompiler compiler;
  if (!compiler.Compile(kProgram) || !compiler.GetOutput(Container())) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brn::TPSDebugExec exec;
  if (!exec.LoadCompiled(Container())) std::abort();
  if (!exec.LoadDebugData(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  for (std::uint32_t proc = 0; proc < 5; ++proc) {
    exec.GetProcName(proc);
    for (std::uint32_t n = 0; n < 3; ++n) {
      exec.GetProcParamName(proc, n);
      exec.GetProcVarName(proc, n);
    }
    exec.FindPosition(proc, 0);
    exec.PositionAtOrBefore(proc, 1 << 20);
  }
  exec.GetGlobalVarName(0);
  exec.GetGlobalVarName(1);
  // Running reports the rows the debug information gives for every position reached.
  exec.OnSourceLine = [](brn::TPSDebugExec&, const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) {};
  exec.RunMain();
  return 0;
}
