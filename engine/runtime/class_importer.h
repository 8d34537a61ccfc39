#pragma once
// TPSRuntimeClassImporter binds native classes to the class imports of a loaded script. A facade
// makes a fresh, empty one for every compilation; plugins fill it, and RegisterClassImporterWith
// installs the executor's "class" special import over it.
//
// Members are C++ routines of the call bridge (NativeCall):
//   - methods see the declared parameters as Param(0), Param(1), ... and the object as Self;
//   - constructors (TPSConstructor) get the class reference being constructed and the call, and
//     answer the new object (null: the call fails);
//   - property read helpers see the index parameters and write Result; write helpers see the
//     index parameters and then the assigned value as the last parameter;
//   - event helpers get and set the script method of an event.
// Virtual methods and virtual constructors are found by slot in the object's (or the class's)
// virtual method table: the table entry is the address of the routine.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/native_call.h"
#include "platform/classes/object_handles.h"

namespace brn {

using TPSConstructor = std::function<TObject*(const TClass& cls, NativeCall& call)>;
using TPSEventGetter = std::function<ScriptMethod(TObject& self)>;
using TPSEventSetter = std::function<void(TObject& self, const ScriptMethod& method)>;

// One registered member. The data fields hold what the kind needs; empty routines stand for nil.
struct TClassItem {
  enum Kind : std::uint8_t {
    ikMethod = 0, ikVirtualMethod = 1, ikProperty = 3, ikConstructor = 4, ikVirtualConstructor = 5, ikEvent = 6,
  };
  std::string ItemName;  // upper case
  std::uint32_t ItemNameHash = 0;
  std::uint8_t ItemKind = ikMethod;
  NativeRoutine Method;               // ikMethod
  std::int64_t Slot = -1;             // ikVirtualMethod, ikVirtualConstructor; -1 when not found
  NativeRoutine ReadHelper, WriteHelper;  // ikProperty
  TPSConstructor Constructor;         // ikConstructor
  TPSEventGetter EventRead;           // ikEvent
  TPSEventSetter EventWrite;
};

class TPSRuntimeClass {
 public:
  TPSRuntimeClass(const TClass& nativeClass, std::string_view name);
  TPSRuntimeClass(const TPSRuntimeClass&) = delete;
  TPSRuntimeClass& operator=(const TPSRuntimeClass&) = delete;

  std::string ClassName;  // upper case
  std::uint32_t ClassNameHash = 0;
  std::vector<std::unique_ptr<TClassItem>> Items;
  const TClass* NativeClass;

  void RegisterMethod(NativeRoutine code, std::string_view name);
  // `code` must be an entry of the class's virtual method table (the slot is looked up).
  void RegisterVirtualMethod(const NativeRoutine* code, std::string_view name);
  // The slot is looked up in `implementing`, a descendant that implements a method abstract here.
  void RegisterVirtualAbstractMethod(const TClass& implementing, const NativeRoutine* code, std::string_view name);
  void RegisterConstructor(TPSConstructor code, std::string_view name);
  void RegisterVirtualConstructor(const TPSConstructor* code, std::string_view name);
  void RegisterPropertyHelper(NativeRoutine read, NativeRoutine write, std::string_view name);
  void RegisterEventPropertyHelper(TPSEventGetter read, TPSEventSetter write, std::string_view name);

  // The newest item of that (upper-case) name, or null.
  const TClassItem* FindItem(std::string_view upperName) const;

 private:
  TClassItem& Add(std::string_view name, std::uint8_t kind);
};

class TPSRuntimeClassImporter {
 public:
  TPSRuntimeClassImporter() = default;
  TPSRuntimeClassImporter(const TPSRuntimeClassImporter&) = delete;
  TPSRuntimeClassImporter& operator=(const TPSRuntimeClassImporter&) = delete;
  // Destroys the objects that scripts constructed through this importer and never freed.
  virtual ~TPSRuntimeClassImporter();

  // The runtime class named as the native class (upper-cased), made when there is none.
  TPSRuntimeClass& AddClass(const TClass& nativeClass);
  // The same under a name of the script's choosing.
  TPSRuntimeClass& AddClass(const TClass& nativeClass, std::string_view name);
  // Newest first; null when absent.
  TPSRuntimeClass* FindClass(std::string_view name) const;
  std::size_t Count() const noexcept { return classes_.size(); }
  // Called by the constructor handler for every object a script constructs.
  void NoteCreated(ObjectHandle handle) { created_.push_back(handle); }

 private:
  std::vector<std::unique_ptr<TPSRuntimeClass>> classes_;
  std::vector<ObjectHandle> created_;
};

// Registers the executor's "class" special import over the importer (which must outlive the
// loaded script).
void RegisterClassImporterWith(TPSExec& exec, TPSRuntimeClassImporter& importer);

}  // namespace brn
