#pragma once
// Values in storage: the physical layout of every kind and the operations that initialise,
// finalise, copy, convert and resize them. Everything the executor, native routines and the host
// do with script values goes through here.
//
// Layouts (physical; a zeroed value is the empty value of every kind):
//   "U8", "S8", "Char" 1 byte; "U16", "S16", "WideChar" 2; "U32", "S32", "Single" 4;
//   "Double", "S64", "Currency" 8 (currency: value x 10000); "Extended" a long double (16 bytes);
//   "String" a ScriptString; "PChar" also a ScriptString (the executor keeps PChar text alive
//     itself, so a PChar never points into a released temporary); "WideString", "UnicodeString"
//     a WideString; "Variant" a Variant;
//   "Class" a 32-bit ObjectHandle; "Interface" a TPSInterface* holding one reference;
//   "Array" an ArrayBlock* (nil when empty); "Pointer" a PointerValue; "ProcPtr" a ProcPtrValue;
//   "Record" the fields at StorageOffsets; "StaticArray" the elements back to back;
//   "Set" ByteSize bytes, element n is bit n%8 of byte n/8.
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/runtime/type_records.h"
#include "platform/rtl/script_string.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/wide_string.h"

namespace brn {

static_assert(sizeof(long double) == 16 && std::numeric_limits<long double>::digits == 64,
              "\"Extended\" needs the x86-64 80-bit long double");

using tbtExtended = long double;

// How many bytes of script data (dynamic array blocks) may be live; past it is erOutOfMemory.
struct StorageBudget {
  std::uint64_t limit = std::uint64_t{1} << 30;
  std::uint64_t used = 0;
  bool Take(std::uint64_t bytes) noexcept {
    if (bytes > limit - used) return false;
    used += bytes;
    return true;
  }
  void Give(std::uint64_t bytes) noexcept { used -= bytes; }
};

// A dynamic array block; element 0 starts kArrayHeaderSize bytes behind the header.
struct ArrayBlock {
  std::int32_t RefCount;   // below 0: never released
  std::int32_t HighIndex;  // length - 1
  StorageBudget* Budget;   // given back when the block is freed; may be null
  std::uint64_t Bytes;     // the whole block
  std::uint64_t Reserved;
  unsigned char* Elements() noexcept { return reinterpret_cast<unsigned char*>(this) + 32; }
};
inline constexpr std::uint32_t kArrayHeaderSize = 32;
static_assert(sizeof(ArrayBlock) == kArrayHeaderSize);

// A typed pointer. `Keep` holds a reference to the dynamic array block that `Address` points
// into, so that resizing or releasing the array cannot free the element under the pointer.
struct PointerValue {
  void* Address;
  const TPSTypeRec* Type;
  ArrayBlock* Keep;                  // may be null
  const TPSTypeRec* KeepElement;     // the element type of Keep's array
  std::uint32_t Owns;  // not 0: the pointer owns a private copy made by CreateValue
  std::uint32_t Reserved;
};

struct ProcPtrValue {
  std::uint32_t ProcNo;
  std::uint32_t Reserved;
  void* Self;  // the object of a native method; nil for script procedures
  void* Code;  // a native method's code; nil for script procedures
};

// A reference-counted interface reference.
class TPSInterface {
 public:
  virtual void AddRef() noexcept = 0;
  virtual void Release() noexcept = 0;
  // The object's reference for the interface with that identifier, with one reference taken for
  // the caller; null when the object does not implement it.
  virtual TPSInterface* QueryInterface(const std::array<std::uint8_t, 16>& /*guid*/) noexcept { return nullptr; }

 protected:
  ~TPSInterface() = default;
};

// ---- Value operations ----

void InitValue(void* data, const TPSTypeRec* type) noexcept;
void FinalizeValue(void* data, const TPSTypeRec* type) noexcept;
// Copies `count` values with the ownership rules of each kind. False for kinds that cannot be
// copied ("ReturnAddress").
bool CopyValues(void* dest, const void* source, std::uint32_t count, const TPSTypeRec* type);
void* CreateValue(const TPSTypeRec* type);
void DestroyValue(void* data, const TPSTypeRec* type) noexcept;

// Dynamic arrays. Both raise Exception("Invalid array") when the type is not "Array";
// SetArrayLength answers false when the budget or the size limit refuses the block.
std::int64_t GetArrayLength(const void* arrayValue, const TPSTypeRec* type);
[[nodiscard]] bool SetArrayLength(void* arrayValue, const TPSTypeRec* type, std::int64_t length,
                                  StorageBudget* budget = nullptr);
// The address of element `index` of an array value, or null when it is out of range.
void* ArrayElement(const void* arrayValue, const TPSTypeRec* type, std::int64_t index) noexcept;

// Releases one reference to a dynamic array block (elements finalised when the last one goes).
void ReleaseArrayBlock(ArrayBlock* block, const TPSTypeRec* elementType) noexcept;
inline void RetainArrayBlock(ArrayBlock* block) noexcept {
  if (block && block->RefCount > 0) ++block->RefCount;
}

// ReleaseArrayBlock without a call while other references to the block remain.
inline void DropArrayBlock(ArrayBlock* block, const TPSTypeRec* elementType) noexcept {
  if (block && block->RefCount > 1) --block->RefCount;
  else ReleaseArrayBlock(block, elementType);
}

// FinalizeValue of a "Pointer" value: what it owns is destroyed, a kept block released.
inline void FinalizePointer(PointerValue& p, const TPSTypeRec* pointerType) noexcept {
  if (p.Owns) {
    FinalizeValue(&p, pointerType);
  } else if (p.Keep) {
    DropArrayBlock(p.Keep, p.KeepElement);
    p.Keep = nullptr;
  }
}

// ---- Conversion readers: Exception("Type Mismatch") for a kind they do not accept. A "Pointer"
// is followed to its target first (nil: "Type Mismatch"). ----

std::uint32_t ValueAsUInt(const void* data, const TPSTypeRec* type);
std::int32_t ValueAsInt(const void* data, const TPSTypeRec* type);
std::int64_t ValueAsInt64(const void* data, const TPSTypeRec* type);
tbtExtended ValueAsReal(const void* data, const TPSTypeRec* type);
std::int64_t ValueAsCurrency(const void* data, const TPSTypeRec* type);
ScriptString ValueAsString(const void* data, const TPSTypeRec* type);
WideString ValueAsWideString(const void* data, const TPSTypeRec* type);
inline WideString ValueAsUnicodeString(const void* data, const TPSTypeRec* type) { return ValueAsWideString(data, type); }
// Any value as a variant (the "Variant" rules of assignment).
Variant ValueAsVariant(const void* data, const TPSTypeRec* type);

// ---- Conversion writers: clear `ok` when the destination kind does not take the value. ----

void StoreUInt(void* data, const TPSTypeRec* type, std::uint32_t value, bool& ok);
void StoreInt(void* data, const TPSTypeRec* type, std::int32_t value, bool& ok);
void StoreInt64(void* data, const TPSTypeRec* type, std::int64_t value, bool& ok);
void StoreReal(void* data, const TPSTypeRec* type, tbtExtended value, bool& ok);
void StoreString(void* data, const TPSTypeRec* type, const ScriptString& value, bool& ok);
void StoreWideString(void* data, const TPSTypeRec* type, const WideString& value, bool& ok);
void StoreUnicodeString(void* data, const TPSTypeRec* type, const WideString& value, bool& ok);

// Follows a "Pointer" value to its target; false for nil.
inline bool FollowPointer(void*& data, const TPSTypeRec*& type) noexcept {
  const auto* p = static_cast<const PointerValue*>(data);
  if (!p->Address || !p->Type) return false;
  data = p->Address;
  type = p->Type;
  return true;
}

// Typed access to storage.
template <typename T>
inline T& As(void* data) noexcept { return *static_cast<T*>(data); }
template <typename T>
inline const T& As(const void* data) noexcept { return *static_cast<const T*>(data); }

}  // namespace brn
