// Variant built-ins (Unassigned, Null, VarIsEmpty, VarIsNull, VarType, VarArrayGet, VarArraySet,
// IDispatchInvoke) and the notification variants, which go to the executor's host hooks.
#include "engine/runtime/builtins.h"

namespace brn {
namespace {

// The variant type codes scripts compare with varEmpty, varInteger, ...
std::uint32_t VarTypeOf(const Variant& v) {
  switch (v.kind()) {
    case VarKind::Empty: return 0;
    case VarKind::Null: return 1;
    case VarKind::Integer: return 3;
    case VarKind::Double: return 5;
    case VarKind::Currency: return 6;
    case VarKind::Date: return 7;
    case VarKind::WideString: return 8;
    case VarKind::Boolean: return 11;
    case VarKind::Int64: return 20;
    case VarKind::String: return 256;
    case VarKind::Array: return 0x2000 | 12;  // varArray or varVariant
  }
  return 0;
}

// The variant array a VarArrayGet or VarArraySet works on, and the element index; the call fails
// with ErOutOfRange outside the array.
Variant* ArrayElementOf(NativeCall& call, std::uint32_t array, std::uint32_t index, std::size_t& at) {
  const TPSValueRef v = call.Value(array);
  if (!v.type || v.type->baseType() != btVariant) return nullptr;
  auto& var = As<Variant>(v.data);
  if (var.kind() != VarKind::Array) {
    call.Fail(ErTypeMismatch);
    return nullptr;
  }
  const std::int64_t i = call.Param<std::int32_t>(index);
  if (i < 0 || static_cast<std::uint64_t>(i) >= var.ArrayCount()) {
    call.Fail(ErOutOfRange);
    return nullptr;
  }
  at = static_cast<std::size_t>(i);
  return &var;
}

}  // namespace

void RegisterVariantBuiltins(TPSExec& exec) {
  BindBuiltin(exec, "UNASSIGNED", [](NativeCall& call) {
    call.Result(Variant());
    return true;
  });
  BindBuiltin(exec, "NULL", [](NativeCall& call) {
    call.Result(Variant::Null());
    return true;
  });
  BindBuiltin(exec, "VARISEMPTY", [](NativeCall& call) {
    call.Result(call.Param<Variant>(0).IsEmpty());
    return true;
  });
  BindBuiltin(exec, "VARISNULL", [](NativeCall& call) {
    call.Result(call.Param<Variant>(0).IsNull());
    return true;
  });
  BindBuiltin(exec, "VARTYPE", [](NativeCall& call) {
    call.Result(VarTypeOf(call.Param<Variant>(0)));
    return true;
  });
  // (-1 result; -2 var array, -3 index)
  BindBuiltin(exec, "VARARRAYGET", [](NativeCall& call) {
    std::size_t at = 0;
    const Variant* array = ArrayElementOf(call, 0, 1, at);
    if (!array) return false;
    call.Result(array->ArrayAt(at));
    return true;
  });
  // (-1 value, -2 index, -3 var array)
  BindBuiltin(exec, "VARARRAYSET", [](NativeCall& call) {
    std::size_t at = 0;
    Variant* array = ArrayElementOf(call, 2, 1, at);
    if (!array) return false;
    array->SetArrayAt(at, call.Param<Variant>(0));
    return true;
  });
  // No dispatch interfaces exist on this platform: a nil one is the null-variant error, any other
  // is not supported.
  BindBuiltin(exec, "IDISPATCHINVOKE", [](NativeCall& call) {
    const TPSValueRef self = call.Value(0);
    if (self.type && self.type->baseType() == btInterface && !As<TPSInterface*>(self.data))
      return call.Fail(erCustomError, "Variant is null, cannot invoke");
    return call.Fail(erInterfaceNotSupported);
  });
  // (-1 name, -2 value)
  BindBuiltin(exec, "!NOTIFICATIONVARIANTSET", [](NativeCall& call) {
    TPSExec& exec = call.Exec();
    const TPSValueRef value = call.Value(1);
    if (!exec.OnSetNotifyVariant || !value.type || value.type->baseType() != btVariant) return false;
    exec.OnSetNotifyVariant(exec, call.Param<ScriptString>(0).view(), As<Variant>(value.data));
    return true;
  });
  // (-1 result; -2 name)
  BindBuiltin(exec, "!NOTIFICATIONVARIANTGET", [](NativeCall& call) {
    TPSExec& exec = call.Exec();
    if (!exec.OnGetNotifyVariant || call.ResultKind() != btVariant) return false;
    Variant value;
    exec.OnGetNotifyVariant(exec, call.Param<ScriptString>(0).view(), value);
    call.Result(value);
    return true;
  });
}

}  // namespace brn
