/*
 * Drives a script from source to finished run by calling a compiler and an executor in a fixed
 * order. CompileScript empties the executor, lets plugins and the owner bind natives, compiles the
 * text, through the preprocessor if asked, and loads the result; RunCompiled then runs it. While
 * compiling, the compiler calls back into HandleUses, where the SYSTEM unit is declared and other
 * units are fetched and compiled. lineMapSource_ and mappedMessages_ serve to carry positions back
 * to the files the text came from.
 */
#include "host/uPSComponent.h"

#include <utility>

#include "host/script_file.h"

namespace brn {

TPSScript::TPSScript(ScriptEngineParts parts)
    : compiler_(std::move(parts.compiler)),
      executor_(std::move(parts.executor)),
      newClassImporter_(std::move(parts.newClassImporter)),
      preProcessor_(std::make_unique<TPSPreProcessor>()) {
  compiler_->SetOnUses([this](std::string_view unit) { return HandleUses(unit); });
  compiler_->SetExportCheck(
      [this](TPSInternalProcedure* proc, std::string_view decl) { return VerifyExport(proc, decl); });
  executor_->SetNotificationVariantHooks(
      [this](std::string_view name, Variant& value) { ReadNotificationVariant(name, value); },
      [this](std::string_view name, const Variant& value) { WriteNotificationVariant(name, value); });
  preProcessor_->OnNeedFile = [this](TPSPreProcessor&, const std::string& orgin, std::string& fileName,
                                     std::string& output) { return ResolveIncludeFile(orgin, fileName, output); };
}

TPSScript::~TPSScript() {
  // Plugins can outlive this object, so they must forget it before anything is torn down;
  // otherwise a plugin's destruction would call PluginDestroyed on a dead object.
  for (TPSPlugin* plugin : watched_) plugin->RemoveFreeNotification(this);
  Defines.clear();
  preProcessor_.reset();
  classImporter_.reset();
  plugins_.Clear();
  script_.clear();
  scriptText_.reset();
  executor_.reset();
  compiler_.reset();
}

std::string TPSScript::About() const { return "Brindle script engine"; }

// The script is held either as lines or as one text. Asking for the lines converts a held text and
// drops it, so that edits made through the reference are what the next compilation sees.
std::vector<std::string>& TPSScript::Script() {
  if (scriptText_) {
    script_ = SplitScriptLines(*scriptText_);
    scriptText_.reset();
  }
  return script_;
}

void TPSScript::SetScript(const std::vector<std::string>& lines) {
  scriptText_.reset();
  script_ = lines;
}

// CompileScript hands this text on unchanged, without the line-end folding that SplitScriptLines
// does; ScriptTextOf produces the matching form.
void TPSScript::SetScriptText(std::string text) {
  script_.clear();
  scriptText_ = std::make_shared<const std::string>(std::move(text));
}

std::string TPSScript::ScriptText() const {
  if (scriptText_) return *scriptText_;
  std::size_t size = 0;
  for (const auto& line : script_) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const auto& line : script_) {
    text += line;
    text += '\n';
  }
  return text;
}

void TPSScript::NotifyLine() {
  if (OnLine) OnLine(*this);
}

void TPSScript::SetMainFileName(std::string name) { mainFileName_ = std::move(name); }

bool TPSScript::ResolveIncludeFile(const std::string& orginFileName, std::string& fileName,
                                   std::string& output) {
  return OnNeedFile ? OnNeedFile(*this, orginFileName, fileName, output) : false;
}

// Asks the owner for the unit's text and compiles it inside the running compilation. With no
// handler, or one that answers false, an unknown-identifier error is recorded and the unit is
// refused.
bool TPSScript::ResolveUnknownUnit(std::string_view unitName) {
  std::string fileName(unitName);
  std::string output;
  if (OnFindUnknownFile && OnFindUnknownFile(*this, std::string(), fileName, output)) {
    TPSCompilerFlags flags = compiler_->Flags();
    const bool allowUnit = flags.allowUnit;
    flags.allowUnit = true;
    compiler_->SetFlags(flags);
    bool ok;
    if (UsePreProcessor) {
      TPSPreProcessor unitPreProcessor;  // the main text's line information stays for its messages
      unitPreProcessor.OnNeedFile = preProcessor_->OnNeedFile;
      ok = CompilePreProcessed(unitPreProcessor, output, fileName);
    } else {
      ok = compiler_->Compile(output);
    }
    // Read again so that only allowUnit goes back, and changes made to the other switches during
    // the nested compilation survive.
    flags = compiler_->Flags();
    flags.allowUnit = allowUnit;
    compiler_->SetFlags(flags);
    return ok;
  }
  compiler_->MakeError("", ecUnknownIdentifier, fileName);
  return false;
}

void TPSScript::NotifyCompImport() {
  if (OnCompImport) OnCompImport(*this, *compiler_);
}

void TPSScript::NotifyCompile() {
  if (OnCompile) OnCompile(*this);
}

bool TPSScript::VerifyExport(TPSInternalProcedure* proc, std::string_view decl) {
  if (!OnVerifyProc) return true;
  bool error = false;
  OnVerifyProc(*this, proc, decl, error);
  return !error;
}

void TPSScript::NotifyExecImport() {
  if (OnExecImport) OnExecImport(*this, *executor_, *classImporter_);
}

void TPSScript::NotifyExecute() {
  if (OnExecute) OnExecute(*this);
}

void TPSScript::NotifyAfterExecute() {
  if (OnAfterExecute) OnAfterExecute(*this);
}

void TPSScript::ReadNotificationVariant(std::string_view name, Variant& result) {
  if (!OnGetNotificationVariant) throw Exception(facade_text::kUnableToReadVariant);
  OnGetNotificationVariant(*this, name, result);
}

void TPSScript::WriteNotificationVariant(std::string_view name, const Variant& v) {
  if (!OnSetNotificationVariant) throw Exception(facade_text::kUnableToWriteVariant);
  OnSetNotificationVariant(*this, name, v);
}

void TPSScript::NotifyDirective(TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                                const std::string& directiveName, const std::string& directiveParam,
                                bool& continueProcessing) {
  if (OnProcessDirective) OnProcessDirective(sender, parser, active, directiveName, directiveParam, continueProcessing);
}

void TPSScript::NotifyUnknownDirective(TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                                       const std::string& directiveName, const std::string& directiveParam,
                                       bool& continueProcessing) {
  if (OnProcessUnknowDirective)
    OnProcessUnknowDirective(sender, parser, active, directiveName, directiveParam, continueProcessing);
}

void TPSScript::StopRunning() {
  const TPSExecStatus status = executor_->Status();
  if (status != TPSExecStatus::Running && status != TPSExecStatus::Paused)
    throw Exception(facade_text::kNotRunning);
  executor_->Stop();
}

bool TPSScript::IsRunning() const { return executor_->Status() == TPSExecStatus::Running; }

bool TPSScript::CompileScript() {
  // Prepare the executor: empty it, then let the plugins and the owner bind their natives.
  executor_->Clear();
  executor_->ResetError();
  executor_->ClearSpecialImports();
  executor_->ResetNatives();
  classImporter_.reset();
  classImporter_ = newClassImporter_();
  plugins_.ForEachPlugin([&](TPSPlugin& p) { p.ExecImport1(*this, *classImporter_); });
  NotifyExecImport();
  plugins_.ForEachPlugin([&](TPSPlugin& p) { p.ExecImport2(*this, *classImporter_); });
  executor_->RegisterClassImporter(*classImporter_);
  plugins_.ForEachPlugin([&](TPSPlugin& p) { p.ExecOnUses(*this); });
  // Handlers register natives from inside Compile, when HandleUses gets SYSTEM. Those natives go
  // straight into the executor, so it had to be emptied before this point.
  registrationOpen_ = true;

  TPSCompilerFlags flags;
  flags.allowNoBegin = CompilerOptions.Has(icAllowNoBegin);
  flags.allowNoEnd = CompilerOptions.Has(icAllowNoEnd);
  flags.allowUnit = CompilerOptions.Has(icAllowUnit);
  flags.booleanShortCircuit = CompilerOptions.Has(icBooleanShortCircuit);
  compiler_->SetFlags(flags);

  bool compiled;
  // The set holds message addresses; a new message could reuse an old address and would then be
  // taken for one already mapped.
  mappedMessages_.clear();
  // A text handed over whole is read in place; lines are joined into a copy.
  std::shared_ptr<const std::string> text = scriptText_;
  // The local shared pointer keeps the text alive while it is compiled, even if a handler calls
  // Script() or SetScriptText and so drops scriptText_.
  if (!text) text = std::make_shared<const std::string>(ScriptText());
  if (!UsePreProcessor) {
    // A line map left by an earlier preprocessed compilation would move positions that already
    // refer to this text.
    compiler_->SetLineMap(nullptr);
    compiled = compiler_->Compile(*text);
  } else {
    // Nothing of the previous compilation stays when the preprocessor fails before the compiler runs.
    compiler_->ClearResults();
    compiled = CompilePreProcessed(*preProcessor_, *text, mainFileName_);
  }
  // Tells a compile failure from a load failure: when LoadIntoExecutor fails, this method answers
  // false as well, but compileFailed_ is false.
  compileFailed_ = !compiled;
  if (!compiled) return false;
  registrationOpen_ = false;
  return LoadIntoExecutor();
}

void TPSScript::InstallPreProcessorHooks(TPSPreProcessor& pp) {
  pp.OnProcessDirective = [this](TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                                 const std::string& name, const std::string& param, bool& cont) {
    NotifyDirective(sender, parser, active, name, param, cont);
  };
  pp.OnProcessUnknowDirective = [this](TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                                       const std::string& name, const std::string& param, bool& cont) {
    NotifyUnknownDirective(sender, parser, active, name, param, cont);
  };
}

// Preprocesses a text, compiles the result and moves its messages back to their source files. It
// runs nested when a unit is fetched during compilation, so it keeps the outer call's map source
// and puts it back at the end.
bool TPSScript::CompilePreProcessed(TPSPreProcessor& pp, const std::string& text, const std::string& fileName) {
  pp.Clear();
  pp.Defines = Defines;
  const TPSPreProcessor* const outer = lineMapSource_;
  lineMapSource_ = &pp;
  // The hook looks up lineMapSource_ at each call instead of holding pp. After a nested unit it
  // therefore follows the restored outer preprocessor and not the unit's, which is a local of
  // ResolveUnknownUnit.
  compiler_->SetLineMap([this](std::string& file, std::uint32_t& position, std::uint32_t& row, std::uint32_t& col) {
    TPSLineInfoResults res;
    if (!lineMapSource_ || !lineMapSource_->MapPosition(position, res)) return;
    file = res.name;
    position = res.pos;
    row = res.row;
    col = res.col;
  });
  InstallPreProcessorHooks(pp);
  pp.MainFile = text;
  pp.MainFileName = fileName;

  std::string output;
  std::string failure;
  TPSLineInfoResults place{fileName, 1, 1, 0};
  try {
    pp.PreProcess(fileName, output);
  } catch (const EPSPreProcessor& e) {
    failure = e.what();
    if (e.Row() > 0) place = {e.FileName(), e.Row(), e.Col(), e.Offset()};
  } catch (const std::exception& e) {  // an include handler of the owner failed
    failure = e.what();
  }
  bool ok = false;
  if (failure.empty()) {
    ok = compiler_->Compile(output);
    for (std::size_t i = 0; i < compiler_->MessageCount(); ++i) {
      TPSPascalCompilerMessage* m = compiler_->EditableMessage(i);
      TPSLineInfoResults res;
      // A unit's messages were already moved by the nested call with its own preprocessor; mapping
      // them again through this one would give a wrong place. The insert marks a message even if
      // no mapping is found.
      if (!mappedMessages_.insert(m).second || !pp.MapPosition(static_cast<std::uint32_t>(m->Pos()), res)) continue;
      m->SetCustomPos(static_cast<std::int32_t>(res.pos), static_cast<std::int32_t>(res.row),
                      static_cast<std::int32_t>(res.col));
      m->SetModuleName(res.name);
    }
  } else {
    // The compiler has not run on this text, so the failure is turned into a compiler message
    // here, which lets callers read it like other errors.
    TPSPascalCompilerMessage* m = compiler_->MakeError(place.name, ecCustomError, failure);
    m->SetCustomPos(static_cast<std::int32_t>(place.pos), static_cast<std::int32_t>(place.row),
                    static_cast<std::int32_t>(place.col));
    mappedMessages_.insert(m);
  }
  lineMapSource_ = outer;
  return ok;
}

bool TPSScript::LoadIntoExecutor() {
  std::string_view data;
  if (!compiler_->GetOutput(data) || data.empty()) return false;
  if (!executor_->LoadCompiled(data)) return false;
  if (UseDebugInfo) {
    std::string_view debugData;
    // Debug data is optional: without it, or when loading it fails, the script still counts as
    // loaded.
    if (compiler_->GetDebugOutput(debugData)) executor_->LoadDebugData(debugData);
  }
  return true;
}

bool TPSScript::HandleUses(std::string_view unitName) {
  if (unitName != "SYSTEM") return ResolveUnknownUnit(unitName);
  // Plugins get a pass before and one after the owner's OnCompImport, so the owner can build on
  // what the first pass declared, and the second pass on what the owner declared.
  plugins_.ForEachPlugin([&](TPSPlugin& p) { p.CompOnUses(*this); });
  plugins_.ForEachPlugin([&](TPSPlugin& p) { p.CompileImport1(*this); });
  NotifyCompImport();
  plugins_.ForEachPlugin([&](TPSPlugin& p) { p.CompileImport2(*this); });
  NotifyCompile();
  for (std::size_t i = 0; i < compiler_->MessageCount(); ++i)
    if (dynamic_cast<const TPSPascalCompilerError*>(compiler_->Message(i))) return false;
  return true;
}

bool TPSScript::RunCompiled() {
  if (executor_->Status() == TPSExecStatus::Running) throw Exception(facade_text::kAlreadyRunning);
  // OnExecute runs before OnLine and UseDebugInfo are read, so its handler can still set them for
  // this run.
  NotifyExecute();
  // The step hook costs a call per instruction, so it is installed only while someone listens.
  if (OnLine) executor_->SetOnStep([this] { NotifyLine(); });
  else executor_->SetOnStep(nullptr);
  executor_->SetDebugEnabled(UseDebugInfo);
  const bool ran = executor_->RunMain();
  // Settled before OnAfterExecute, which is also called when the script failed. RunMain's answer
  // alone is not enough; an error code left behind counts as failure.
  const bool success = ran && executor_->ErrorCode() == 0;
  NotifyAfterExecute();
  return success;
}

void TPSScript::ReadCompiledCode(std::string& data) const {
  std::string_view output;
  if (!compiler_->GetOutput(output) || output.empty()) throw Exception(facade_text::kNotCompiled);
  data.assign(output);
}

bool TPSScript::RegisterNativeFunction(TPSNativeRoutine routine, std::string_view decl) {
  if (!registrationOpen_) return false;
  // The compiler's spelling of the name, not the caller's, ties the declaration to the routine. A
  // refused declaration throws here, before the executor is touched.
  const std::string name = compiler_->AddDelphiFunction(decl);
  executor_->RegisterNativeCall(name, std::move(routine));
  return true;
}

bool TPSScript::DeclareHostVariable(std::string_view name, std::string_view typeName) {
  if (!registrationOpen_) return false;
  compiler_->AddExportedVariable(name, typeName);
  return true;
}

TPSVariable* TPSScript::FindRuntimeVariable(std::string_view name) {
  return executor_->GlobalVarByName(name);
}

bool TPSScript::BindHostVariable(std::string_view name, TObject* instance) {
  // Looks in the loaded program, so a binding has to be made after CompileScript, which empties
  // the executor, and again after each further compilation.
  TPSVariable* var = FindRuntimeVariable(name);
  if (!var) return false;
  executor_->SetObject(var, instance);
  return true;
}

void TPSScript::PluginDestroyed(TPSPlugin* plugin) {
  // Runs from the back, since a deletion shifts the later items; a plugin entered more than once
  // loses all its entries.
  for (std::size_t i = plugins_.Count(); i-- > 0;)
    if (plugins_.Item(i).Plugin() == plugin) plugins_.Delete(i);
  watched_.erase(plugin);
}

void TPSScript::WatchPlugin(TPSPlugin* plugin) {
  if (watched_.insert(plugin).second) plugin->FreeNotification(this);
}

}  // namespace brn
