#include "host/engine_factory.h"

#include <vector>

#include "engine/runtime/class_importer.h"

namespace brn {
namespace {

// This build has no compiler yet: every compilation fails with one error that says so, so that
// nothing is ever reported as compiled or run.
class UnavailableCompiler final : public ScriptCompilerPort {
 public:
  void SetOnUses(UsesHook) override {}
  void SetExportCheck(ExportCheckHook) override {}
  TPSCompilerFlags Flags() const override { return flags_; }
  void SetFlags(const TPSCompilerFlags& flags) override { flags_ = flags; }
  bool Compile(std::string_view) override {
    messages_.clear();
    MakeError("", ecCustomError, "The script compiler is not part of this build yet");
    return false;
  }
  bool GetOutput(std::string&) const override { return false; }
  bool GetDebugOutput(std::string&) const override { return false; }
  std::size_t MessageCount() const override { return messages_.size(); }
  const TPSPascalCompilerMessage* Message(std::size_t index) const override {
    return index < messages_.size() ? messages_[index].get() : nullptr;
  }
  TPSPascalCompilerMessage* MakeError(std::string_view module, std::uint8_t code,
                                      std::string_view param) override {
    messages_.push_back(std::make_unique<TPSPascalCompilerError>(std::string(module), code, std::string(param)));
    messages_.back()->SetCustomPos(0, 1, 1);
    return messages_.back().get();
  }
  std::string AddDelphiFunction(std::string_view decl) override {
    throw EPSCompilerException(FormatMessageText(compiler_exception_text::kUnableToRegisterFunction, decl));
  }
  void AddExportedVariable(std::string_view name, std::string_view) override {
    throw EPSCompilerException(FormatMessageText(compiler_exception_text::kInvalidTypeForVar, name));
  }

 private:
  TPSCompilerFlags flags_;
  std::vector<std::unique_ptr<TPSPascalCompilerMessage>> messages_;
};

// This build has no executor yet: it never holds a program, so every run fails at once.
class UnavailableExecutor final : public ScriptExecutorPort {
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
  bool LoadCompiled(std::string_view) override { return false; }
  bool LoadDebugData(std::string_view) override { return false; }
  void SetDebugEnabled(bool) override {}
  bool RunMain() override { return false; }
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
  parts.compiler = std::make_unique<UnavailableCompiler>();
  parts.executor = std::make_unique<UnavailableExecutor>();
  parts.newClassImporter = [] { return std::make_shared<TPSRuntimeClassImporter>(); };
  return parts;
}

}  // namespace brn
