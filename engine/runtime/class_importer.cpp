// The runtime class importer: registration of native classes and members, and the "class"
// special import with its handlers (methods, constructors, property helpers, events, published
// properties, nil-out and casts).
#include "engine/runtime/class_importer.h"

#include <cstring>

#include "engine/util/name_hash.h"

namespace brn {

// ---- Registration ----

TPSRuntimeClass::TPSRuntimeClass(const TClass& nativeClass, std::string_view name)
    : ClassName(UpperName(name)), ClassNameHash(NameHash(ClassName)), NativeClass(&nativeClass) {}

// Each item lives in its own allocation, so the returned reference, and the item pointers that
// handlers capture later, stay valid while Items grows. A repeated name is not rejected; FindItem
// decides which entry counts.
TClassItem& TPSRuntimeClass::Add(std::string_view name, std::uint8_t kind) {
  auto item = std::make_unique<TClassItem>();
  item->ItemName = UpperName(name);
  item->ItemNameHash = NameHash(item->ItemName);
  item->ItemKind = kind;
  Items.push_back(std::move(item));
  return *Items.back();
}

// An empty routine is accepted here and refused only when a script import binds to the item.
void TPSRuntimeClass::RegisterMethod(NativeRoutine code, std::string_view name) {
  Add(name, TClassItem::ikMethod).Method = std::move(code);
}

// Only the slot number is kept, not the routine. MethodHandler looks the slot up in the class of
// the actual object on each call, so an override in a descendant is the one that runs. A negative
// slot makes the import fail to bind.
void TPSRuntimeClass::RegisterVirtualMethod(const NativeRoutine* code, std::string_view name) {
  Add(name, TClassItem::ikVirtualMethod).Slot = NativeClass->SlotOf(code);
}

// The slot number comes from `implementing`, but the call looks it up in the object's own class,
// so the number has to mean the same method in both.
void TPSRuntimeClass::RegisterVirtualAbstractMethod(const TClass& implementing, const NativeRoutine* code,
                                                    std::string_view name) {
  Add(name, TClassItem::ikVirtualMethod).Slot = implementing.SlotOf(code);
}

void TPSRuntimeClass::RegisterConstructor(TPSConstructor code, std::string_view name) {
  Add(name, TClassItem::ikConstructor).Constructor = std::move(code);
}

// As with virtual methods only the slot is stored; ConstructorHandler resolves it in the class the
// script asks to create, not in the class registered here.
void TPSRuntimeClass::RegisterVirtualConstructor(const TPSConstructor* code, std::string_view name) {
  Add(name, TClassItem::ikVirtualConstructor).Slot = NativeClass->SlotOf(code);
}

// Either helper may be empty. Binding then fails for that direction alone, which is how a property
// becomes read-only or write-only.
void TPSRuntimeClass::RegisterPropertyHelper(NativeRoutine read, NativeRoutine write, std::string_view name) {
  TClassItem& item = Add(name, TClassItem::ikProperty);
  item.ReadHelper = std::move(read);
  item.WriteHelper = std::move(write);
}

void TPSRuntimeClass::RegisterEventPropertyHelper(TPSEventGetter read, TPSEventSetter write, std::string_view name) {
  TClassItem& item = Add(name, TClassItem::ikEvent);
  item.EventRead = std::move(read);
  item.EventWrite = std::move(write);
}

// Searches from the newest entry back, so a later registration hides an earlier one of the same
// name. The hash is a cheap first test and the name comparison settles collisions. The caller must
// pass the name already in upper case, since it is not converted here.
const TClassItem* TPSRuntimeClass::FindItem(std::string_view upperName) const {
  const std::uint32_t hash = NameHash(upperName);
  for (std::size_t i = Items.size(); i-- > 0;)
    if (Items[i]->ItemNameHash == hash && Items[i]->ItemName == upperName) return Items[i].get();
  return nullptr;
}

// Deletes what script constructors created and nobody has freed. The list holds handles instead of
// pointers, so an object that is already gone is looked up again and not deleted through a stale
// address.
TPSRuntimeClassImporter::~TPSRuntimeClassImporter() {
  // A handle that no longer resolves was freed by the script (or by a native owner).
  for (const ObjectHandle handle : created_) delete ObjectHandleTable::Instance().Find(handle);
}

TPSRuntimeClass& TPSRuntimeClassImporter::AddClass(const TClass& nativeClass) {
  return AddClass(nativeClass, nativeClass.Name());
}

// A name that is already registered returns the existing entry, and `nativeClass` is then ignored.
// Members can therefore be added to one class in several steps.
TPSRuntimeClass& TPSRuntimeClassImporter::AddClass(const TClass& nativeClass, std::string_view name) {
  if (TPSRuntimeClass* existing = FindClass(name)) return *existing;
  classes_.push_back(std::make_unique<TPSRuntimeClass>(nativeClass, name));
  return *classes_.back();
}

// Accepts a name in any case, unlike FindItem, because it converts the name itself.
TPSRuntimeClass* TPSRuntimeClassImporter::FindClass(std::string_view name) const {
  const std::string upper = UpperName(name);
  const std::uint32_t hash = NameHash(upper);
  for (std::size_t i = classes_.size(); i-- > 0;)
    if (classes_[i]->ClassNameHash == hash && classes_[i]->ClassName == upper) return classes_[i].get();
  return nullptr;
}

// ---- Handlers ----

namespace {

// Returns false so that a handler can raise the error and report failure in one return statement.
bool Raise(TPSExec& exec, TKVException code, std::string_view param = {}) {
  exec.RaiseError(code, param);
  return false;
}

// The object of a member call from its stack item. Null after raising: erNullPointerException for
// an item that is no object or a freed object; for nil, `nilCode`.
TObject* ObjectFrom(TPSExec& exec, TPSVariable* item, TKVException nilCode) {
  // A null item, which callers pass when the stack is too short, is treated like an item of the
  // wrong type.
  if (!item || item->FType->baseType() != btClass) {
    Raise(exec, erNullPointerException);
    return nullptr;
  }
  const ObjectHandle handle = As<ObjectHandle>(item->Data());
  if (handle == kNilHandle) {
    Raise(exec, nilCode);
    return nullptr;
  }
  return exec.ObjectOf(handle);  // raises erNullPointerException for a freed object
}

// A stack item with a "Pointer" followed; {} for nil.
TPSValueRef Followed(TPSVariable* item) {
  if (!item) return {};
  void* data = item->Data();
  const TPSTypeRec* type = item->FType;
  // FollowPointer gets both variables to redirect them to the pointed-to value, so the pair
  // returned below describes the target and not the pointer.
  if (type->baseType() == btPointer && !FollowPointer(data, type)) return {};
  return {data, type};
}

std::uint32_t ReadU32(std::string_view bytes) {
  std::uint32_t v = 0;
  // Copied bytewise because the text gives no alignment guarantee. The caller must have checked
  // that four bytes are there.
  std::memcpy(&v, bytes.data(), 4);
  return v;
}

// Serves both plain and virtual methods. The captured item belongs to the importer's class entry,
// so that entry has to outlive the import.
TPSProcHandler MethodHandler(const TClassItem* item) {
  return [item](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
    // The first byte of the declaration is dropped below and the second tells whether there is a
    // result, so both must exist.
    if (proc.Decl.size() < 2) return false;
    const std::string_view nativeDecl = std::string_view(proc.Decl).substr(1);
    // With a result, its item is on top and the object lies just under it; without one, the object
    // is on top. On a stack of 5 items the object is item 3 with a result and item 4 without.
    const std::uint32_t above = nativeDecl[0] != 0 ? 2 : 1;
    TPSVariable* selfItem = stack.Count() >= above ? stack.GetItem(stack.Count() - above) : nullptr;
    TObject* self = ObjectFrom(exec, selfItem, erNullPointerException);
    if (!self) return false;
    const NativeRoutine* routine = &item->Method;
    // BindClassImport sets Ext2 to 1 for virtual methods and puts the slot in Ext1.
    if (proc.Ext2 == 1) routine = static_cast<const NativeRoutine*>(self->ClassType().VirtualAt(proc.Ext1));
    if (!routine || !*routine) return false;
    return InvokeNative(exec, stack, nativeDecl, *routine, self->Handle(), 1);
  };
}

// Creates an object for a constructor import. The stack holds the result on top and, under it, the
// type number of the class to create; a declaration without a result is refused.
TPSProcHandler ConstructorHandler(const TClassItem* item, TPSRuntimeClassImporter* importer) {
  return [item, importer](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
    if (proc.Decl.size() < 2 || proc.Decl[1] == 0 || stack.Count() < 2) return false;
    const bool isVirtual = item->ItemKind == TClassItem::ikVirtualConstructor;
    TPSVariable* classItem = stack.GetItem(stack.Count() - 2);
    if (classItem->FType->baseType() != btU32) return isVirtual ? Raise(exec, erNullPointerException) : false;
    const TPSTypeRec* type = exec.Type(As<std::uint32_t>(classItem->Data()));
    if (!type || type->baseType() != btClass) return false;
    // The class comes from the type number on the stack, so it can differ from the class that
    // registered the constructor. A script type whose name is not registered with the importer
    // fails the call.
    const TPSRuntimeClass* cls = importer->FindClass(type->ExportName);
    if (!cls) return false;
    const TPSConstructor* ctor = &item->Constructor;
    // A plain constructor runs the registered routine whatever the class; a virtual one takes the
    // routine found in the requested class at the slot.
    if (isVirtual) ctor = static_cast<const TPSConstructor*>(cls->NativeClass->VirtualAt(proc.Ext1));
    if (!ctor || !*ctor) return false;
    const TClass& nativeClass = *cls->NativeClass;
    // Wraps the constructor as an ordinary native routine so that InvokeNative can handle the
    // arguments. It is called with the nil handle because there is no object yet.
    const NativeRoutine routine = [ctor, &nativeClass, importer](NativeCall& call) {
      const TPSValueRef result = call.ResultValue();
      if (!result.type || result.type->baseType() != btClass) return false;
      TObject* object = (*ctor)(nativeClass, call);
      if (!object) return false;
      // Recording the handle is what lets the importer's destructor free the object if the script
      // never does.
      importer->NoteCreated(object->Handle());
      As<ObjectHandle>(result.data) = object->Handle();
      return true;
    };
    return InvokeNative(exec, stack, std::string_view(proc.Decl).substr(1), routine, kNilHandle, 1);
  };
}

// Index parameters of a property import: n, from the u32 n + 1 of its declaration; -1 when the
// declaration or the stack is too short.
std::int64_t IndexCount(const TPSExternalProcRec& proc, const TPSStack& stack) {
  if (proc.Decl.size() < 4) return -1;
  const std::uint32_t n = ReadU32(proc.Decl);
  // The value and the object come on top of the index items, hence n + 1 with n still one more
  // than the index count. For one index the declaration holds 2, the stack needs 3 items and the
  // result is 1. Zero is refused because the subtraction below would wrap.
  if (n == 0 || stack.Count() < n + 1) return -1;
  return n - 1;
}

TPSProcHandler PropertyHandler(const TClassItem* item) {
  return [item](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
    const std::int64_t n = IndexCount(proc, stack);
    if (n < 0) return false;
    // For registered properties and events Ext2 is 0 for a read and 1 for a write;
    // PublishedHandler uses the opposite values.
    const bool read = proc.Ext2 == 0;
    // A read has the result on top and the object under it; a write has the object on top and the
    // new value under it.
    TPSVariable* objectItem = stack.GetItem(stack.Count() - (read ? 2 : 1));
    TObject* self = ObjectFrom(exec, objectItem, erCouldNotCallProc);
    if (!self) return false;
    // The import carries only an index count, so a declaration for InvokeNative is built here: one
    // result byte, then one byte per parameter. With one index a read gives 2 bytes, the first set
    // to 1, and a write gives 3 zero bytes, for no result, the value and the index.
    std::string nativeDecl(static_cast<std::size_t>(n) + (read ? 1 : 2), '\0');
    if (read) nativeDecl[0] = 1;
    return InvokeNative(exec, stack, nativeDecl, read ? item->ReadHelper : item->WriteHelper, self->Handle(), 1);
  };
}

TPSProcHandler EventHandler(const TClassItem* item) {
  return [item](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
    // Used only as a check on the declaration and the stack depth; the index count itself plays no
    // part in an event.
    if (IndexCount(proc, stack) < 0) return false;
    const bool read = proc.Ext2 == 0;
    TPSVariable* objectItem = stack.GetItem(stack.Count() - (read ? 2 : 1));
    const TPSValueRef value = Followed(stack.GetItem(stack.Count() - (read ? 1 : 2)));
    // btReturnAddress stands for "no value" here, so a missing item or a nil pointer fails the
    // type test that follows.
    const BaseType kind = value.type ? value.type->baseType() : btReturnAddress;
    if (kind != btU32 && kind != btProcPtr) return Raise(exec, erNullPointerException);
    TObject* self = ObjectFrom(exec, objectItem, erCouldNotCallProc);
    if (!self) return false;
    if (read) {
      // Scripts see an event handler as a procedure number, stored either as a bare u32 or inside
      // a ProcPtrValue whose other fields are cleared.
      const std::uint32_t procNo = item->EventRead(*self).ProcNo();
      if (kind == btU32) As<std::uint32_t>(value.data) = procNo;
      else As<ProcPtrValue>(value.data) = ProcPtrValue{procNo, 0, nullptr, nullptr};
      return true;
    }
    const std::uint32_t procNo = kind == btU32 ? As<std::uint32_t>(value.data) : As<ProcPtrValue>(value.data).ProcNo;
    // The number is turned into a ScriptMethod tied to this executor, the form in which native
    // setters take a handler.
    item->EventWrite(*self, MakeScriptMethod(exec, procNo));
    return true;
  };
}

// Packs a set into an integer for SetOrd. Smaller sets leave the remaining bytes zero, and of a
// larger set only the first 8 bytes are taken.
std::int64_t SetAsOrdinal(const void* data, const TPSTypeRec* type) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, data, std::min<std::uint32_t>(static_cast<const TPSTypeRec_Set*>(type)->ByteSize, 8));
  return static_cast<std::int64_t>(bits);
}

// Copies a published property into `dest`. Apart from events, the type of the destination and not
// the kind of the property selects the getter, and a missing getter fails the call.
bool ReadPublished(TPSExec& exec, const TPropInfo& prop, TObject& self, const TPSValueRef& dest) {
  const BaseType kind = dest.type->baseType();
  bool ok = true;
  if (prop.Kind == TPropKind::Method && (kind == btU32 || kind == btProcPtr)) {
    if (!prop.GetMethod) return false;
    const std::any value = prop.GetMethod(self);
    // The pointer form of any_cast gives null instead of throwing, so an empty value, or one that
    // is not a ScriptMethod, reads as procedure 0.
    const auto* method = std::any_cast<ScriptMethod>(&value);
    const std::uint32_t procNo = method ? method->ProcNo() : 0;
    if (kind == btU32) As<std::uint32_t>(dest.data) = procNo;
    else As<ProcPtrValue>(dest.data) = ProcPtrValue{procNo, 0, nullptr, nullptr};
    return true;
  }
  (void)exec;
  switch (kind) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btClass:
      if (!prop.GetOrd) return false;
      {
        const std::int64_t v = prop.GetOrd(self);
        // The value is cut to the width of the destination, so only that many bytes are written.
        // Signed and unsigned types share a case because the bits are the same: -1 is stored as
        // 0xFF in either 8-bit type.
        switch (kind) {
          case btU8: case btS8: As<std::uint8_t>(dest.data) = static_cast<std::uint8_t>(v); break;
          case btU16: case btS16: As<std::uint16_t>(dest.data) = static_cast<std::uint16_t>(v); break;
          default: As<std::uint32_t>(dest.data) = static_cast<std::uint32_t>(v); break;
        }
      }
      return true;
    case btSingle: case btDouble: case btExtended:
      if (!prop.GetFloat) return false;
      StoreReal(dest.data, dest.type, prop.GetFloat(self), ok);
      return ok;
    case btString:
      if (!prop.GetStr) return false;
      StoreString(dest.data, dest.type, prop.GetStr(self), ok);
      return ok;
    case btWideString: case btUnicodeString:
      if (!prop.GetWide) return false;
      StoreWideString(dest.data, dest.type, prop.GetWide(self), ok);
      return ok;
    case btSet: {
      if (!prop.GetOrd) return false;
      const std::uint64_t bits = static_cast<std::uint64_t>(prop.GetOrd(self));
      const auto bytes = static_cast<const TPSTypeRec_Set*>(dest.type)->ByteSize;
      // Cleared first because the getter supplies at most 8 bytes. For a 32-byte set the last 24
      // bytes would otherwise keep their old contents.
      std::memset(dest.data, 0, bytes);
      std::memcpy(dest.data, &bits, std::min<std::uint32_t>(bytes, 8));
      return true;
    }
    default: return false;
  }
}

// The counterpart of ReadPublished: the type of the source selects the setter, and a missing
// setter fails the call.
bool WritePublished(TPSExec& exec, const TPropInfo& prop, TObject& self, const TPSValueRef& source) {
  const BaseType kind = source.type->baseType();
  if (prop.Kind == TPropKind::Method && (kind == btU32 || kind == btProcPtr)) {
    if (!prop.SetMethod) return false;
    const std::uint32_t procNo = kind == btU32 ? As<std::uint32_t>(source.data) : As<ProcPtrValue>(source.data).ProcNo;
    const ScriptMethod method = MakeScriptMethod(exec, procNo);
    // A handler that is not assigned is passed as an empty std::any, not as an empty ScriptMethod,
    // so a setter can recognise the clearing of an event by has_value().
    prop.SetMethod(self, method.Assigned() ? std::any(method) : std::any());
    return true;
  }
  switch (kind) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btClass:
    case btChar: case btWideChar: {
      if (!prop.SetOrd) return false;
      std::int64_t v = 0;
      // Each type is read at its own width and sign before widening: the byte 0xFF becomes 255
      // from btU8 but -1 from btS8. The default case takes btU32 and the object handle of btClass.
      switch (kind) {
        case btU8: case btChar: v = As<std::uint8_t>(source.data); break;
        case btS8: v = As<std::int8_t>(source.data); break;
        case btU16: case btWideChar: v = As<std::uint16_t>(source.data); break;
        case btS16: v = As<std::int16_t>(source.data); break;
        case btS32: v = As<std::int32_t>(source.data); break;
        default: v = As<std::uint32_t>(source.data); break;
      }
      prop.SetOrd(self, v);
      return true;
    }
    case btSingle: case btDouble: case btExtended:
      if (!prop.SetFloat) return false;
      prop.SetFloat(self, ValueAsReal(source.data, source.type));
      return true;
    case btString: case btPChar:
      if (!prop.SetStr) return false;
      prop.SetStr(self, ValueAsString(source.data, source.type));
      return true;
    case btWideString: case btUnicodeString:
      if (!prop.SetWide) return false;
      prop.SetWide(self, ValueAsWideString(source.data, source.type));
      return true;
    case btSet:
      if (!prop.SetOrd) return false;
      prop.SetOrd(self, SetAsOrdinal(source.data, source.type));
      return true;
    default: return false;
  }
}

// Handles properties found through the native class's own property table. The stack layout is that
// of PropertyHandler without indexes, so two items are enough.
TPSProcHandler PublishedHandler(const TPropInfo* prop) {
  return [prop](TPSExec& exec, TPSExternalProcRec& proc, TPSStack&, TPSStack& stack) {
    if (stack.Count() < 2) return false;
    const bool read = proc.Ext2 == 1;
    TObject* self = ObjectFrom(exec, stack.GetItem(stack.Count() - (read ? 2 : 1)), erCouldNotCallProc);
    if (!self) return false;
    const TPSValueRef value = Followed(stack.GetItem(stack.Count() - (read ? 1 : 2)));
    // Both copy functions use the value's type without checking it, so a nil pointer has to stop
    // here.
    if (!value.type) return false;
    return read ? ReadPublished(exec, *prop, *self, value) : WritePublished(exec, *prop, *self, value);
  };
}

// Sets the class or interface variable on top of the stack to nil. An empty stack, a nil pointer
// or another type raises erNullPointerException.
bool NilOut(TPSExec& exec, TPSExternalProcRec&, TPSStack&, TPSStack& stack) {
  const TPSValueRef target = stack.Count() ? Followed(stack.Top()) : TPSValueRef{};
  const BaseType kind = target.type ? target.type->baseType() : btReturnAddress;
  if (kind == btClass) {
    // Only the variable is cleared. The object lives on, and other variables that hold its handle
    // still reach it.
    As<ObjectHandle>(target.data) = kNilHandle;
    return true;
  }
  if (kind == btInterface) {
    TPSInterface*& ref = As<TPSInterface*>(target.data);
    // The variable held a reference, so it must be given up before the pointer is overwritten.
    if (ref) ref->Release();
    ref = nullptr;
    return true;
  }
  return Raise(exec, erNullPointerException);
}

// Casts between script types. From the top down the stack holds the result variable, the source
// value and the number of the target type.
TPSProcHandler CastHandler(TPSRuntimeClassImporter* importer) {
  return [importer](TPSExec& exec, TPSExternalProcRec&, TPSStack&, TPSStack& stack) {
    if (stack.Count() < 3) return false;
    TPSVariable* typeItem = stack.GetItem(stack.Count() - 3);
    TPSVariable* sourceItem = stack.GetItem(stack.Count() - 2);
    const TPSValueRef result = Followed(stack.Top());
    if (!result.type || typeItem->FType->baseType() != btU32) return false;
    const TPSTypeRec* target = exec.Type(As<std::uint32_t>(typeItem->Data()));
    // The result variable must have exactly the target's type record; a merely compatible type is
    // refused.
    if (!target || target != result.type) return false;
    const TPSValueRef source = Followed(sourceItem);
    if (!source.type) return false;
    const BaseType from = source.type->baseType(), to = target->baseType();
    if (to == btInterface && (from == btInterface || from == btClass)) {
      // Interfaces answer queries for the identifiers they implement; no native class does.
      TPSInterface* query = from == btInterface ? As<TPSInterface*>(source.data) : nullptr;
      // The query runs before the old reference in the result is released, because source and
      // result may be the same variable and the release could then destroy the object being asked.
      // A class source gives no query, so it ends in the error below.
      TPSInterface* answer = query ? query->QueryInterface(static_cast<const TPSTypeRec_Interface*>(target)->Guid) : nullptr;
      TPSInterface*& ref = As<TPSInterface*>(result.data);
      if (ref) ref->Release();
      ref = answer;
      // By now the result has already lost its old interface, so a failed cast leaves it nil.
      if (!ref) return Raise(exec, erCustomError, "Cannot cast an interface");
      return true;
    }
    if (to != btClass || from != btClass) return false;
    const TPSRuntimeClass* cls = importer->FindClass(target->ExportName);
    if (!cls) return false;
    const ObjectHandle handle = As<ObjectHandle>(source.data);
    // Nil casts to any registered class without a type check and stays nil.
    if (handle == kNilHandle) {
      As<ObjectHandle>(result.data) = kNilHandle;
      return true;
    }
    TObject* object = exec.ObjectOf(handle);
    if (!object) return false;
    // The check uses the object's actual class, so a cast down to a descendant works when the
    // object is one. The handle is copied unchanged.
    if (!object->ClassType().InheritsFrom(*cls->NativeClass)) return Raise(exec, erCustomError, "Cannot cast an object");
    As<ObjectHandle>(result.data) = handle;
    return true;
  };
}

// Parses the declaration of a "class" import and chooses its handler. After the prefix comes "-"
// for nil-out, "+" for a cast, or class|member|rest, where "@" at the end of the member marks a
// property write. For "class:TFoo|Size@|..." the class is TFoo, the member SIZE and the access a
// write.
bool BindClassImport(TPSExec&, TPSExternalProcRec& proc, void* userData) {
  auto* importer = static_cast<TPSRuntimeClassImporter*>(userData);
  constexpr std::string_view kPrefix = "class:";
  const std::string_view decl = proc.Decl;
  if (decl.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view rest = decl.substr(kPrefix.size());
  if (rest == "-") {
    proc.Handler = NilOut;
    return true;
  }
  if (rest == "+") {
    proc.Handler = CastHandler(importer);
    return true;
  }
  const std::size_t bar1 = rest.find('|');
  if (bar1 == std::string_view::npos) return false;
  const std::size_t bar2 = rest.find('|', bar1 + 1);
  if (bar2 == std::string_view::npos) return false;
  const TPSRuntimeClass* cls = importer->FindClass(rest.substr(0, bar1));
  if (!cls) return false;
  std::string member(rest.substr(bar1 + 1, bar2 - bar1 - 1));
  const bool write = !member.empty() && member.back() == '@';
  if (write) member.pop_back();
  member = UpperName(member);
  proc.Name = member;
  // Must be a copy: `rest` and `decl` are views into proc.Decl, which is replaced further down.
  std::string tail(rest.substr(bar2 + 1));
  // Registered members come first, so a property helper hides a published property of the same
  // name.
  const TClassItem* item = cls->FindItem(member);
  if (!item) {
    const TPropInfo* prop = cls->NativeClass->FindProperty(member);
    if (!prop) return false;
    proc.Decl = std::move(tail);
    proc.Ext1 = 0;
    // PublishedHandler expects 1 for a read, the reverse of the value set for registered
    // properties and events below.
    proc.Ext2 = write ? 0 : 1;
    proc.Handler = PublishedHandler(prop);
    return true;
  }
  switch (item->ItemKind) {
    case TClassItem::ikMethod:
      if (!item->Method) return false;
      proc.Ext1 = 0;
      proc.Ext2 = 0;
      proc.Handler = MethodHandler(item);
      break;
    case TClassItem::ikVirtualMethod:
      // Unusable slots and empty routines are refused while binding, so that the import fails up
      // front and not at the first call.
      if (item->Slot < 0) return false;
      proc.Ext1 = static_cast<std::uint32_t>(item->Slot);
      proc.Ext2 = 1;
      proc.Handler = MethodHandler(item);
      break;
    case TClassItem::ikConstructor:
      if (!item->Constructor) return false;
      // Ext1 is left alone because ConstructorHandler reads it only for virtual constructors.
      proc.Handler = ConstructorHandler(item, importer);
      break;
    case TClassItem::ikVirtualConstructor:
      if (item->Slot < 0) return false;
      proc.Ext1 = static_cast<std::uint32_t>(item->Slot);
      proc.Handler = ConstructorHandler(item, importer);
      break;
    case TClassItem::ikProperty:
      if (write ? !item->WriteHelper : !item->ReadHelper) return false;
      proc.Ext2 = write ? 1 : 0;
      proc.Handler = PropertyHandler(item);
      break;
    case TClassItem::ikEvent:
      if (write ? !item->EventWrite : !item->EventRead) return false;
      proc.Ext2 = write ? 1 : 0;
      proc.Handler = EventHandler(item);
      break;
    default: return false;
  }
  // Handlers index the declaration from its first byte, so the class and member prefix has to be
  // gone before any call.
  proc.Decl = std::move(tail);
  return true;
}

}  // namespace

void RegisterClassImporterWith(TPSExec& exec, TPSRuntimeClassImporter& importer) {
  // The importer is passed as a bare pointer and also captured by handlers, so it must outlive
  // every use of the executor's class imports.
  exec.RegisterSpecialImport("class", BindClassImport, &importer);
}

}  // namespace brn
