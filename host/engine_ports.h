#pragma once
// What the engine facade needs of a compiler and of an executor. The facade runs its fixed
// sequence against these two interfaces; the engine's compiler and executor plug in through
// adapters, and the facade's tests plug in recording fakes that check the order of the steps.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/compiler/messages.h"

namespace brn {

class TObject;                   // a native object a script can hold
class Variant;                   // the script's variant value
class TPSExec;                   // the executor, as native routines see it
class TPSStack;                  // the executor's value stack
class TPSInternalProcedure;      // a script procedure, as the export check sees it
class TPSPascalCompiler;         // the compiler, for plugins and registration handlers
class TPSRuntimeClassImporter;   // binds native classes at load time
struct TPSVariable;              // an exported global variable of a loaded script

// A native routine callable from scripts: reads its parameters from the stack, writes its
// result, answers False when the call failed.
using TPSNativeRoutine = std::function<bool(TPSExec& exec, TPSStack& stack)>;

// The compiler switches a host can set.
struct TPSCompilerFlags {
  bool allowNoBegin = false;
  bool allowNoEnd = false;
  bool allowUnit = false;
  bool booleanShortCircuit = false;
  friend bool operator==(const TPSCompilerFlags&, const TPSCompilerFlags&) = default;
};

class ScriptCompilerPort {
 public:
  virtual ~ScriptCompilerPort() = default;

  // Hooks installed once by the facade.
  using UsesHook = std::function<bool(std::string_view unitName)>;
  using ExportCheckHook = std::function<bool(TPSInternalProcedure* proc, std::string_view decl)>;
  virtual void SetOnUses(UsesHook hook) = 0;
  virtual void SetExportCheck(ExportCheckHook hook) = 0;

  virtual TPSCompilerFlags Flags() const = 0;
  virtual void SetFlags(const TPSCompilerFlags& flags) = 0;

  // Compiles a whole text; empties messages and output first. True on success.
  virtual bool Compile(std::string_view text) = 0;
  // The compiled program and its debug information; false when there is none. The views stay valid
  // until the next Compile or ClearResults.
  virtual bool GetOutput(std::string_view& data) const = 0;
  virtual bool GetDebugOutput(std::string_view& data) const = 0;

  virtual std::size_t MessageCount() const = 0;
  virtual const TPSPascalCompilerMessage* Message(std::size_t index) const = 0;
  // A message whose position the facade moves to the file its text came from.
  virtual TPSPascalCompilerMessage* EditableMessage(std::size_t index) = 0;
  // Empties the messages and both outputs, for a compilation that fails before the compiler runs.
  virtual void ClearResults() = 0;
  // Maps each statement's position (offset, row, column of the compiled text) to the file it came
  // from before it goes into the debug data; fileName starts empty. None removes the hook.
  using LineMapHook = std::function<void(std::string& fileName, std::uint32_t& position, std::uint32_t& row,
                                         std::uint32_t& col)>;
  virtual void SetLineMap(LineMapHook hook) = 0;
  virtual TPSPascalCompilerMessage* MakeError(std::string_view module, std::uint8_t code,
                                              std::string_view param) = 0;

  // Registration while the SYSTEM unit is declared; refusals raise EPSCompilerException.
  // Declares a function from its declaration text and answers its declared (upper-case) name.
  virtual std::string AddDelphiFunction(std::string_view decl) = 0;
  // Declares a used global variable of a named type and exports it under its name.
  virtual void AddExportedVariable(std::string_view name, std::string_view typeName) = 0;

  // The compiler itself, for plugins and handlers that declare more than functions and
  // variables; none when the port is not backed by the script compiler.
  virtual TPSPascalCompiler* Compiler() { return nullptr; }
};

enum class TPSExecStatus : std::uint8_t { Unloaded = 0, Loaded = 1, Running = 2, Paused = 3 };

// Where a run-time error arose, from the debug information.
struct TPSErrorLocation {
  std::string fileName;  // empty: the script's own text
  std::uint32_t row = 0, col = 0;
  bool inMainBlock = true;
  std::string routineName;  // as written; empty in the main block
};

class ScriptExecutorPort {
 public:
  virtual ~ScriptExecutorPort() = default;

  virtual void SetOnStep(std::function<void()> hook) = 0;
  // The executor's notification-variant hooks: read fills the value, write receives it.
  virtual void SetNotificationVariantHooks(std::function<void(std::string_view name, Variant& value)> read,
                                           std::function<void(std::string_view name, const Variant& value)> write) = 0;

  virtual void Clear() = 0;
  // Clear() for a process about to end, which may leave the script's translated code to the
  // operating system instead of freeing it.
  virtual void ClearLeavingCodeToExit() { Clear(); }
  virtual void ResetError() = 0;             // the error state back to ErNoError
  virtual void ClearSpecialImports() = 0;
  virtual void ResetNatives() = 0;           // the built-in natives and "intf" again
  virtual void RegisterClassImporter(TPSRuntimeClassImporter& importer) = 0;
  virtual void RegisterNativeCall(std::string_view name, TPSNativeRoutine routine) = 0;

  virtual bool LoadCompiled(std::string_view data) = 0;
  virtual bool LoadDebugData(std::string_view data) = 0;
  virtual void SetDebugEnabled(bool enabled) = 0;

  virtual bool RunMain() = 0;
  virtual void Stop() = 0;
  virtual TPSExecStatus Status() const = 0;
  virtual std::uint8_t ErrorCode() const = 0;   // 0 is ErNoError
  // The text of the current error, as the executor's ErrorToText gives it.
  virtual std::string ErrorText() const = 0;
  // The source position of the current error; false when none is known (no debug information,
  // or no position record before the error's code position).
  virtual bool ErrorLocation(TPSErrorLocation& where) const = 0;

  virtual TPSVariable* GlobalVarByName(std::string_view name) = 0;
  virtual void SetObject(TPSVariable* var, TObject* instance) = 0;
};

// Makes a fresh, empty runtime class importer for one compilation (shared_ptr, so that the
// facade can drop it without seeing the class).
using ClassImporterFactory = std::function<std::shared_ptr<TPSRuntimeClassImporter>()>;

// The parts a facade is built from.
struct ScriptEngineParts {
  std::unique_ptr<ScriptCompilerPort> compiler;
  std::unique_ptr<ScriptExecutorPort> executor;
  ClassImporterFactory newClassImporter;
};

}  // namespace brn
