/*
 * Runs one script through the host and turns the outcome into an exit status and lines for
 * standard error. The host records the outcome during RunScriptFile; the switch then reads the
 * details from where that kind of failure left them: the host, the compiler's messages or the
 * executor's error state.
 */
#include "host/runtime_report.h"

#include <exception>

#include "host/uRuntime.h"

namespace brn {

RuntimeReport RunScriptFileReported(TfrmRuntime& host, const std::string& path) {
  RuntimeReport report;
  try {
    host.RunScriptFile(path);
  } catch (const std::exception& e) {
    // A standard exception from the host gives status 1, the same as a compile error, and the
    // recorded outcome is not consulted.
    report.exitStatus = 1;
    report.errorLines.push_back(path + ": Internal error: " + e.what());
    return report;
  }
  TPSScript& script = host.sysScript();
  switch (host.LastOutcome()) {
    case ScriptRunOutcome::NotRun:
    case ScriptRunOutcome::Succeeded:
      break;
    case ScriptRunOutcome::MissingFile:
      report.exitStatus = 3;
      report.errorLines.push_back(host.MessageText());
      break;
    case ScriptRunOutcome::UnreadableFile:
      report.exitStatus = 3;
      report.errorLines.push_back(path + ": " + host.FileError());
      break;
    case ScriptRunOutcome::CompileFailed:
      report.exitStatus = 1;
      // Lists all messages, not errors alone; KindWord tells them apart.
      for (std::size_t i = 0; i < script.MessageCount(); ++i) {
        const TPSPascalCompilerMessage* m = script.MessageAt(i);
        report.errorLines.push_back(path + ":" + std::to_string(m->Row()) + ":" + std::to_string(m->Col()) +
                                    ": " + m->KindWord() + ": " + m->ShortText());
      }
      break;
    case ScriptRunOutcome::LoadFailed:
      report.exitStatus = 1;
      report.errorLines.push_back(path + ": Error: " + script.Exec().ErrorText());
      break;
    case ScriptRunOutcome::RuntimeError: {
      report.exitStatus = 2;
      TPSErrorLocation where;
      if (!script.Exec().ErrorLocation(where)) {
        report.errorLines.push_back(path + ": Runtime error: " + script.Exec().ErrorText());
        break;
      }
      // An error at row 3, column 5 of a.pas in a routine Foo starts with "a.pas:3:5: Runtime
      // error: " and ends with " (in Foo)"; a file name in the debug information replaces the
      // script's path.
      std::string line = (where.fileName.empty() ? path : where.fileName) + ":" + std::to_string(where.row) + ":" +
                         std::to_string(where.col) + ": Runtime error: " + script.Exec().ErrorText();
      if (!where.inMainBlock && !where.routineName.empty()) line += " (in " + where.routineName + ")";
      report.errorLines.push_back(std::move(line));
      break;
    }
  }
  return report;
}

}  // namespace brn
