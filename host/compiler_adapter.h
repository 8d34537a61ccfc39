/*
 * Puts the script compiler behind ScriptCompilerPort, so that the facade can drive it without
 * knowing its type. The adapter owns one compiler for its whole life; the inline methods pass
 * straight through, and the others convert hooks or switches.
 */
#pragma once
// The script compiler as the facade drives it.
#include <memory>

#include "engine/compiler/uPSCompiler.h"
#include "host/engine_ports.h"

namespace brn {

class CompilerAdapter final : public ScriptCompilerPort {
 public:
  CompilerAdapter() : compiler_(std::make_unique<TPSPascalCompiler>()) {}

  void SetOnUses(UsesHook hook) override;
  void SetExportCheck(ExportCheckHook hook) override;
  TPSCompilerFlags Flags() const override;
  void SetFlags(const TPSCompilerFlags& flags) override;
  bool Compile(std::string_view text) override { return compiler_->Compile(text); }
  bool GetOutput(std::string_view& data) const override { return compiler_->GetOutput(data); }
  bool GetDebugOutput(std::string_view& data) const override { return compiler_->GetDebugOutput(data); }
  std::size_t MessageCount() const override { return compiler_->MsgCount(); }
  const TPSPascalCompilerMessage* Message(std::size_t index) const override { return compiler_->Msg(index); }
  TPSPascalCompilerMessage* EditableMessage(std::size_t index) override { return compiler_->Msg(index); }
  void ClearResults() override { compiler_->ClearResults(); }
  void SetLineMap(LineMapHook hook) override;
  TPSPascalCompilerMessage* MakeError(std::string_view module, std::uint8_t code, std::string_view param) override {
    return compiler_->MakeError(module, code, param);
  }
  // The result is dereferenced at once, so a refused declaration has to arrive as an exception and
  // not as a null pointer.
  std::string AddDelphiFunction(std::string_view decl) override { return compiler_->AddDelphiFunction(decl)->name.name; }
  void AddExportedVariable(std::string_view name, std::string_view typeName) override {
    compiler_->AddVariableN(name, typeName);
  }
  // The pointer stays owned here; a caller must not delete it or keep it beyond the adapter.
  TPSPascalCompiler* Compiler() override { return compiler_.get(); }

 private:
  std::unique_ptr<TPSPascalCompiler> compiler_;
};

}  // namespace brn
