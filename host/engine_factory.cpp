/*
 * Builds the real engine for a host: new compiler and executor adapters, and a factory that makes
 * one class importer for each call.
 */
#include "host/engine_factory.h"

#include "engine/runtime/class_importer.h"
#include "host/compiler_adapter.h"
#include "host/executor_adapter.h"

namespace brn {

ScriptEngineParts MakeScriptEngineParts() {
  ScriptEngineParts parts;
  parts.compiler = std::make_unique<CompilerAdapter>();
  parts.executor = std::make_unique<ExecutorAdapter>();
  parts.newClassImporter = [] { return std::make_shared<TPSRuntimeClassImporter>(); };
  return parts;
}

}  // namespace brn
