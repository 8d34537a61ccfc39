#include "host/engine_factory.h"

#include "engine/runtime/class_importer.h"
#include "host/compiler_adapter.h"

namespace brn {
namespace {

// This build has no executor yet: it takes every compiled program and runs nothing, so a script
// that compiles ends successfully without running.
class NoExecutor final : public ScriptExecutorPort {
 public:
  void SetOnStep(std::function<void()>) override {}
  void SetNotificationVariantHooks(std::function<void(std::string_view, Variant&)>,
                                   std::function<void(std::string_view, const Variant&)>) override {}
  void Clear() override {}
  void ResetError() override {}
  void ClearSpecialImports() override {}
  void ResetNatives() override {}
  void RegisterClassImporter(TPSRuntimeClassImporter&) override {}
  void RegisterNativeCall(std::string_view, TPSNativeRoutine) override {}
  bool LoadCompiled(std::string_view) override { return true; }
  bool LoadDebugData(std::string_view) override { return false; }
  void SetDebugEnabled(bool) override {}
  bool RunMain() override { return true; }
  void Stop() override {}
  TPSExecStatus Status() const override { return TPSExecStatus::Unloaded; }
  std::uint8_t ErrorCode() const override { return 0; }
  std::string ErrorText() const override { return {}; }
  TPSVariable* GlobalVarByName(std::string_view) override { return nullptr; }
  void SetObject(TPSVariable*, TObject*) override {}
};

}  // namespace

ScriptEngineParts MakeScriptEngineParts() {
  ScriptEngineParts parts;
  parts.compiler = std::make_unique<CompilerAdapter>();
  parts.executor = std::make_unique<NoExecutor>();
  parts.newClassImporter = [] { return std::make_shared<TPSRuntimeClassImporter>(); };
  return parts;
}

}  // namespace brn
