#pragma once
// Shared pieces of the run-time half of the classes plugin: how a bound member reaches its object
// and its object parameters, and the registration of each family of classes.
//
// Object values cross the bridge as handles. A handle of a freed object raises the executor's
// Null Pointer Exception; an object of the wrong class (reachable only through integer casts)
// raises "Invalid class typecast". Native exceptions (class_errors.h) become script exceptions
// with their message through the bridge.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/runtime/class_importer.h"
#include "engine/runtime/native_call.h"
#include "engine/runtime/values.h"
#include "platform/classes/class_errors.h"

namespace brn::classes_binding {

// The object of a method or property call as T.
template <class T>
T& SelfAs(NativeCall& call) {
  T* self = dynamic_cast<T*>(ObjectHandleTable::Instance().Find(call.Self));
  if (!self) throw Exception("Invalid class typecast");
  return *self;
}

// The handle held by an object parameter (or result slot); nil for a value of no class kind.
inline ObjectHandle HandleOf(const TPSValueRef& v) {
  if (!v.type) return kNilHandle;
  switch (v.type->baseType()) {
    case btClass: case btU32: case btS32: return As<ObjectHandle>(v.data);
    default: throw Exception("Type Mismatch");
  }
}

// Object parameter i as T: false (with the executor's Null Pointer Exception raised) for a freed
// object, or for nil when the parameter may not be nil; otherwise object is the object or null.
template <class T>
bool ObjectParam(NativeCall& call, std::uint32_t i, T*& object, bool nilAllowed = false) {
  object = nullptr;
  const ObjectHandle handle = HandleOf(call.Value(i));
  if (handle == kNilHandle) return nilAllowed || call.Fail(erNullPointerException);
  TObject* found = ObjectHandleTable::Instance().Find(handle);
  if (!found) return call.Fail(erNullPointerException);
  object = dynamic_cast<T*>(found);
  if (!object) throw Exception("Invalid class typecast");
  return true;
}

// Writes an object (or nil) as the call's result.
inline void ObjectResult(NativeCall& call, const TObject* object) {
  const TPSValueRef r = call.ResultValue();
  if (!r.type) throw Exception("Type Mismatch");
  const ObjectHandle handle = object ? object->Handle() : kNilHandle;
  switch (r.type->baseType()) {
    case btClass: case btU32: case btS32: As<ObjectHandle>(r.data) = handle; break;
    default: throw Exception("Type Mismatch");
  }
}

// A script LongInt from a native 64-bit size or position (cut to 32 bits as the script type is).
inline std::int32_t LongInt(std::int64_t v) { return static_cast<std::int32_t>(v); }

// Runs f(self, call) for a member of class T; f may answer a bool (false: the call failed) or
// nothing (success).
template <class T, class F>
bool Invoke(NativeCall& call, const F& f) {
  T& self = SelfAs<T>(call);
  if constexpr (std::is_void_v<decltype(f(self, call))>) {
    f(self, call);
    return true;
  } else {
    return f(self, call);
  }
}

template <class T, class F>
void Method(TPSRuntimeClass& cls, std::string_view name, F f) {
  cls.RegisterMethod([f](NativeCall& call) { return Invoke<T>(call, f); }, name);
}

// A property with read and write helpers: get writes the call's result from the index
// parameters; set reads the index parameters and then the value (the last parameter).
template <class T, class G, class S>
void Property(TPSRuntimeClass& cls, std::string_view name, G get, S set) {
  cls.RegisterPropertyHelper([get](NativeCall& call) { return Invoke<T>(call, get); },
                             [set](NativeCall& call) { return Invoke<T>(call, set); }, name);
}

template <class T, class G>
void ReadOnlyProperty(TPSRuntimeClass& cls, std::string_view name, G get) {
  cls.RegisterPropertyHelper([get](NativeCall& call) { return Invoke<T>(call, get); }, nullptr, name);
}

// The registrations of each family, in the plugin's order.
void BindRootClasses(TPSRuntimeClassImporter& x);
void BindStrings(TPSRuntimeClassImporter& x, bool streams);
void BindStreams(TPSRuntimeClassImporter& x);
void BindBits(TPSRuntimeClassImporter& x);
void BindParser(TPSRuntimeClassImporter& x);
void BindCollections(TPSRuntimeClassImporter& x);

}  // namespace brn::classes_binding
