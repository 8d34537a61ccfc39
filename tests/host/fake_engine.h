/*
 * Stands in for the script engine in host tests: a scripted compiler calls the hooks it was given
 * and hands out canned output, and a scripted executor imitates loading and running without
 * executing any code. Tests set the public fields beforehand, and the fakes read them when they
 * are called. Compile decides whether GetOutput has anything to return, and RunMain fails until
 * LoadCompiled has succeeded. FakeEngine builds both fakes over one log and gives up their
 * ownership, but keeps raw pointers for later set-up and checks.
 */
#pragma once
// Recording fakes of the compiler and the executor: every call the facade makes is appended to a
// shared log, so that tests can check the order of the facade's steps.
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/class_importer.h"
#include "host/engine_ports.h"

namespace brn::testing {

using Log = std::vector<std::string>;

class FakeCompiler : public ScriptCompilerPort {
 public:
  explicit FakeCompiler(Log& log) : log_(log) {}

  // What the next compilations do.
  std::vector<std::string> unitsToUse{"SYSTEM"};
  // Starting value of Compile's result. False still calls the uses hook, but only for the first
  // unit, because the loop stops as soon as the result is false.
  bool succeed = true;
  std::vector<std::string> hints;      // hint params added on every compilation
  std::vector<std::string> errors;     // error params added on every compilation (code 0)
  std::string output = "CODE";
  std::string debugOutput = "DEBUG";
  std::string lastText;

  void SetOnUses(UsesHook hook) override { onUses_ = std::move(hook); }
  void SetExportCheck(ExportCheckHook hook) override { exportCheck_ = std::move(hook); }
  TPSCompilerFlags Flags() const override { return flags_; }
  void SetFlags(const TPSCompilerFlags& f) override {
    flags_ = f;
    // Writes the four flags as digits in this fixed order: all set except booleanShortCircuit
    // gives "comp.SetFlags 1110".
    log_.push_back("comp.SetFlags " + std::to_string(f.allowNoBegin) + std::to_string(f.allowNoEnd) +
                   std::to_string(f.allowUnit) + std::to_string(f.booleanShortCircuit));
  }
  bool Compile(std::string_view text) override {
    log_.push_back(std::string("comp.Compile") + (flags_.allowUnit ? " unit=1" : ""));
    // Stored before the nesting check, so a unit compiled from inside the hook replaces the main
    // script's text here.
    lastText = std::string(text);
    // Must return before the clearing below: a nested call would otherwise drop the outer
    // compilation's messages and reset compiling_ while the outer loop still runs.
    if (compiling_) return succeed;  // a unit compiled from inside the uses hook
    messages_.clear();
    hasOutput_ = false;
    compiling_ = true;
    bool ok = succeed;
    for (const auto& unit : unitsToUse) {
      try {
        if (!onUses_(unit)) ok = false;
      } catch (const std::exception& e) {
        // A throwing hook ends as an error message rather than leaving Compile, so compiling_ is
        // still reset after the loop.
        MakeError("", ecCustomError, e.what());
        ok = false;
      }
      if (!ok) break;
    }
    // The uses phase ends here; from the export check on, AddDelphiFunction and
    // AddExportedVariable throw again.
    compiling_ = false;
    for (const auto& h : hints) Add(std::make_unique<TPSPascalCompilerHint>("", ehVariableNotUsed, h), 2, 3);
    for (const auto& e : errors) Add(std::make_unique<TPSPascalCompilerError>("", ecUnknownIdentifier, e), 4, 5);
    if (!errors.empty()) ok = false;
    // Asked only when nothing has failed so far, with a null first argument and a fixed
    // declaration. A false answer fails the compilation, and GetOutput then has nothing to give.
    if (ok && exportCheck_) ok = exportCheck_(nullptr, "procedure P;");
    hasOutput_ = ok;
    return ok;
  }
  // The view points into the output field, so changing that field invalidates it. On false the
  // caller's view is left as it was.
  bool GetOutput(std::string_view& data) const override {
    if (!hasOutput_) return false;
    data = output;
    return true;
  }
  bool GetDebugOutput(std::string_view& data) const override {
    if (!hasOutput_) return false;
    data = debugOutput;
    return true;
  }
  std::size_t MessageCount() const override { return messages_.size(); }
  const TPSPascalCompilerMessage* Message(std::size_t i) const override {
    return i < messages_.size() ? messages_[i].get() : nullptr;
  }
  TPSPascalCompilerMessage* EditableMessage(std::size_t i) override {
    return i < messages_.size() ? messages_[i].get() : nullptr;
  }
  void ClearResults() override {
    log_.push_back("comp.ClearResults");
    messages_.clear();
    hasOutput_ = false;
  }
  void SetLineMap(LineMapHook hook) override {
    log_.push_back(std::string("comp.SetLineMap ") + (hook ? "on" : "off"));
    lineMap = std::move(hook);
  }
  LineMapHook lineMap;
  // Where the next compilation's messages stand (offset in the compiled text, row, column).
  std::int32_t messagePos = 0;
  // Logged, unlike the canned hints and errors, which go straight to Add. The message starts at
  // 1:1, and the caller can move it through the returned pointer.
  TPSPascalCompilerMessage* MakeError(std::string_view module, std::uint8_t code, std::string_view param) override {
    log_.push_back("comp.MakeError " + std::to_string(code) + " " + std::string(param));
    return Add(std::make_unique<TPSPascalCompilerError>(std::string(module), code, std::string(param)), 1, 1);
  }
  std::string AddDelphiFunction(std::string_view decl) override {
    if (!compiling_) throw EPSCompilerException(std::string(compiler_exception_text::kOnUseEventOnly));
    log_.push_back("comp.AddDelphiFunction " + std::string(decl));
    return "F";
  }
  void AddExportedVariable(std::string_view name, std::string_view typeName) override {
    if (!compiling_) throw EPSCompilerException(std::string(compiler_exception_text::kOnUseEventOnly));
    log_.push_back("comp.AddExportedVariable " + std::string(name) + ":" + std::string(typeName));
  }

 private:
  // The list owns the message. The returned pointer survives later additions, since growth moves
  // only the unique_ptrs, and dies when Compile or ClearResults empties the list.
  TPSPascalCompilerMessage* Add(std::unique_ptr<TPSPascalCompilerMessage> m, int row, int col) {
    m->SetCustomPos(messagePos, row, col);
    messages_.push_back(std::move(m));
    return messages_.back().get();
  }

  Log& log_;
  UsesHook onUses_;
  ExportCheckHook exportCheck_;
  TPSCompilerFlags flags_;
  bool compiling_ = false;
  bool hasOutput_ = false;
  std::vector<std::unique_ptr<TPSPascalCompilerMessage>> messages_;
};

class FakeExecutor : public ScriptExecutorPort {
 public:
  explicit FakeExecutor(Log& log) : log_(log) {}

  bool loadSucceeds = true;
  bool runSucceeds = true;
  std::uint8_t errorAfterRun = 0;
  std::string errorText;
  std::optional<TPSErrorLocation> errorLocation;  // where the error arose, when known
  int stepsPerRun = 0;
  TPSExecStatus status = TPSExecStatus::Unloaded;
  std::function<void()> duringRun;
  std::vector<std::string> globals;  // names of exported variables once loaded
  TObject* bound = nullptr;

  void SetOnStep(std::function<void()> hook) override { onStep_ = std::move(hook); }
  bool HasStepHook() const { return static_cast<bool>(onStep_); }
  void SetNotificationVariantHooks(std::function<void(std::string_view, Variant&)> read,
                                   std::function<void(std::string_view, const Variant&)> write) override {
    readVariant = std::move(read);
    writeVariant = std::move(write);
  }
  std::function<void(std::string_view, Variant&)> readVariant;
  std::function<void(std::string_view, const Variant&)> writeVariant;

  void Clear() override {
    log_.push_back("exec.Clear");
    status = TPSExecStatus::Unloaded;
    loaded_ = false;
  }
  void ResetError() override { log_.push_back("exec.ResetError"); }
  void ClearSpecialImports() override { log_.push_back("exec.ClearSpecialImports"); }
  void ResetNatives() override { log_.push_back("exec.ResetNatives"); }
  void RegisterClassImporter(TPSRuntimeClassImporter&) override { log_.push_back("exec.RegisterClassImporter"); }
  void RegisterNativeCall(std::string_view name, TPSNativeRoutine) override {
    log_.push_back("exec.RegisterNativeCall " + std::string(name));
  }
  // A refused load makes later runs fail but leaves status at its previous value; only success
  // sets Loaded.
  bool LoadCompiled(std::string_view data) override {
    log_.push_back("exec.LoadCompiled " + std::string(data));
    loaded_ = loadSucceeds;
    if (loaded_) status = TPSExecStatus::Loaded;
    return loadSucceeds;
  }
  bool LoadDebugData(std::string_view data) override {
    log_.push_back("exec.LoadDebugData " + std::string(data));
    return true;
  }
  void SetDebugEnabled(bool enabled) override { log_.push_back("exec.SetDebugEnabled " + std::to_string(enabled)); }
  bool RunMain() override {
    log_.push_back("exec.RunMain");
    // Without a loaded program the run fails at once: no step hook, no duringRun, and status and
    // error code stay as they were.
    if (!loaded_) return false;
    status = TPSExecStatus::Running;
    for (int i = 0; i < stepsPerRun && onStep_; ++i) onStep_();
    // If this throws, the lines below are skipped, so status stays Running and the error code
    // keeps its earlier value.
    if (duringRun) duringRun();
    // A nonzero code overrides runSucceeds: with 15, status becomes Paused and the result is
    // false. ResetError and Clear leave the code alone.
    errorCode_ = errorAfterRun;
    status = errorCode_ ? TPSExecStatus::Paused : TPSExecStatus::Loaded;
    return runSucceeds && errorCode_ == 0;
  }
  void Stop() override {
    log_.push_back("exec.Stop");
    status = TPSExecStatus::Loaded;
  }
  TPSExecStatus Status() const override { return status; }
  std::uint8_t ErrorCode() const override { return errorCode_; }
  std::string ErrorText() const override { return errorText; }
  bool ErrorLocation(TPSErrorLocation& where) const override {
    if (!errorLocation) return false;
    where = *errorLocation;
    return true;
  }
  // Returns the address of the matching name in globals disguised as a variable. It is only a
  // token for SetObject: do not read it as a TPSVariable, and do not change globals while it is
  // held.
  TPSVariable* GlobalVarByName(std::string_view name) override {
    if (!loaded_) return nullptr;
    for (auto& g : globals)
      if (g == name) return reinterpret_cast<TPSVariable*>(&g);
    return nullptr;
  }
  void SetObject(TPSVariable* var, TObject* instance) override {
    // Casts the token back to the name it came from, so var must be a non-null result of
    // GlobalVarByName.
    log_.push_back("exec.SetObject " + *reinterpret_cast<std::string*>(var));
    bound = instance;
  }

 private:
  Log& log_;
  std::function<void()> onStep_;
  bool loaded_ = false;
  std::uint8_t errorCode_ = 0;
};

// Engine parts over the two fakes; the fakes stay reachable through the returned pointers.
struct FakeEngine {
  // Both fakes refer to this log and the importer factory captures this, so the FakeEngine has to
  // stay in place and outlive the parts made from it.
  Log log;
  FakeCompiler* compiler = nullptr;
  FakeExecutor* executor = nullptr;
  int importersMade = 0;

  // Sets compiler and executor, which are null until then. They stay usable only while the
  // receiver of the parts keeps the fakes alive; a second call points them at a new pair.
  ScriptEngineParts Parts() {
    ScriptEngineParts parts;
    auto c = std::make_unique<FakeCompiler>(log);
    auto e = std::make_unique<FakeExecutor>(log);
    compiler = c.get();
    executor = e.get();
    parts.compiler = std::move(c);
    parts.executor = std::move(e);
    parts.newClassImporter = [this] {
      ++importersMade;
      log.push_back("new ClassImporter");
      return std::make_shared<TPSRuntimeClassImporter>();
    };
    return parts;
  }
};

}  // namespace brn::testing
