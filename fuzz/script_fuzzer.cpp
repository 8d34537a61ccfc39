// Script text -> the host's compilation (everything the host registers is in play); a script
// that compiles is disassembled and run under the limits of fuzz_limits.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/disasm/uPSDisassembly.h"
#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_limits.h"
#include "host/executor_adapter.h"
#include "host/script_file.h"
#include "host/uRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brn::TfrmRuntime host;
  brn::fuzz::AddOutputRoutines(host);
  brn::TPSScript& script = host.sysScript();
  script.Script() = brn::SplitScriptLines(std::string(reinterpret_cast<const char*>(data), size));
  if (!script.CompileScript()) return 0;
  std::string code, text;
  script.ReadCompiledCode(code);
  brn::Disassemble(code, text);
  auto* executor = dynamic_cast<brn::ExecutorAdapter*>(&script.Exec());
  if (!executor) return 0;
  std::uint64_t steps = 0;
  brn::fuzz::LimitRun(executor->Exec(), steps);
  script.RunCompiled();
  return 0;
}
