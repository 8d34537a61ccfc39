// brnRuntimeBench <script>: runs a workload as brnRuntime does, with one routine more,
// procedure Print(const S: String), which writes its text and a line break on standard output.
// The workloads print their checksums with it, so that compare.sh can check that a workload and
// its Lua and Free Pascal twins computed the same thing.
#include <cstdio>

#include "engine/runtime/stack.h"
#include "host/runtime_report.h"
#include "host/uRuntime.h"
#include "platform/system/large_pages.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  brn::UseLargePagesForHeap();
  brn::RuntimeReport report;
  {
    brn::TfrmRuntime host;
    brn::TPSScript& script = host.sysScript();
    auto hostCompile = script.OnCompile;
    script.OnCompile = [hostCompile](brn::TPSScript& s) {
      if (hostCompile) hostCompile(s);
      s.RegisterNativeFunction(
          [](brn::TPSExec&, brn::TPSStack& stack) {
            const brn::ScriptString text = stack.GetString(-1);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
            return true;
          },
          "procedure Print(const S: String);");
    };
    report = brn::RunScriptFileReported(host, argv[1]);
    host.sysScript().Exec().ClearLeavingCodeToExit();  // as brnRuntime does
  }
  std::fflush(stdout);
  for (const auto& line : report.errorLines) std::fprintf(stderr, "%s\n", line.c_str());
  return report.exitStatus;
}
