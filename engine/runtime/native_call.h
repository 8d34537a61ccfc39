#pragma once
// The native call bridge as a typed binding layer: how native routines read their parameters and
// write their results, how the executor calls them, and how native code calls script procedures.
//
// Every native routine is a C++ callable. It sees the call through a NativeCall, a view over the
// top items of the main stack in the order of a CALL: the result slot on top (when the routine has
// a result), the first parameter below it, the second below that, ... A by-reference parameter is
// a "Pointer" item; the view follows it to the variable.
//
//   RegisterNativeCall(exec, "ADDONE", [](NativeCall& call) {
//     call.Result(call.Param<std::int32_t>(0) + 1);
//     return true;
//   });
//
// The calling-convention byte of a registration and the container's NativeDecl stay data: the
// convention is checked (0 to 4, with the modifier bits 6 and 7) and kept, the NativeDecl tells
// which parameters are by reference and whether there is a result.
//
// Native code calls script procedures through a ScriptMethod (MakeScriptMethod); an error inside
// the script procedure comes back as an EPSException thrown from ScriptMethod::Call, which a
// routine called by the executor may let pass (the executor maps it back to the script error).
#include <cstdint>
#include <deque>
#include <list>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/runtime/exec_ops.h"
#include "engine/runtime/uPSRuntime.h"
#include "platform/classes/object_handles.h"
#include "platform/rtl/exception.h"

namespace brn {

class NativeCall;

// A native routine: answers false when the call failed (erCouldNotCallProc unless it raised an
// error itself). It may throw; the executor maps the exception to an error code.
using NativeRoutine = std::function<bool(NativeCall& call)>;

// The script error that an event (a script procedure called from native code) ended with,
// surfacing in the native caller. When it escapes a native routine the executor reports it as
// erCustomError with this message at the procedure and position it carries.
class EPSException : public std::runtime_error {
 public:
  EPSException(const std::string& message, TPSExec* exec, std::int64_t procNo, std::int64_t position)
      : std::runtime_error(message), exec_(exec), procNo_(procNo), position_(position) {}
  TPSExec* Exec() const noexcept { return exec_; }
  std::int64_t ProcNo() const noexcept { return procNo_; }
  std::int64_t Position() const noexcept { return position_; }

 private:
  TPSExec* exec_;
  std::int64_t procNo_, position_;
};

// One entry of an "array of const" as a native routine sees it. VType is the entry code; the
// value sits in the member of that code. The bridge owns every copy an entry refers to.
struct TVarRec {
  static constexpr std::uint8_t vtInteger = 0, vtChar = 2, vtExtended = 3, vtPointer = 5, vtPChar = 6,
                                vtObject = 7, vtWideChar = 9, vtAnsiString = 11, vtVariant = 13,
                                vtInterface = 14, vtWideString = 15, vtInt64 = 16;
  std::uint8_t VType = vtPointer;
  union {
    std::int32_t VInteger;
    char VChar;
    char16_t VWideChar;
    tbtExtended* VExtended;
    const char* VPChar;
    ObjectHandle VObject;
    ScriptString* VString;
    Variant* VVariant;
    TPSInterface* VInterface;
    WideString* VWideString;
    std::int64_t* VInt64;
    void* VPointer;
  };
  TVarRec() : VPointer(nullptr) {}
};

// An open-array parameter: the script's own elements (changes reach the script array), or for
// "array of const" the entries built by the bridge (written back after the call when the
// parameter is by reference).
struct NativeOpenArray {
  void* Elements = nullptr;  // element 0; null when empty or for "array of const"
  const TPSTypeRec* ElementType = nullptr;
  std::int32_t Count = 0;
  bool IsConst = false;
  std::vector<TVarRec> Const;  // "array of const" entries
  // The copies the entries refer to, owned by the bridge for the call.
  std::deque<tbtExtended> ExtendedCopies;
  std::deque<std::int64_t> Int64Copies;
  std::deque<ScriptString> StringCopies;
  std::deque<WideString> WideCopies;
  std::vector<TPSInterface*> References;  // released after the call

  std::int32_t High() const noexcept { return Count - 1; }
  // Element i (0-based) of a plain open array.
  void* At(std::int32_t i) const noexcept {
    return static_cast<unsigned char*>(Elements) + static_cast<std::uint64_t>(i) * ElementType->StorageSize;
  }
};

// A script procedure as a native method pointer. Copies are cheap; once the executor clears or
// goes away the method is no longer assigned and calls do nothing.
class ScriptMethod {
 public:
  struct Thunk {
    TPSExec* exec;
    std::uint32_t procNo;
  };
  ScriptMethod() = default;
  explicit ScriptMethod(std::weak_ptr<Thunk> thunk) : thunk_(std::move(thunk)) {}
  bool Assigned() const noexcept { return !thunk_.expired(); }
  std::uint32_t ProcNo() const noexcept;

  // Runs the script procedure. `args` in declaration order, each the address of a native value and
  // the type record of its kind (NativeArg); `result` may be null for a procedure. Value
  // parameters get a converted copy; by-reference ones refer to the native value (converted in and
  // back when the kinds differ). A script error is thrown as EPSException; false when the method is
  // no longer assigned.
  bool Call(std::span<const TPSValueRef> args, const TPSValueRef* result = nullptr) const;

 private:
  std::weak_ptr<Thunk> thunk_;
};

// The type record of a bare base type, shared by all executors (for NativeArg and the like).
const TPSTypeRec* BaseTypeRec(BaseType base);

// A native value as an event argument or result: NativeArg(n) for std::int32_t n and so on.
template <typename T>
TPSValueRef NativeArg(T& value) {
  using U = std::remove_cv_t<T>;
  BaseType base;
  if constexpr (std::is_same_v<U, std::int32_t>) base = btS32;
  else if constexpr (std::is_same_v<U, std::uint32_t>) base = btU32;
  else if constexpr (std::is_same_v<U, std::int64_t>) base = btS64;
  else if constexpr (std::is_same_v<U, std::uint8_t>) base = btU8;
  else if constexpr (std::is_same_v<U, std::int16_t>) base = btS16;
  else if constexpr (std::is_same_v<U, std::uint16_t>) base = btU16;
  else if constexpr (std::is_same_v<U, char>) base = btChar;
  else if constexpr (std::is_same_v<U, char16_t>) base = btWideChar;
  else if constexpr (std::is_same_v<U, float>) base = btSingle;
  else if constexpr (std::is_same_v<U, double>) base = btDouble;
  else if constexpr (std::is_same_v<U, tbtExtended>) base = btExtended;
  else if constexpr (std::is_same_v<U, ScriptString>) base = btString;
  else if constexpr (std::is_same_v<U, WideString>) base = btUnicodeString;
  else if constexpr (std::is_same_v<U, Variant>) base = btVariant;
  else static_assert(sizeof(U) == 0, "no script kind for this native type");
  return {const_cast<U*>(&value), BaseTypeRec(base)};
}

// The view of one native call. Parameter numbers are 0-based in declaration order.
class NativeCall {
 public:
  // `hidden` items lie between the result slot and the first parameter (the object of a method
  // call); the view skips them.
  NativeCall(TPSExec& exec, TPSStack& stack, bool hasResult, std::uint32_t paramCount, std::uint32_t hidden = 0)
      : exec_(exec), stack_(stack), hasResult_(hasResult), paramCount_(paramCount), hidden_(hidden) {}
  // The view described by a NativeDecl: result flag, then one by-reference flag per parameter.
  NativeCall(TPSExec& exec, TPSStack& stack, std::string_view nativeDecl, std::uint32_t hidden = 0)
      : NativeCall(exec, stack, !nativeDecl.empty() && nativeDecl[0] != 0,
                   nativeDecl.empty() ? 0 : static_cast<std::uint32_t>(nativeDecl.size() - 1), hidden) {}
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;
  ~NativeCall() {  // releases the references the open arrays took
    if (openArrays_) ReleaseOpenArrays();
  }

  TPSExec& Exec() const noexcept { return exec_; }
  TPSStack& Stack() const noexcept { return stack_; }
  bool HasResult() const noexcept { return hasResult_; }
  std::uint32_t ParamCount() const noexcept { return paramCount_; }
  // The Self of a method registration (nil for plain functions).
  ObjectHandle Self = kNilHandle;
  // The Self of an interface method ("intf:" imports); null otherwise.
  TPSInterface* SelfInterface = nullptr;

  // The stack item of parameter i as pushed (by-reference parameters are "Pointer" items).
  TPSVariable* Item(std::uint32_t i) const { return stack_.GetItem(StackIndex(i)); }
  // Parameter i with a "Pointer" item followed to its target; {nullptr, nullptr} for a nil one.
  TPSValueRef Value(std::uint32_t i) const { return Follow(Item(i)); }
  TPSValueRef ResultValue() const { return Follow(hasResult_ ? stack_.GetItem(stack_.Count() - 1) : nullptr); }
  // A stack item with a "Pointer" item followed to its target; {nullptr, nullptr} for nil.
  static TPSValueRef Follow(TPSVariable* item) noexcept {
    if (!item) return {};
    if (item->FType->baseType() != btPointer) return {item->Data(), item->FType};
    return FollowPointerItem(item);
  }
  // The kind of parameter i after following; btReturnAddress when there is none.
  BaseType Kind(std::uint32_t i) const;
  BaseType ResultKind() const;

  // Parameter i converted to T (std::int32_t, std::uint32_t, std::int64_t, tbtExtended, double,
  // bool, ScriptString, WideString, Variant); a refused conversion throws Exception("Type Mismatch").
  template <typename T>
  T Param(std::uint32_t i) const {
    const TPSValueRef v = Checked(Value(i));
    return Read<T>(v);
  }
  // Writes a by-reference parameter.
  template <typename T>
  void SetParam(std::uint32_t i, const T& value) {
    Write(Checked(Value(i)), value);
  }
  // Writes the result.
  template <typename T>
  void Result(const T& value) {
    Write(Checked(ResultValue()), value);
  }

  // Open-array and method parameters, prepared by the generic handler of RegisterNativeCall.
  NativeOpenArray& OpenArray(std::uint32_t i);
  // A "ProcPtr" parameter as a method pointer: a script procedure (through MakeScriptMethod) or nil.
  ScriptMethod Method(std::uint32_t i) const;

  // Raises an error in the executor (the routine then answers false).
  bool Fail(TKVException code, std::string_view param = {});

 private:
  friend bool InvokeNative(TPSExec&, TPSStack&, std::string_view, const NativeRoutine&, ObjectHandle, std::uint32_t,
                           TPSInterface*);
  std::uint32_t StackIndex(std::uint32_t i) const noexcept {
    const std::uint32_t fromTop = i + 1 + (hasResult_ ? 1 : 0) + hidden_;
    return fromTop > stack_.Count() ? 0xFFFFFFFFu : stack_.Count() - fromTop;
  }
  static TPSValueRef Checked(TPSValueRef v);
  static TPSValueRef FollowPointerItem(TPSVariable* item) noexcept;
  void ReleaseOpenArrays() noexcept;
  template <typename T>
  T Read(const TPSValueRef& v) const;
  template <typename T>
  void Write(const TPSValueRef& v, const T& value);
  void WriteVariant(const TPSValueRef& v, const Variant& value);

  TPSExec& exec_;
  TPSStack& stack_;
  bool hasResult_;
  std::uint32_t paramCount_;
  std::uint32_t hidden_;
  // Made on first use: nothing allocated, and nothing to destroy but a null pointer, for the many
  // calls without open arrays. A list: entries never move.
  std::unique_ptr<std::list<std::pair<std::uint32_t, NativeOpenArray>>> openArrays_;
};

template <typename T>
T NativeCall::Read(const TPSValueRef& v) const {
  if constexpr (std::is_same_v<T, std::int32_t>) return ValueAsInt(v.data, v.type);
  else if constexpr (std::is_same_v<T, std::uint32_t>) return ValueAsUInt(v.data, v.type);
  else if constexpr (std::is_same_v<T, std::int64_t>) return ValueAsInt64(v.data, v.type);
  else if constexpr (std::is_same_v<T, tbtExtended>) return ValueAsReal(v.data, v.type);
  else if constexpr (std::is_same_v<T, double>) return static_cast<double>(ValueAsReal(v.data, v.type));
  else if constexpr (std::is_same_v<T, bool>) return ValueAsInt64(v.data, v.type) != 0;
  else if constexpr (std::is_same_v<T, ScriptString>) return ValueAsString(v.data, v.type);
  else if constexpr (std::is_same_v<T, WideString>) return ValueAsWideString(v.data, v.type);
  else if constexpr (std::is_same_v<T, Variant>) return ValueAsVariant(v.data, v.type);
  else static_assert(sizeof(T) == 0, "no reader for this type");
}

template <typename T>
void NativeCall::Write(const TPSValueRef& v, const T& value) {
  bool ok = true;
  void* data = v.data;
  if constexpr (std::is_same_v<T, bool>) {
    ok = StoreBoolean(data, v.type, value) == ErNoError;
  } else if constexpr (std::is_same_v<T, std::int32_t>) StoreInt(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, std::uint32_t>) StoreUInt(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, std::int64_t>) StoreInt64(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, tbtExtended>) StoreReal(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, double>) StoreReal(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, ScriptString>) StoreString(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, WideString>) StoreWideString(data, v.type, value, ok);
  else if constexpr (std::is_same_v<T, Variant>) {
    WriteVariant(v, value);
    return;
  } else static_assert(sizeof(T) == 0, "no writer for this type");
  if (!ok) throw Exception("Type Mismatch");
}

// Registers `routine` under the upper-cased name for calls through the generic handler: it reads
// the procedure's NativeDecl, refuses parameter and result kinds that cannot be passed, prepares
// open arrays (copying "array of const" entries back for by-reference ones) and calls the routine
// with `self` as NativeCall::Self. Conventions whose low six bits are above 4 register nothing
// (answers false).
bool RegisterNativeCall(TPSExec& exec, std::string_view name, NativeRoutine routine, std::uint8_t convention = 0,
                        ObjectHandle self = kNilHandle);
// Calls `routine` for the external procedure whose NativeDecl is `nativeDecl` (the generic handler's
// work): false when a kind cannot be passed or the routine answers false. `hidden` items between
// the result slot and the first parameter are skipped (the object of a class method, the interface
// of an interface method: `selfInterface`).
bool InvokeNative(TPSExec& exec, TPSStack& stack, std::string_view nativeDecl, const NativeRoutine& routine,
                  ObjectHandle self, std::uint32_t hidden = 0, TPSInterface* selfInterface = nullptr);
// The generic handler itself, for binders that install it on a procedure (special imports).
TPSProcHandler NativeCallHandler(NativeRoutine routine, ObjectHandle self);

// The native method pointer for a script procedure; procedure numbers 0 and 0xFFFFFFFF (and
// numbers that are no script procedure) give an unassigned method.
ScriptMethod MakeScriptMethod(TPSExec& exec, std::uint32_t procNo);

// The code of a native method pointer held in a script "ProcPtr" value (procedure number 0, Code
// pointing at one of these, Self the object handle). The owner keeps it alive while scripts may
// hold the value.
struct NativeMethodCode {
  NativeRoutine routine;
};
// The handler CALLVAR uses for a native method pointer: the generic handler with the value's object
// as Self (the "ProcPtr" type's declaration is the NativeDecl).
TPSProcHandler NativeMethodHandler(const ProcPtrValue& method);

// An interface whose method table native code can call ("intf:" imports): slot i is a routine.
class TPSNativeInterface : public TPSInterface {
 public:
  virtual const NativeRoutine* MethodAt(std::uint32_t index) const = 0;
};
// The "intf" special import: "intf:." u32 method index, convention byte, NativeDecl.
void RegisterInterfaceImport(TPSExec& exec);

}  // namespace brn
