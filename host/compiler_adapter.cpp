/*
 * Forwards the facade's hooks and switches to the script compiler. The compiler's callbacks
 * receive the compiler as an extra first argument, so the setters wrap the facade's hook in a
 * lambda that drops it.
 */
#include "host/compiler_adapter.h"

namespace brn {

void CompilerAdapter::SetOnUses(UsesHook hook) {
  compiler_->OnUses = [hook = std::move(hook)](TPSPascalCompiler&, const std::string& name) { return hook(name); };
}

void CompilerAdapter::SetExportCheck(ExportCheckHook hook) {
  compiler_->OnExportCheck = [hook = std::move(hook)](TPSPascalCompiler&, TPSInternalProcedure* proc,
                                                      const std::string& decl) { return hook(proc, decl); };
}

void CompilerAdapter::SetLineMap(LineMapHook hook) {
  // An empty hook has to clear the callback. Wrapped in a lambda it would look installed, and the
  // compiler's first call would raise std::bad_function_call.
  if (!hook) {
    compiler_->LineMapHook = nullptr;
    return;
  }
  compiler_->LineMapHook = [hook = std::move(hook)](TPSPascalCompiler&, std::string& fileName, std::uint32_t& position,
                                                    std::uint32_t& row, std::uint32_t& col) {
    hook(fileName, position, row, col);
  };
}

TPSCompilerFlags CompilerAdapter::Flags() const {
  TPSCompilerFlags flags;
  flags.allowNoBegin = compiler_->AllowNoBegin;
  flags.allowNoEnd = compiler_->AllowNoEnd;
  flags.allowUnit = compiler_->AllowUnit;
  flags.booleanShortCircuit = compiler_->BooleanShortCircuit;
  return flags;
}

// Overwrites all four switches, so a caller that changes one starts from Flags().
void CompilerAdapter::SetFlags(const TPSCompilerFlags& flags) {
  compiler_->AllowNoBegin = flags.allowNoBegin;
  compiler_->AllowNoEnd = flags.allowNoEnd;
  compiler_->AllowUnit = flags.allowUnit;
  compiler_->BooleanShortCircuit = flags.booleanShortCircuit;
}

}  // namespace brn
