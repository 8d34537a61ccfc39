// Registration of the built-in natives.
#include "engine/runtime/builtins.h"

namespace brn {

// Adapts routines written against NativeCall to the executor's native signature and registers the
// built-in groups; the wrapper keeps its own routine and builds a fresh NativeCall for every call.
void BindBuiltin(TPSExec& exec, std::string_view name, NativeRoutine routine) {
  exec.RegisterNative(name, [routine = std::move(routine)](TPSExec& e, TPSExternalProcRec& proc, TPSStack&,
                                                           TPSStack& stack) {
    NativeCall call(e, stack, proc.Decl);
    return routine(call);
  });
}

bool TextFits(NativeCall& call, std::int64_t units, std::size_t unitSize) {
  const StorageBudget& budget = call.Exec().Budget();
  const std::uint64_t free = budget.limit > budget.used ? budget.limit - budget.used : 0;
  // Dividing the free bytes avoids overflow in units * unitSize: 11 free bytes admit five 2-byte
  // units.
  if (units <= 0 || static_cast<std::uint64_t>(units) <= free / unitSize) return true;
  call.Fail(erOutOfMemory);
  return false;
}

void RegisterBuiltins(TPSExec& exec) {
  RegisterStringBuiltins(exec);
  RegisterMathBuiltins(exec);
  RegisterContainerBuiltins(exec);
  RegisterVariantBuiltins(exec);
  RegisterExceptionBuiltins(exec);
  RegisterInterfaceImport(exec);
}

}  // namespace brn
