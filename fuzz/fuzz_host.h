#pragma once
// The host the script target and the seed writer compile with: the real host, plus the two output
// routines the test scripts call (their output is dropped), so that the seeds compile.
#include "host/uRuntime.h"

namespace brn::fuzz {

inline void AddOutputRoutines(TfrmRuntime& host) {
  TPSScript& script = host.sysScript();
  auto hostCompile = script.OnCompile;
  script.OnCompile = [hostCompile](TPSScript& s) {
    if (hostCompile) hostCompile(s);
    s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "procedure Print(const S: String);");
    s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "procedure PrintInt(I: Int64);");
  };
}

}  // namespace brn::fuzz
