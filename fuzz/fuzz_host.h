#pragma once
// The facade the script target and the seed writer compile with: the engine with its built-ins and
// the two output routines the test scripts call (their output is dropped), so that the seeds
// compile. The host's library (files, processes, dialogs, the class plugins) is left out until the
// platform layer can confine what a fuzzed script does to a scratch folder.
#include <memory>

#include "host/engine_factory.h"
#include "host/uPSComponent.h"

namespace brn::fuzz {

inline std::unique_ptr<TPSScript> MakeFuzzScript() {
  auto script = std::make_unique<TPSScript>(MakeScriptEngineParts());
  script->CompilerOptions = {icAllowNoBegin, icAllowUnit, icAllowNoEnd};
  script->OnCompile = [](TPSScript& s) {
    s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "procedure Print(const S: String);");
    s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "procedure PrintInt(I: Int64);");
  };
  return script;
}

}  // namespace brn::fuzz
