// The debug data written beside the compiled script: names of procedures, global variables,
// parameters and locals, and one position record per statement (written by the statements).
#include "engine/compiler/uPSCompiler.h"

namespace brn {

void TPSPascalCompiler::DebugNames(std::uint8_t kind, std::uint32_t procNo, const std::vector<std::string>& names) {
  debugOutput_ += static_cast<char>(kind);
  if (kind >= 2)
    for (int i = 0; i < 4; ++i) debugOutput_ += static_cast<char>(procNo >> (8 * i));
  for (const auto& name : names) {
    debugOutput_ += name;
    debugOutput_ += '\1';
  }
  debugOutput_ += '\0';
}

void TPSPascalCompiler::DebugRoutine(TPSInternalProcedure* proc, std::uint32_t procNo) {
  std::vector<std::string> params, locals;
  if (proc->decl.result) params.push_back("Result");
  for (const auto& p : proc->decl.params) params.push_back(p.name.writtenName);
  for (const auto& l : proc->locals) locals.push_back(l.name.writtenName);
  DebugNames(2, procNo, params);
  DebugNames(3, procNo, locals);
}

void TPSPascalCompiler::DebugFinish() {
  std::vector<std::string> procs, vars;
  for (std::size_t i = 0; i < ProcCount(); ++i) {
    if (i == 0) procs.emplace_back();  // the main block has no name
    else if (auto* p = dynamic_cast<TPSInternalProcedure*>(ProcAt(i))) procs.push_back(p->name.writtenName);
    else procs.push_back(static_cast<TPSExternalProcedure*>(ProcAt(i))->regProc->name.writtenName);
  }
  for (std::size_t i = 0; i < VarCount(); ++i) vars.push_back(VarAt(i)->name.writtenName);
  DebugNames(0, 0, procs);
  DebugNames(1, 0, vars);
}

}  // namespace brn
