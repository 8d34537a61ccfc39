// The debug data written beside the compiled script: names of procedures, global variables,
// parameters and locals, and one position record per statement (written by the statements).
#include "engine/compiler/uPSCompiler.h"

namespace brn {

// One record of names: the kind, for kinds 2 and 3 the routine's number, each name ended by byte
// 1, and a closing 0. The names are appended as they are read, without a list of copies.
void TPSPascalCompiler::DebugNamesStart(std::uint8_t kind, std::uint32_t procNo) {
  debugOutput_ += static_cast<char>(kind);
  if (kind >= 2)
    for (int i = 0; i < 4; ++i) debugOutput_ += static_cast<char>(procNo >> (8 * i));
}

void TPSPascalCompiler::DebugName(std::string_view name) {
  debugOutput_ += name;
  debugOutput_ += '\1';
}

void TPSPascalCompiler::DebugNamesEnd() { debugOutput_ += '\0'; }

void TPSPascalCompiler::DebugRoutine(TPSInternalProcedure* proc, std::uint32_t procNo) {
  DebugNamesStart(2, procNo);
  if (proc->decl.result) DebugName("Result");
  for (const auto& p : proc->decl.params) DebugName(p.name.writtenName);
  DebugNamesEnd();
  DebugNamesStart(3, procNo);
  for (const auto& l : proc->locals) DebugName(l.name.writtenName);
  DebugNamesEnd();
}

void TPSPascalCompiler::DebugFinish() {
  DebugNamesStart(0, 0);
  for (std::size_t i = 0; i < ProcCount(); ++i) {
    if (i == 0) DebugName("");  // the main block has no name
    else if (auto* p = ProcAt(i)->AsInternal()) DebugName(p->name.writtenName);
    else DebugName(static_cast<TPSExternalProcedure*>(ProcAt(i))->regProc->name.writtenName);
  }
  DebugNamesEnd();
  DebugNamesStart(1, 0);
  for (std::size_t i = 0; i < VarCount(); ++i) DebugName(VarAt(i)->name.writtenName);
  DebugNamesEnd();
}

}  // namespace brn
