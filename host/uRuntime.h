#pragma once
// TfrmRuntime, the script host: owns the engine facade and the class-library plugins, answers the
// facade's events by registering the script library and binding the predeclared objects, and turns
// the compiler's messages into MessageText.
#include <memory>
#include <string>
#include <vector>

#include "host/uPSComponent.h"

namespace brn {

// How the last RunScriptFile ended, for callers that report it (the runtime program).
enum class ScriptRunOutcome {
  NotRun,          // nothing asked yet
  MissingFile,     // no file at the path
  UnreadableFile,  // the path exists but could not be read (see FileError)
  CompileFailed,   // the compiler reported errors
  LoadFailed,      // compiled, but the executor refused the program
  RuntimeError,    // the main block ended with an error the script did not handle
  Succeeded,
};

class TfrmRuntime {
 public:
  TfrmRuntime();
  // A host over given engine parts (tests use recording fakes).
  explicit TfrmRuntime(ScriptEngineParts parts);
  TfrmRuntime(const TfrmRuntime&) = delete;
  TfrmRuntime& operator=(const TfrmRuntime&) = delete;
  ~TfrmRuntime();

  // Reads the file, compiles and runs it; fills MessageText.
  void RunScriptFile(const std::string& path);
  const std::string& MessageText() const { return messageText_; }

  TPSScript& sysScript() { return *sysScript_; }
  ScriptRunOutcome LastOutcome() const { return outcome_; }
  const std::string& FileError() const { return fileError_; }
  // The catalogue functions the last compilation registered, in order.
  const std::vector<std::string>& RegisteredCatalogue() const { return registeredCatalogue_; }

  // Handlers of the facade's events.
  void sysScriptCompile(TPSScript& sender);
  void sysScriptCompImport(TPSScript& sender, ScriptCompilerPort& x);
  void sysScriptExecute(TPSScript& sender);
  // Resolves an include against the folder of the including file (the program's folder when that
  // has none): only the include's file-name part counts. Answers False, leaving output alone, when
  // there is no regular file of that name or when it resolves outside that folder; creates nothing.
  bool sysScriptNeedFile(TPSScript& sender, const std::string& orginFileName, std::string& fileName,
                         std::string& output);

 private:
  void Configure();
  // Steps 2 to 4 of running lines: compile, run, and the message text.
  void CompileAndRun();
  std::string BuildMessageText() const;

  std::vector<std::unique_ptr<TPSPlugin>> plugins_;
  std::unique_ptr<TPSScript> sysScript_;
  std::string messageText_;
  ScriptRunOutcome outcome_ = ScriptRunOutcome::NotRun;
  std::string fileError_;
  std::vector<std::string> registeredCatalogue_;
};

// The host's message text for a list of messages: "row|col| short text | Kind", each line ended by
// one carriage return. The kind suffix comes from the kind word found in the full text.
std::string MessageTextOf(const TPSScript& script);

}  // namespace brn
