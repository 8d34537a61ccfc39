// The exception built-ins: raising errors and reading the error a script caught.
#include "engine/runtime/builtins.h"

namespace brn {

// Binds the natives through which a script raises an error and reads back the code, parameter,
// procedure number and position of the last one. The reading natives query the executor's
// last-error state, while EXCEPTIONTOSTRING formats the code and text it is given.
void RegisterExceptionBuiltins(TPSExec& exec) {
  BindBuiltin(exec, "RAISEEXCEPTION", [](NativeCall& call) {
    // Raising is done by failing the call, so a script's own error takes the same route as a
    // built-in that fails.
    return call.Fail(static_cast<TKVException>(call.Param<std::uint32_t>(0)), call.Param<ScriptString>(1).view());
  });
  BindBuiltin(exec, "RAISELASTEXCEPTION", [](NativeCall& call) {
    call.Exec().RaiseLastException();
    return true;
  });
  BindBuiltin(exec, "EXCEPTIONTYPE", [](NativeCall& call) {
    call.Result(static_cast<std::uint32_t>(call.Exec().LastErrorCode()));
    return true;
  });
  BindBuiltin(exec, "EXCEPTIONPARAM", [](NativeCall& call) {
    call.Result(ScriptString(call.Exec().LastErrorParam()));
    return true;
  });
  BindBuiltin(exec, "EXCEPTIONPROC", [](NativeCall& call) {
    call.Result(static_cast<std::uint32_t>(call.Exec().LastErrorProcNo()));
    return true;
  });
  BindBuiltin(exec, "EXCEPTIONPOS", [](NativeCall& call) {
    call.Result(static_cast<std::uint32_t>(call.Exec().LastErrorPosition()));
    return true;
  });
  BindBuiltin(exec, "EXCEPTIONTOSTRING", [](NativeCall& call) {
    const auto code = static_cast<TKVException>(call.Param<std::uint32_t>(0));
    call.Result(ScriptString(TPSExec::ErrorToText(code, call.Param<ScriptString>(1).view())));
    return true;
  });
}

}  // namespace brn
