#include "host/uRuntime.h"

#include "host/engine_factory.h"
#include "host/script_file.h"
#include "platform/system/paths.h"

namespace brn {

TfrmRuntime::TfrmRuntime() : TfrmRuntime(MakeScriptEngineParts()) {}

TfrmRuntime::TfrmRuntime(ScriptEngineParts parts)
    : sysScript_(std::make_unique<TPSScript>(std::move(parts))) {
  Configure();
}

TfrmRuntime::~TfrmRuntime() {
  // The facade goes first, so that no plugin outlives the list that names it.
  sysScript_.reset();
  plugins_.clear();
}

void TfrmRuntime::Configure() {
  TPSScript& script = *sysScript_;
  script.CompilerOptions = {icAllowNoBegin, icAllowUnit, icAllowNoEnd};
  script.UsePreProcessor = false;
  script.OnCompile = [this](TPSScript& sender) { sysScriptCompile(sender); };
  script.OnCompImport = [this](TPSScript& sender, ScriptCompilerPort& x) { sysScriptCompImport(sender, x); };
  script.OnExecute = [this](TPSScript& sender) { sysScriptExecute(sender); };
  // The class-library plugins join the list as they are built, in the host's fixed order.
}

void TfrmRuntime::sysScriptCompile(TPSScript& /*sender*/) {
  // Registers the catalogue functions and declares Self and Application; the catalogue and the
  // form classes those names need are not part of this build yet.
}

void TfrmRuntime::sysScriptCompImport(TPSScript& /*sender*/, ScriptCompilerPort& /*x*/) {
  // Adds the catalogue's integer constants; they arrive with the catalogue.
}

void TfrmRuntime::sysScriptExecute(TPSScript& /*sender*/) {
  // Binds SELF and APPLICATION once they are declared; nothing is declared yet.
}

void TfrmRuntime::RunScriptFile(const std::string& path) {
  sysScript_->Script().clear();
  fileError_.clear();
  std::string bytes;
  bool missing = false;
  if (!ReadWholeFile(path, bytes, fileError_, missing)) {
    if (missing) {
      messageText_ = "FATAL ERROR, Missing Script File";
      outcome_ = ScriptRunOutcome::MissingFile;
    } else {
      messageText_.clear();
      outcome_ = ScriptRunOutcome::UnreadableFile;
    }
    return;
  }
  fileError_.clear();
  sysScript_->Script() = SplitScriptLines(bytes);
  bytes = std::string();
  CompileAndRun();
}

void TfrmRuntime::CompileAndRun() {
  TPSScript& script = *sysScript_;
  const bool compiled = script.CompileScript();
  messageText_.clear();
  if (!compiled) messageText_ = BuildMessageText();
  // The run happens also after a failed compilation: the executor then reports failure at once.
  const bool ran = script.RunCompiled();
  messageText_.clear();
  if (!ran && script.MessageCount() > 0) messageText_ = BuildMessageText();

  if (!compiled)
    outcome_ = script.CompileFailed() ? ScriptRunOutcome::CompileFailed : ScriptRunOutcome::LoadFailed;
  else
    outcome_ = ran ? ScriptRunOutcome::Succeeded : ScriptRunOutcome::RuntimeError;
}

std::string TfrmRuntime::BuildMessageText() const { return MessageTextOf(*sysScript_); }

std::string MessageTextOf(const TPSScript& script) {
  std::string text;
  for (std::size_t i = 0; i < script.MessageCount(); ++i) {
    const TPSPascalCompilerMessage* message = script.MessageAt(i);
    text += std::to_string(message->Row()) + "|" + std::to_string(message->Col()) + "| " +
            message->ShortText();
    const std::string full = message->FullText();
    if (full.find("[Error]") != std::string::npos)
      text += " | Error";
    else if (full.find("[Warning]") != std::string::npos)
      text += " | Warning";
    else if (full.find("[Hint]") != std::string::npos)
      text += " | Hint";
    text += '\r';
  }
  return text;
}

}  // namespace brn
