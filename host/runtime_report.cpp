#include "host/runtime_report.h"

#include <exception>

#include "host/uRuntime.h"

namespace brn {

RuntimeReport RunScriptFileReported(TfrmRuntime& host, const std::string& path) {
  RuntimeReport report;
  try {
    host.RunScriptFile(path);
  } catch (const std::exception& e) {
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
    case ScriptRunOutcome::RuntimeError:
      report.exitStatus = 2;
      report.errorLines.push_back(path + ": Runtime error: " + script.Exec().ErrorText());
      break;
  }
  return report;
}

}  // namespace brn
