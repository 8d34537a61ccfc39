// Script text -> compilation (see fuzz_host.h for what is registered); a script that compiles is disassembled and run under the limits of fuzz_limits.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/disasm/uPSDisassembly.h"
#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_limits.h"
#include "host/executor_adapter.h"
#include "host/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<brn::TPSScript> owner = brn::fuzz::MakeFuzzScript();
  brn::TPSScript& script = *owner;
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
