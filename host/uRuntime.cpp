#include "host/uRuntime.h"

#include <filesystem>
#include <system_error>

#include "host/engine_factory.h"
#include "host/script_file.h"
#include "library/catalogue.h"
#include "library/classes/uPSI_DateUtils.h"
#include "library/classes/uPSImport_Classes.h"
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
  script.OnNeedFile = [this](TPSScript& sender, const std::string& orgin, std::string& fileName, std::string& output) {
    return sysScriptNeedFile(sender, orgin, fileName, output);
  };
  // The class-library plugins join the list as they are built, in the host's fixed order (classes,
  // dates, data sets, controls, standard controls, forms). The date plugin declares while the
  // SYSTEM unit is being used, so its declarations still come before those of the classes plugin.
  plugins_.push_back(std::make_unique<TPSImport_Classes>());
  script.Plugins().Add(plugins_.back().get());
  plugins_.push_back(std::make_unique<TPSImport_DateUtils>());
  script.Plugins().Add(plugins_.back().get());
}

void TfrmRuntime::sysScriptCompile(TPSScript& sender) {
  // The catalogue functions in table order; Self and Application come with the form classes.
  registeredCatalogue_ = RegisterCatalogue(sender);
}

void TfrmRuntime::sysScriptCompImport(TPSScript& /*sender*/, ScriptCompilerPort& x) {
  RegisterCatalogueConstants(x);
}

void TfrmRuntime::sysScriptExecute(TPSScript& /*sender*/) {
  // Binds SELF and APPLICATION once they are declared; nothing is declared yet.
}

namespace {

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return exe.parent_path().string() + "/";
}

}  // namespace

bool TfrmRuntime::sysScriptNeedFile(TPSScript& /*sender*/, const std::string& orginFileName, std::string& fileName,
                                    std::string& output) {
  namespace fs = std::filesystem;
  const std::size_t folderEnd = orginFileName.find_last_of("/\\");
  std::string base = folderEnd == std::string::npos ? std::string() : orginFileName.substr(0, folderEnd + 1);
  if (base.empty()) base = ProgramFolder();
  const std::size_t nameStart = fileName.find_last_of("/\\");
  const std::string name = nameStart == std::string::npos ? fileName : fileName.substr(nameStart + 1);
  fileName = base + name;
  if (base.empty() || name.empty() || fileName.find('\0') != std::string::npos) return false;

  // The file must lie inside the base folder once links are followed; the lookup changes nothing.
  std::error_code ec;
  const fs::path realBase = fs::canonical(ToSystemPath(base), ec);
  if (ec) return false;
  const fs::path realFile = fs::canonical(ToSystemPath(fileName), ec);
  if (ec || !fs::is_regular_file(realFile, ec)) return false;
  const fs::path inside = realFile.lexically_relative(realBase);
  if (inside.empty() || *inside.begin() == "..") return false;
  // Text the preprocessor would refuse anyway is not read at all.
  const std::uintmax_t size = fs::file_size(realFile, ec);
  if (ec) return false;
  if (size > TPSPreProcessor::kMaxOutputSize)
    throw EPSPreProcessor("Include file too large: '" + name + "' (" + std::to_string(size) + " bytes)");

  std::string bytes, error;
  bool missing = false;
  if (!ReadWholeFile(realFile.string(), bytes, error, missing)) return false;
  output = std::move(bytes);
  return true;
}

void TfrmRuntime::RunScriptFile(const std::string& path) {
  sysScript_->SetScript({});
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
  sysScript_->SetScriptText(ScriptTextOf(std::move(bytes)));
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
