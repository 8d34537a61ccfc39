// brnRuntime <script> [ignored...]: compiles and runs one script file. Failures are reported on
// standard error, one line each, and in the exit status; without an argument it ends silently.
#include <cstdio>

#include "host/runtime_report.h"
#include "host/uRuntime.h"
#include "platform/system/large_pages.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  brn::UseLargePagesForHeap();
  brn::RuntimeReport report;
  {
    brn::TfrmRuntime host;
    report = brn::RunScriptFileReported(host, argv[1]);
    // The process ends here: its translated code goes with it, unfreed.
    host.sysScript().Exec().ClearLeavingCodeToExit();
  }
  for (const auto& line : report.errorLines) std::fprintf(stderr, "%s\n", line.c_str());
  return report.exitStatus;
}
