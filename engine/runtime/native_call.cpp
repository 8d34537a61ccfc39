// The native call bridge: the NativeCall view, the generic handler with its kind checks and open
// arrays, script procedures as native method pointers (the event entry), CALLVAR through native
// method pointers and the "intf" special import.
#include "engine/runtime/native_call.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace brn {
namespace {

// A native routine calling a script procedure runs the executor again on the C++ stack, once per
// level: event handlers that make events fire again nest without end long before the main
// stack's bound. A nested run is refused while less than this much C++ stack is left below the
// caller (a quarter of the thread's stack when that is smaller): enough for the deepest native
// work of one level, sanitizer frames included.
constexpr std::uintptr_t kNativeStackReserve = std::uintptr_t{1} << 20;

struct StackBounds {
  std::uintptr_t low = 0;  // 0 when the system does not tell
  std::uintptr_t reserve = 0;
};

const StackBounds& ThreadStack() {
  thread_local const StackBounds bounds = [] {
    StackBounds b;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return b;
    void* address = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attr, &address, &size) == 0) {
      b.low = reinterpret_cast<std::uintptr_t>(address);
      b.reserve = std::min<std::uintptr_t>(kNativeStackReserve, size / 4);
    }
    ::pthread_attr_destroy(&attr);
    return b;
  }();
  return bounds;
}

bool RoomForNestedRun() {
  const StackBounds& stack = ThreadStack();
  const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return stack.low == 0 || (at > stack.low && at - stack.low > stack.reserve);
}

OpContext ContextOf(TPSExec& exec) { return {&exec.MutableBudget(), exec.VariantType()}; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsOpenArray(const TPSTypeRec* type) {
  return type && type->baseType() == btArray && StartsWith(type->ExportName, "!OPENARRAY");
}

// Kinds no value parameter can have ("Pointer" by value included).
bool RefusedValueKind(BaseType b) {
  return b == btReturnAddress || b == btPointer || b == btResourcePointer || b == btNotificationVariant;
}

bool RefusedResultKind(BaseType b) { return RefusedValueKind(b) || b == btProcPtr; }

// The entry of one "array of const" element referring to `data` of `type`.
TVarRec ConstEntry(NativeOpenArray& array, void* data, const TPSTypeRec* type) {
  TVarRec e;
  if (!data || !type) return e;  // nil reference: code 5, value 0
  switch (type->baseType()) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32:
      e.VType = TVarRec::vtInteger;
      e.VInteger = ValueAsInt(data, type);
      break;
    case btChar: e.VType = TVarRec::vtChar; e.VChar = As<char>(data); break;
    case btWideChar: e.VType = TVarRec::vtWideChar; e.VWideChar = As<char16_t>(data); break;
    case btSingle: case btDouble: case btExtended:
      e.VType = TVarRec::vtExtended;
      e.VExtended = &array.ExtendedCopies.emplace_back(ValueAsReal(data, type));
      break;
    case btPChar: e.VType = TVarRec::vtPChar; e.VPChar = As<ScriptString>(data).c_str(); break;
    case btClass: e.VType = TVarRec::vtObject; e.VObject = As<ObjectHandle>(data); break;
    case btString: e.VType = TVarRec::vtAnsiString; e.VString = &array.StringCopies.emplace_back(As<ScriptString>(data)); break;
    case btVariant: e.VType = TVarRec::vtVariant; e.VVariant = &As<Variant>(data); break;
    case btInterface:
      e.VType = TVarRec::vtInterface;
      e.VInterface = As<TPSInterface*>(data);
      if (e.VInterface) {
        e.VInterface->AddRef();
        array.References.push_back(e.VInterface);
      }
      break;
    case btWideString: case btUnicodeString:
      e.VType = TVarRec::vtWideString;
      e.VWideString = &array.WideCopies.emplace_back(As<WideString>(data));
      break;
    case btS64: e.VType = TVarRec::vtInt64; e.VInt64 = &array.Int64Copies.emplace_back(As<std::int64_t>(data)); break;
    default: break;  // kinds without an entry code pass as nil
  }
  return e;
}

// Builds the open-array record of an array value.
NativeOpenArray MakeOpenArray(const TPSValueRef& value) {
  NativeOpenArray array;
  const auto* type = static_cast<const TPSTypeRec_Array*>(value.type);
  array.ElementType = type->ElementType;
  if (value.type->baseType() == btStaticArray) {
    array.Count = static_cast<const TPSTypeRec_StaticArray*>(value.type)->ElementCount;
    array.Elements = array.Count > 0 ? value.data : nullptr;
  } else {
    array.Count = static_cast<std::int32_t>(GetArrayLength(value.data, value.type));
    array.Elements = array.Count > 0 ? ArrayElement(value.data, value.type, 0) : nullptr;
  }
  if (array.ElementType->baseType() != btPointer) return array;
  array.IsConst = true;
  for (std::int32_t i = 0; i < array.Count; ++i) {
    auto& p = As<PointerValue>(array.At(i));
    array.Const.push_back(ConstEntry(array, p.Address, p.Address ? p.Type : nullptr));
  }
  array.Elements = nullptr;
  return array;
}

// The value an entry holds, as a typed source for assigning it back.
TPSValueRef EntrySource(TVarRec& e) {
  switch (e.VType) {
    case TVarRec::vtInteger: return {&e.VInteger, BaseTypeRec(btS32)};
    case TVarRec::vtChar: return {&e.VChar, BaseTypeRec(btChar)};
    case TVarRec::vtWideChar: return {&e.VWideChar, BaseTypeRec(btWideChar)};
    case TVarRec::vtExtended: return {e.VExtended, BaseTypeRec(btExtended)};
    case TVarRec::vtObject: return {&e.VObject, BaseTypeRec(btClass)};
    case TVarRec::vtAnsiString: return {e.VString, BaseTypeRec(btString)};
    case TVarRec::vtInterface: return {&e.VInterface, BaseTypeRec(btInterface)};
    case TVarRec::vtWideString: return {e.VWideString, BaseTypeRec(btUnicodeString)};
    case TVarRec::vtInt64: return {e.VInt64, BaseTypeRec(btS64)};
    default: return {};  // variants were changed in place; PChar and nil entries stay
  }
}

// After the call: each entry's value back into the script element it came from.
void CopyBack(TPSExec& exec, const TPSValueRef& value, NativeOpenArray& array) {
  const OpContext ctx = ContextOf(exec);
  for (std::int32_t i = 0; i < array.Count; ++i) {
    void* element = value.type->baseType() == btStaticArray
                        ? static_cast<unsigned char*>(value.data) +
                              static_cast<std::uint64_t>(i) * array.ElementType->StorageSize
                        : ArrayElement(value.data, value.type, i);
    if (!element) continue;
    auto& p = As<PointerValue>(element);
    const TPSValueRef source = EntrySource(array.Const[static_cast<std::size_t>(i)]);
    if (!p.Address || !source.data) continue;
    AssignValue(ctx, p.Address, p.Type, source.data, source.type);
  }
}

void ReleaseReferences(NativeOpenArray& array) noexcept {
  for (TPSInterface* ref : array.References) ref->Release();
  array.References.clear();
}

}  // namespace

// ---- Base type records ----

const TPSTypeRec* BaseTypeRec(BaseType base) {
  static const auto records = [] {
    std::array<std::unique_ptr<TPSTypeRec>, 29> all;
    for (std::size_t b = 1; b < all.size(); ++b) {
      // Structured kinds need more than a base type.
      if (b == btRecord || b == btArray || b == btStaticArray || b == btSet) continue;
      all[b] = MakeTypeRec(static_cast<BaseType>(b));
      all[b]->CalcSize();
    }
    return all;
  }();
  return base < records.size() ? records[base].get() : nullptr;
}

// ---- NativeCall ----

void NativeCall::ReleaseOpenArrays() noexcept {
  for (auto& [index, array] : *openArrays_) ReleaseReferences(array);
}

TPSValueRef NativeCall::FollowPointerItem(TPSVariable* item) noexcept {
  void* data = item->Data();
  const TPSTypeRec* type = item->FType;
  if (!FollowPointer(data, type)) return {};
  return {data, type};
}

TPSValueRef NativeCall::Checked(TPSValueRef v) {
  if (!v.data) throw Exception("Type Mismatch");
  return v;
}

BaseType NativeCall::Kind(std::uint32_t i) const {
  const TPSValueRef v = Value(i);
  return v.type ? v.type->baseType() : btReturnAddress;
}

BaseType NativeCall::ResultKind() const {
  const TPSValueRef v = ResultValue();
  return v.type ? v.type->baseType() : btReturnAddress;
}

void NativeCall::WriteVariant(const TPSValueRef& v, const Variant& value) {
  if (v.type->baseType() == btVariant) {
    As<Variant>(v.data) = value;
    return;
  }
  if (AssignValue(ContextOf(exec_), v.data, v.type, &value, exec_.VariantType()) != ErNoError)
    throw Exception("Type Mismatch");
}

NativeOpenArray& NativeCall::OpenArray(std::uint32_t i) {
  if (!openArrays_) openArrays_ = std::make_unique<std::list<std::pair<std::uint32_t, NativeOpenArray>>>();
  for (auto& [index, array] : *openArrays_)
    if (index == i) return array;
  const TPSValueRef v = Checked(Value(i));
  if (v.type->baseType() != btArray && v.type->baseType() != btStaticArray) throw Exception("Type Mismatch");
  return openArrays_->emplace_back(i, MakeOpenArray(v)).second;
}

ScriptMethod NativeCall::Method(std::uint32_t i) const {
  const TPSValueRef v = Checked(Value(i));
  if (v.type->baseType() != btProcPtr) throw Exception("Type Mismatch");
  return MakeScriptMethod(exec_, As<ProcPtrValue>(v.data).ProcNo);
}

bool NativeCall::Fail(TKVException code, std::string_view param) {
  exec_.RaiseError(code, param);
  return false;
}

// ---- The generic handler ----

bool InvokeNative(TPSExec& exec, TPSStack& stack, std::string_view nativeDecl, const NativeRoutine& routine,
                  ObjectHandle self, std::uint32_t hidden, TPSInterface* selfInterface) {
  if (nativeDecl.empty()) return false;
  NativeCall call(exec, stack, nativeDecl, hidden);
  call.Self = self;
  call.SelfInterface = selfInterface;
  if (stack.Count() < call.ParamCount() + (call.HasResult() ? 1u : 0u) + hidden) return false;
  if (call.HasResult()) {
    const TPSValueRef r = call.ResultValue();
    if (!r.type || RefusedResultKind(r.type->baseType())) return false;
  }
  std::vector<std::uint32_t> writeBack;
  for (std::uint32_t i = 0; i < call.ParamCount(); ++i) {
    const bool byRef = nativeDecl[i + 1] != 0;
    // A "Pointer" item stands for the value it refers to (const and var arguments).
    const TPSValueRef v = call.Value(i);
    if (!v.type) return false;
    const BaseType kind = v.type->baseType();
    if (byRef ? kind == btReturnAddress || kind == btResourcePointer || kind == btNotificationVariant
              : RefusedValueKind(kind))
      return false;
    if (IsOpenArray(v.type)) {
      NativeOpenArray& array = call.OpenArray(i);
      if (byRef && array.IsConst) writeBack.push_back(i);
    }
  }
  const bool ok = routine(call);
  for (std::uint32_t i : writeBack) CopyBack(exec, call.Value(i), call.OpenArray(i));
  return ok;
}

TPSProcHandler NativeCallHandler(NativeRoutine routine, ObjectHandle self) {
  return [routine = std::move(routine), self](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
    return InvokeNative(exec, stack, proc.Decl, routine, self);
  };
}

bool RegisterNativeCall(TPSExec& exec, std::string_view name, NativeRoutine routine, std::uint8_t convention,
                        ObjectHandle self) {
  if ((convention & 0x3F) > 4) return false;
  exec.RegisterNative(name, NativeCallHandler(std::move(routine), self), convention, self);
  return true;
}

// ---- Script procedures as method pointers ----

namespace {

// The thunk records of one executor, a resource released at Clear: every ScriptMethod made before
// then stops being assigned.
struct ThunkTable {
  std::vector<std::shared_ptr<ScriptMethod::Thunk>> thunks;
};

void ReleaseThunks(TPSExec&, void* data) { delete static_cast<ThunkTable*>(data); }

// A value owned by the event entry for one call.
struct OwnedValue {
  void* data;
  const TPSTypeRec* type;
  OwnedValue(const TPSTypeRec* t) : data(CreateValue(t)), type(t) {}
  OwnedValue(const OwnedValue&) = delete;
  ~OwnedValue() { DestroyValue(data, type); }
};

// Whether a native value can stand for a script variable of the declared type as it is.
bool SameLayout(const TPSTypeRec* native, const TPSTypeRec* declared) {
  if (native == declared) return true;
  if (native->baseType() != declared->baseType()) return false;
  switch (declared->baseType()) {
    case btRecord: case btArray: case btStaticArray: case btSet: case btProcPtr: return false;
    default: return true;
  }
}

[[noreturn]] void ThrowError(TPSExec& exec, TKVException code, std::uint32_t procNo) {
  throw EPSException(TPSExec::ErrorToText(code, {}), &exec, procNo, 0);
}

}  // namespace

ScriptMethod MakeScriptMethod(TPSExec& exec, std::uint32_t procNo) {
  if (procNo == 0 || procNo == 0xFFFFFFFFu) return {};
  TPSProcRec* proc = exec.Proc(procNo);
  if (!proc || proc->IsExternal()) return {};
  auto* table = static_cast<ThunkTable*>(exec.FindResource(ReleaseThunks));
  if (!table) {
    table = new ThunkTable;
    exec.AddResource(ReleaseThunks, table);
  }
  for (const auto& thunk : table->thunks)
    if (thunk->procNo == procNo) return ScriptMethod(thunk);
  table->thunks.push_back(std::make_shared<ScriptMethod::Thunk>(ScriptMethod::Thunk{&exec, procNo}));
  return ScriptMethod(table->thunks.back());
}

std::uint32_t ScriptMethod::ProcNo() const noexcept {
  const auto thunk = thunk_.lock();
  return thunk ? thunk->procNo : 0;
}

bool ScriptMethod::Call(std::span<const TPSValueRef> args, const TPSValueRef* result) const {
  const auto thunk = thunk_.lock();
  if (!thunk) return false;
  TPSExec& exec = *thunk->exec;
  const std::uint32_t procNo = thunk->procNo;
  auto* proc = dynamic_cast<TPSInternalProcRec*>(exec.Proc(procNo));
  std::int64_t resultType = -1;
  std::vector<ExportParam> params;
  if (!proc || !ParseExportDecl(proc->ExportDecl, resultType, params) || params.size() != args.size() ||
      (resultType >= 0) != (result != nullptr))
    ThrowError(exec, erCouldNotCallProc, procNo);
  const OpContext ctx = ContextOf(exec);
  std::deque<OwnedValue> owned;
  std::vector<std::pair<std::size_t, OwnedValue*>> writeBack;
  std::vector<TPSValueRef> list;
  // The stack order of a call: the last parameter deepest, the first next to the result.
  for (std::size_t n = params.size(); n-- > 0;) {
    const TPSTypeRec* declared = exec.Type(params[n].type);
    const TPSValueRef& arg = args[n];
    if (!declared || !arg.data || !arg.type) ThrowError(exec, erCouldNotCallProc, procNo);
    if (params[n].byRef && SameLayout(arg.type, declared)) {
      list.push_back({arg.data, declared});  // the script writes the native variable directly
      continue;
    }
    OwnedValue& copy = owned.emplace_back(declared);
    if (TKVException e = AssignValue(ctx, copy.data, declared, arg.data, arg.type)) ThrowError(exec, e, procNo);
    if (params[n].byRef) writeBack.emplace_back(n, &copy);
    list.push_back({copy.data, declared});
  }
  OwnedValue* resultCopy = nullptr;
  if (result) {
    const TPSTypeRec* type = exec.Type(static_cast<std::uint32_t>(resultType));
    if (!type) ThrowError(exec, erCouldNotCallProc, procNo);
    resultCopy = &owned.emplace_back(type);
    list.push_back({resultCopy->data, type});
  }
  if (!RoomForNestedRun()) ThrowError(exec, erOutOfMemory, procNo);
  if (!exec.CallProc(list, procNo)) {
    // The error leaves the executor and travels as a native exception.
    const TKVException code = exec.ErrorCode() == ErNoError ? erCouldNotCallProc : exec.ErrorCode();
    const std::string text = TPSExec::ErrorToText(code, exec.ErrorParam());
    const std::int64_t errorProc = exec.ErrorProcNo(), position = exec.ErrorPosition();
    const std::exception_ptr object = exec.ErrorObject();
    exec.ResetError();
    if (object) std::rethrow_exception(object);
    throw EPSException(text, &exec, errorProc, position);
  }
  for (auto& [n, copy] : writeBack)
    if (TKVException e = AssignValue(ctx, args[n].data, args[n].type, copy->data, copy->type))
      ThrowError(exec, e, procNo);
  if (resultCopy)
    if (TKVException e = AssignValue(ctx, result->data, result->type, resultCopy->data, resultCopy->type))
      ThrowError(exec, e, procNo);
  return true;
}

// ---- CALLVAR through native method pointers ----

TPSProcHandler NativeMethodHandler(const ProcPtrValue& method) {
  const auto* code = static_cast<const NativeMethodCode*>(method.Code);
  const auto self = static_cast<ObjectHandle>(reinterpret_cast<std::uintptr_t>(method.Self));
  return NativeCallHandler(code->routine, self);
}

// ---- "intf" ----

void RegisterInterfaceImport(TPSExec& exec) {
  if (exec.HasSpecialImport("intf")) return;
  exec.RegisterSpecialImport("intf", [](TPSExec&, TPSExternalProcRec& proc, void*) {
    // "intf:." u32 index, convention byte, NativeDecl
    const std::string_view decl = proc.Decl;
    constexpr std::size_t kHead = 6;  // "intf:."
    if (decl.size() < kHead + 5 || decl.substr(0, kHead) != "intf:.") return false;
    std::uint32_t index = 0;
    std::memcpy(&index, decl.data() + kHead, 4);
    proc.Ext1 = index;
    proc.Ext2 = static_cast<std::uint8_t>(decl[kHead + 4]);
    const std::string nativeDecl(decl.substr(kHead + 5));
    // Self, the interface, lies between the result and the method's parameters.
    proc.Handler = [nativeDecl](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
      if (nativeDecl.empty()) return false;
      NativeCall view(exec, stack, nativeDecl, 1);
      const std::uint32_t above = view.HasResult() ? 2 : 1;
      if (stack.Count() < above) return false;
      const TPSValueRef self = NativeCall::Follow(stack.GetItem(stack.Count() - above));
      if (!self.type || self.type->baseType() != btInterface) return false;
      TPSInterface* intf = As<TPSInterface*>(self.data);
      if (!intf) return view.Fail(erNullPointerException);
      auto* native = dynamic_cast<TPSNativeInterface*>(intf);
      if (!native) return view.Fail(erInterfaceNotSupported);
      const NativeRoutine* routine = native->MethodAt(proc.Ext1);
      if (!routine || !*routine) return false;
      return InvokeNative(exec, stack, nativeDecl, *routine, kNilHandle, 1, intf);
    };
    return true;
  });
}

}  // namespace brn
