#pragma once
// TPSScript, the engine facade: owns one compiler, one executor, the source lines and the plugin
// list, and runs the fixed sequence from source text to a running program. Misuse by its owner
// raises brn::Exception with a fixed text; script errors are messages and False results.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/preprocessor/uPSPreProcessor.h"
#include "host/engine_ports.h"
#include "host/uPSPlugin.h"

namespace brn {

enum TPSCompOption : std::uint8_t { icAllowNoBegin, icAllowUnit, icAllowNoEnd, icBooleanShortCircuit };

class TPSCompOptions {
 public:
  TPSCompOptions() = default;
  TPSCompOptions(std::initializer_list<TPSCompOption> options) {
    for (auto o : options) Include(o);
  }
  bool Has(TPSCompOption o) const { return bits_ & (1u << o); }
  void Include(TPSCompOption o) { bits_ |= static_cast<std::uint8_t>(1u << o); }
  void Exclude(TPSCompOption o) { bits_ &= static_cast<std::uint8_t>(~(1u << o)); }
  friend bool operator==(TPSCompOptions, TPSCompOptions) = default;

 private:
  std::uint8_t bits_ = 0;
};

// Fixed texts of the facade's exceptions.
namespace facade_text {
inline constexpr const char* kAlreadyRunning = "Script engine already running";
inline constexpr const char* kNotRunning = "Not running";
inline constexpr const char* kNotCompiled = "Script is not compiled";
inline constexpr const char* kUnableToReadVariant = "Unable to read variant";
inline constexpr const char* kUnableToWriteVariant = "Unable to write variant";
}  // namespace facade_text

class TPSScript {
 public:
  using TPSEvent = std::function<void(TPSScript& sender)>;
  using TPSOnCompImportEvent = std::function<void(TPSScript& sender, ScriptCompilerPort& x)>;
  using TPSOnExecImportEvent =
      std::function<void(TPSScript& sender, ScriptExecutorPort& se, TPSRuntimeClassImporter& x)>;
  using TPSOnNeedFile = std::function<bool(TPSScript& sender, const std::string& orginFileName,
                                           std::string& fileName, std::string& output)>;
  using TPSVerifyProc = std::function<void(TPSScript& sender, TPSInternalProcedure* proc,
                                           std::string_view decl, bool& error)>;
  using TPSOnGetNotVariant = std::function<void(TPSScript& sender, std::string_view name, Variant& result)>;
  using TPSOnSetNotVariant = std::function<void(TPSScript& sender, std::string_view name, const Variant& v)>;
  using TPSOnProcessDirective = TPSPreProcessor::TPSOnProcessDirective;

  explicit TPSScript(ScriptEngineParts parts);
  TPSScript(const TPSScript&) = delete;
  TPSScript& operator=(const TPSScript&) = delete;
  virtual ~TPSScript();

  // Properties.
  std::string About() const;
  // The source lines. A text handed over by SetScriptText is split into them when first asked for.
  std::vector<std::string>& Script();
  void SetScript(const std::vector<std::string>& lines);
  // Replaces the source by a text in which every line, the last one too, ends with one line feed
  // (as ScriptText answers it); the compiler reads it as it is.
  void SetScriptText(std::string text);
  // The source text handed to the compiler: every line followed by a line break.
  std::string ScriptText() const;
  TPSCompOptions CompilerOptions;
  bool UseDebugInfo = true;
  TPSPlugins& Plugins() { return plugins_; }
  const std::string& MainFileName() const { return mainFileName_; }
  bool UsePreProcessor = false;
  std::vector<std::string> Defines;

  // Events; each unassigned event is simply not fired.
  TPSEvent OnLine;
  TPSEvent OnCompile;
  TPSEvent OnExecute;
  TPSEvent OnAfterExecute;
  TPSOnCompImportEvent OnCompImport;
  TPSOnExecImportEvent OnExecImport;
  TPSOnNeedFile OnNeedFile;
  TPSOnNeedFile OnFindUnknownFile;
  TPSVerifyProc OnVerifyProc;
  TPSOnGetNotVariant OnGetNotificationVariant;
  TPSOnSetNotVariant OnSetNotificationVariant;
  TPSOnProcessDirective OnProcessDirective;
  TPSOnProcessDirective OnProcessUnknowDirective;

  // Virtual operations, in slot order.
  virtual void NotifyLine();
  virtual void SetMainFileName(std::string name);
  virtual bool ResolveIncludeFile(const std::string& orginFileName, std::string& fileName,
                                  std::string& output);
  virtual bool ResolveUnknownUnit(std::string_view unitName);
  virtual void NotifyCompImport();
  virtual void NotifyCompile();
  virtual bool VerifyExport(TPSInternalProcedure* proc, std::string_view decl);
  virtual void NotifyExecImport();
  virtual void NotifyExecute();
  virtual void NotifyAfterExecute();
  virtual void ReadNotificationVariant(std::string_view name, Variant& result);
  virtual void WriteNotificationVariant(std::string_view name, const Variant& v);
  virtual void NotifyDirective(TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                               const std::string& directiveName, const std::string& directiveParam,
                               bool& continueProcessing);
  virtual void NotifyUnknownDirective(TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                                      const std::string& directiveName, const std::string& directiveParam,
                                      bool& continueProcessing);
  virtual void StopRunning();
  virtual bool CompileScript();
  virtual bool RunCompiled();

  bool IsRunning() const;
  std::size_t MessageCount() const { return compiler_->MessageCount(); }
  const TPSPascalCompilerMessage* MessageAt(std::size_t index) const { return compiler_->Message(index); }
  void ReadCompiledCode(std::string& data) const;
  bool RegisterNativeFunction(TPSNativeRoutine routine, std::string_view decl);
  bool DeclareHostVariable(std::string_view name, std::string_view typeName);
  TPSVariable* FindRuntimeVariable(std::string_view name);
  bool BindHostVariable(std::string_view name, TObject* instance);

  // The engine parts, for plugins and the host.
  ScriptCompilerPort& Comp() { return *compiler_; }
  ScriptExecutorPort& Exec() { return *executor_; }
  TPSRuntimeClassImporter* CurrentClassImporter() const { return classImporter_.get(); }
  TPSPreProcessor& PreProcessor() { return *preProcessor_; }
  bool RegistrationOpen() const { return registrationOpen_; }
  // True when the last CompileScript failed in the compiler (not while loading the program).
  bool CompileFailed() const { return compileFailed_; }

  // Called by a plugin that is being destroyed; deletes every item holding it.
  void PluginDestroyed(TPSPlugin* plugin);
  // Called by a plugin item that starts holding a plugin.
  void WatchPlugin(TPSPlugin* plugin);

 private:
  // The compiler's OnUses hook.
  bool HandleUses(std::string_view unitName);
  bool LoadIntoExecutor();
  void InstallPreProcessorHooks(TPSPreProcessor& pp);
  // Preprocesses text as the file fileName with pp, compiles the result and moves the positions of
  // the new messages into the files their text came from. A preprocessor failure becomes one
  // custom error at the place of the directive.
  bool CompilePreProcessed(TPSPreProcessor& pp, const std::string& text, const std::string& fileName);

  bool registrationOpen_ = false;
  bool compileFailed_ = false;
  std::unique_ptr<ScriptCompilerPort> compiler_;
  std::unique_ptr<ScriptExecutorPort> executor_;
  std::vector<std::string> script_;
  // Set while the source is a whole text not yet split into script_ (shared so that a compilation
  // keeps reading it even when the source is replaced meanwhile).
  std::shared_ptr<const std::string> scriptText_;
  ClassImporterFactory newClassImporter_;
  std::shared_ptr<TPSRuntimeClassImporter> classImporter_;
  TPSPlugins plugins_{*this};
  std::unordered_set<TPSPlugin*> watched_;
  std::unique_ptr<TPSPreProcessor> preProcessor_;
  std::string mainFileName_;
  // The preprocessor whose line information the compiler's line map reads while a text compiles.
  const TPSPreProcessor* lineMapSource_ = nullptr;
  // Messages already moved to their files (a unit compiled inside a compilation moves its own).
  std::unordered_set<const TPSPascalCompilerMessage*> mappedMessages_;
};

}  // namespace brn
