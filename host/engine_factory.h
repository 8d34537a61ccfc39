#pragma once
// The engine parts a host is built from in this build.
#include "host/engine_ports.h"

namespace brn {

ScriptEngineParts MakeScriptEngineParts();

}  // namespace brn
