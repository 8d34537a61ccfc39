/*
 * Puts the debug executor behind ScriptExecutorPort and owns it. The short methods pass the call
 * on; class importers and native routines are first put into the form the executor takes. A
 * program has to be loaded with LoadCompiled before RunMain, and LoadDebugData supplies what
 * ErrorLocation reads afterwards.
 */
#pragma once
// The script executor as the facade drives it: the debug executor, which keeps the debug
// information and reports where errors arose.
#include <memory>

#include "engine/debug/uPSDebugger.h"
#include "engine/runtime/class_importer.h"
#include "host/engine_ports.h"

namespace brn {

class ExecutorAdapter final : public ScriptExecutorPort {
 public:
  ExecutorAdapter() : exec_(std::make_unique<TPSDebugExec>()) {}

  void SetOnStep(std::function<void()> hook) override;
  void SetNotificationVariantHooks(std::function<void(std::string_view name, Variant& value)> read,
                                   std::function<void(std::string_view name, const Variant& value)> write) override;
  void Clear() override { exec_->Clear(); }
  void ClearLeavingCodeToExit() override { exec_->ClearLeavingCodeToExit(); }
  void ResetError() override { exec_->ResetError(); }
  void ClearSpecialImports() override { exec_->ClearSpecialImports(); }
  void ResetNatives() override { exec_->ResetNatives(); }
  void RegisterClassImporter(TPSRuntimeClassImporter& importer) override {
    RegisterClassImporterWith(*exec_, importer);
  }
  void RegisterNativeCall(std::string_view name, TPSNativeRoutine routine) override {
    exec_->RegisterNative(name, TPSNativeCallable(std::move(routine)));
  }
  bool LoadCompiled(std::string_view data) override { return exec_->LoadCompiled(data); }
  bool LoadDebugData(std::string_view data) override { return exec_->LoadDebugData(data); }
  void SetDebugEnabled(bool enabled) override { exec_->DebugEnabled = enabled; }
  bool RunMain() override { return exec_->RunMain(); }
  void Stop() override { exec_->Stop(); }
  // The cast goes by number: the executor's own status values have to keep the order Unloaded 0,
  // Loaded 1, Running 2, Paused 3.
  TPSExecStatus Status() const override { return static_cast<TPSExecStatus>(exec_->Status()); }
  std::uint8_t ErrorCode() const override { return exec_->ErrorCode(); }
  std::string ErrorText() const override { return exec_->ErrorText(); }
  bool ErrorLocation(TPSErrorLocation& where) const override;
  TPSVariable* GlobalVarByName(std::string_view name) override { return exec_->GlobalVarByName(name); }
  void SetObject(TPSVariable* var, TObject* instance) override;

  // Gives access to settings the port has no method for, such as the memory limits of the
  // step-hook fuzz pass. The reference ends with the adapter.
  TPSDebugExec& Exec() { return *exec_; }

 private:
  std::unique_ptr<TPSDebugExec> exec_;
};

}  // namespace brn
