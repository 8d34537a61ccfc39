/*
 * Creates, copies, finalises and converts script values held as raw storage, with a type record
 * beside each pointer to say what the bytes are. Copying and finalising switch on the base type
 * and recurse through records, static arrays, dynamic arrays and owning pointers, so reference
 * counts and the storage budget stay balanced. Both expect initialised storage, since assigning to
 * a value releases what it held before. The readers look through a pointer value first and throw
 * when a type does not convert; the writers look through it too, but report a mismatch by clearing
 * their ok flag.
 */
#include "engine/runtime/values.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/rtl/exception.h"

namespace brn {
namespace {

// Being noreturn, it can end the default branch of a reader's switch, where no value could be
// returned.
[[noreturn]] void TypeMismatch() { throw Exception("Type Mismatch"); }
[[noreturn]] void InvalidArray() { throw Exception("Invalid array"); }

// The cast is unchecked, so the type must be an array record; static arrays qualify as well
// because their record derives from TPSTypeRec_Array.
const TPSTypeRec* ElementOf(const TPSTypeRec* type) { return static_cast<const TPSTypeRec_Array*>(type)->ElementType; }

// Elements lie StorageSize bytes apart. The test on Managed spares large arrays of plain numbers a
// walk that would release nothing.
void FinalizeMany(unsigned char* data, const TPSTypeRec* type, std::uint64_t count) noexcept {
  if (!type->Managed) return;
  for (std::uint64_t i = 0; i < count; ++i) FinalizeValue(data + i * type->StorageSize, type);
}

// Follows "Pointer" values for the readers and writers.
template <typename Data>
void Follow(Data*& data, const TPSTypeRec*& type) {
  // Only one level is followed: a pointer to another pointer leaves btPointer in type, which the
  // readers then reject as a mismatch. Both data and type are replaced, so the caller must switch
  // on the type after this call.
  if (type->baseType() != btPointer) return;
  const auto* p = static_cast<const PointerValue*>(data);
  if (!p->Address || !p->Type) TypeMismatch();
  data = p->Address;
  type = p->Type;
}

// Under the default rounding mode nearbyintl sends ties to the even neighbour: 312.5 gives 312 and
// 937.5 gives 938. NaN and infinities are refused before the conversion.
std::int64_t RoundHalfEven(tbtExtended value) {
  if (!std::isfinite(value)) TypeMismatch();
  const tbtExtended r = std::nearbyintl(value);
  // The range is half open because 2^63 itself does not fit an int64, while -2^63 does. Converting
  // a value outside it would be undefined behaviour.
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) TypeMismatch();
  return static_cast<std::int64_t>(r);
}

}  // namespace

// All zero bytes are the empty state that FinalizeValue and CopyValues can start from: null array
// blocks, null interfaces, pointers that own nothing. A return address is left untouched.
void InitValue(void* data, const TPSTypeRec* type) noexcept {
  if (type->baseType() == btReturnAddress) return;
  std::memset(data, 0, type->StorageSize);
}

// Drops one reference and frees the block with the last one. A negative RefCount marks a block
// that is not counted, so it is never released here.
void ReleaseArrayBlock(ArrayBlock* block, const TPSTypeRec* elementType) noexcept {
  if (!block || block->RefCount < 0) return;
  if (--block->RefCount > 0) return;
  // HighIndex is the last valid index, so -1 gives a count of 0 and no element is finalised.
  // SetArrayLength uses this when it has already finalised them itself.
  FinalizeMany(block->Elements(), elementType, static_cast<std::uint64_t>(block->HighIndex) + 1);
  // The bytes go back to the budget before the free, because both the budget pointer and the size
  // are stored in the block.
  if (block->Budget) block->Budget->Give(block->Bytes);
  std::free(block);
}

// Releases what the value owns and leaves an empty value behind rather than a destroyed one, so
// the storage can be assigned again and a second call finds nothing to release. Types that own
// nothing fall through to the default and keep their bytes.
void FinalizeValue(void* data, const TPSTypeRec* type) noexcept {
  switch (type->baseType()) {
    case btString:
    case btPChar: As<ScriptString>(data) = ScriptString(); break;
    case btWideString:
    case btUnicodeString: As<WideString>(data) = WideString(); break;
    case btVariant: As<Variant>(data).Clear(); break;
    case btInterface: {
      TPSInterface*& intf = As<TPSInterface*>(data);
      if (intf) intf->Release();
      intf = nullptr;
      break;
    }
    case btArray: {
      ArrayBlock*& block = As<ArrayBlock*>(data);
      ReleaseArrayBlock(block, ElementOf(type));
      block = nullptr;
      break;
    }
    case btRecord: {
      const auto* rec = static_cast<const TPSTypeRec_Record*>(type);
      if (!rec->Managed) break;
      // FieldTypes and StorageOffsets run in parallel. The physical offsets are needed here; the
      // logical FieldOffsets have no padding and would point into the wrong bytes.
      for (std::size_t i = 0; i < rec->FieldTypes.size(); ++i)
        if (rec->FieldTypes[i]->Managed)
          FinalizeValue(static_cast<unsigned char*>(data) + rec->StorageOffsets[i], rec->FieldTypes[i]);
      break;
    }
    case btStaticArray: {
      const auto* arr = static_cast<const TPSTypeRec_StaticArray*>(type);
      FinalizeMany(static_cast<unsigned char*>(data), arr->ElementType, static_cast<std::uint32_t>(arr->ElementCount));
      break;
    }
    case btPointer: {
      PointerValue& p = As<PointerValue>(data);
      // Only an owning pointer destroys its target. A borrowed address stays as it is, since
      // another value is responsible for it.
      if (p.Owns && p.Address) {
        DestroyValue(p.Address, p.Type);
        p.Address = nullptr;
      }
      // Keep is a counted reference to an array block, held apart from Address. KeepElement is its
      // element type, which the release needs if this was the last reference.
      if (p.Keep) {
        ReleaseArrayBlock(p.Keep, p.KeepElement);
        p.Keep = nullptr;
      }
      break;
    }
    default: break;
  }
}

// The result is zeroed and therefore already a valid empty value of the type. It must be released
// with DestroyValue, which uses the matching aligned delete; 16 is the largest StorageAlign a type
// can have.
void* CreateValue(const TPSTypeRec* type) {
  const std::size_t size = type->StorageSize ? type->StorageSize : 1;
  void* data = ::operator new(size, std::align_val_t(16));
  std::memset(data, 0, size);
  return data;
}

// With a null type the memory is freed without finalising, so whatever the value owned is not
// released.
void DestroyValue(void* data, const TPSTypeRec* type) noexcept {
  if (!data) return;
  if (type) FinalizeValue(data, type);
  ::operator delete(data, std::align_val_t(16));
}

// Assigns count consecutive values. The destination must hold valid values, since the old contents
// are released on the way. False means that a type cannot be copied; values or fields handled
// before the failing one have already been overwritten, so a caller cannot count on the old
// destination.
bool CopyValues(void* dest, const void* source, std::uint32_t count, const TPSTypeRec* type) {
  if (dest == source) return true;
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(source);
  const std::uint32_t step = type->StorageSize;
  switch (type->baseType()) {
    case btReturnAddress:
    case btResourcePointer:
    case btNotificationVariant: return false;
    case btString:
    case btPChar:
      for (std::uint32_t i = 0; i < count; ++i) As<ScriptString>(d + i * step) = As<ScriptString>(s + i * step);
      return true;
    case btWideString:
    case btUnicodeString:
      for (std::uint32_t i = 0; i < count; ++i) As<WideString>(d + i * step) = As<WideString>(s + i * step);
      return true;
    case btVariant:
      for (std::uint32_t i = 0; i < count; ++i) As<Variant>(d + i * step) = As<Variant>(s + i * step);
      return true;
    case btInterface:
      for (std::uint32_t i = 0; i < count; ++i) {
        TPSInterface* src = As<TPSInterface*>(s + i * step);
        // The source gains its reference before the destination loses its own. If both hold the
        // same object with a count of 1, the other order would destroy it before it was stored.
        if (src) src->AddRef();
        TPSInterface*& dst = As<TPSInterface*>(d + i * step);
        if (dst) dst->Release();
        dst = src;
      }
      return true;
    case btArray:
      for (std::uint32_t i = 0; i < count; ++i) {
        ArrayBlock* src = As<ArrayBlock*>(s + i * step);
        // Copying an array shares its block instead of its elements. As with interfaces, retaining
        // comes first so that a block present on both sides does not reach zero in between.
        RetainArrayBlock(src);
        ArrayBlock*& dst = As<ArrayBlock*>(d + i * step);
        ReleaseArrayBlock(dst, ElementOf(type));
        dst = src;
      }
      return true;
    case btRecord: {
      const auto* rec = static_cast<const TPSTypeRec_Record*>(type);
      // Without managed fields the records can be moved as one run of bytes, padding included.
      // memmove also permits the two ranges to overlap.
      if (!rec->Managed) {
        std::memmove(d, s, static_cast<std::size_t>(step) * count);
        return true;
      }
      for (std::uint32_t i = 0; i < count; ++i)
        for (std::size_t f = 0; f < rec->FieldTypes.size(); ++f)
          if (!CopyValues(d + i * step + rec->StorageOffsets[f], s + i * step + rec->StorageOffsets[f], 1,
                          rec->FieldTypes[f]))
            return false;
      return true;
    }
    case btStaticArray: {
      const auto* arr = static_cast<const TPSTypeRec_StaticArray*>(type);
      // A negative count is treated as zero, which copies nothing and still succeeds.
      const std::uint32_t n = arr->ElementCount < 0 ? 0 : static_cast<std::uint32_t>(arr->ElementCount);
      for (std::uint32_t i = 0; i < count; ++i)
        if (n && !CopyValues(d + i * step, s + i * step, n, arr->ElementType)) return false;
      return true;
    }
    case btPointer:
      for (std::uint32_t i = 0; i < count; ++i) {
        PointerValue& dst = As<PointerValue>(d + i * step);
        const PointerValue& src = As<PointerValue>(s + i * step);
        // Neither side owns its target, so the copy is another borrowed reference to the same
        // address. The source's Keep is retained before the destination's is released, since both
        // may be the same block.
        if (!dst.Owns && !src.Owns) {
          RetainArrayBlock(src.Keep);
          if (dst.Keep) ReleaseArrayBlock(dst.Keep, dst.KeepElement);
          dst.Address = src.Address;
          dst.Type = src.Type;
          dst.Keep = src.Keep;
          dst.KeepElement = src.KeepElement;
          dst.Owns = 0;
          continue;
        }
        // From here at least one side owns its target. The destination is first emptied
        // completely, so a failure further down leaves it with a null Address and nothing to
        // release.
        if (dst.Owns && dst.Address) DestroyValue(dst.Address, dst.Type);
        dst.Address = nullptr;
        dst.Owns = 0;
        if (dst.Keep) ReleaseArrayBlock(dst.Keep, dst.KeepElement);
        dst.Keep = nullptr;
        if (!src.Address) {
          dst.Type = nullptr;
          continue;
        }
        if (src.Owns) {
          // An owned target is duplicated, not shared, since two owners would both destroy it.
          // Copying a pointer that owns a string thus creates a second string value with its own
          // lifetime.
          void* copy = CreateValue(src.Type);
          if (!CopyValues(copy, src.Address, 1, src.Type)) {
            DestroyValue(copy, src.Type);
            return false;
          }
          dst.Address = copy;
          dst.Type = src.Type;
          dst.Owns = 1;
        } else {
          RetainArrayBlock(src.Keep);
          dst.Address = src.Address;
          dst.Type = src.Type;
          dst.Keep = src.Keep;
          dst.KeepElement = src.KeepElement;
        }
      }
      return true;
    default:
      std::memmove(d, s, static_cast<std::size_t>(step) * count);
      return true;
  }
}

// ---- Dynamic arrays ----

std::int64_t GetArrayLength(const void* arrayValue, const TPSTypeRec* type) {
  if (type->baseType() != btArray) InvalidArray();
  const ArrayBlock* block = As<ArrayBlock*>(arrayValue);
  return block ? static_cast<std::int64_t>(block->HighIndex) + 1 : 0;
}

// Null stands for both an empty array and an index out of range. The type is not checked and must
// be an array. With 4-byte elements, index 3 lies 12 bytes behind Elements(). The address is good
// only while the block is neither freed nor resized, as a resize may move it.
void* ArrayElement(const void* arrayValue, const TPSTypeRec* type, std::int64_t index) noexcept {
  ArrayBlock* block = As<ArrayBlock*>(arrayValue);
  if (!block || index < 0 || index > block->HighIndex) return nullptr;
  return block->Elements() + static_cast<std::uint64_t>(index) * ElementOf(type)->StorageSize;
}

// Resizes a block in place when this value is its sole holder, and otherwise builds a new one, so
// other holders keep their length and contents. New elements are zeroed. A negative length counts
// as 0. False means that a limit, the budget, the allocation or an element copy refused the
// change.
bool SetArrayLength(void* arrayValue, const TPSTypeRec* type, std::int64_t length, StorageBudget* budget) {
  if (type->baseType() != btArray) InvalidArray();
  const TPSTypeRec* element = ElementOf(type);
  ArrayBlock*& block = As<ArrayBlock*>(arrayValue);
  if (length < 0) length = 0;
  const std::int64_t old = block ? static_cast<std::int64_t>(block->HighIndex) + 1 : 0;
  if (length == old) return true;
  // HighIndex is an int32, which bounds the length. The bound also keeps the product below within
  // 64 bits: fewer than 2^31 elements of at most 2^30 bytes each.
  if (length > 0x7FFFFFFF) return false;
  const std::uint64_t elementSize = element->StorageSize;
  const std::uint64_t bytes = kArrayHeaderSize + static_cast<std::uint64_t>(length) * elementSize;
  if (length > 0 && bytes > (std::uint64_t{1} << 40)) return false;
  if (block && block->RefCount == 1) {
    // When shrinking, the cut-off tail is finalised while it is still addressable: going from 5 to
    // 2 finalises the three elements from index 2 on. When growing, the count is 0.
    FinalizeMany(block->Elements() + static_cast<std::uint64_t>(std::min(old, length)) * elementSize, element,
                 length < old ? static_cast<std::uint64_t>(old - length) : 0);
    if (length == 0) {
      // All elements were finalised just above, so the block is marked empty to stop
      // ReleaseArrayBlock from finalising them again.
      block->HighIndex = -1;
      ReleaseArrayBlock(block, element);
      block = nullptr;
      return true;
    }
    // The block is charged to the budget it was created with, not to the one passed in, because
    // its release will pay that same budget back. Only the difference is taken: 2 to 5 elements of
    // 4 bytes takes 12 more bytes.
    StorageBudget* owner = block->Budget;
    if (bytes > block->Bytes && owner && !owner->Take(bytes - block->Bytes)) {
      // Refused: the array keeps its old length (the finalised tail was empty, length grows).
      return false;
    }
    auto* grown = static_cast<ArrayBlock*>(std::realloc(block, bytes));
    // A failed realloc leaves the old block alive, so block still points to valid memory and only
    // the extra bytes just taken have to be returned.
    if (!grown) {
      if (owner && bytes > block->Bytes) owner->Give(bytes - block->Bytes);
      return false;
    }
    // The old size is read through grown, since realloc may have moved the block and the old
    // pointer is no longer usable. Bytes is overwritten only afterwards.
    if (owner && bytes < grown->Bytes) owner->Give(grown->Bytes - bytes);
    grown->Bytes = bytes;
    grown->HighIndex = static_cast<std::int32_t>(length - 1);
    // realloc leaves added memory uninitialised. Growing from 2 to 5 elements of 4 bytes clears 12
    // bytes from offset 8, so the new elements can be assigned or finalised.
    if (length > old)
      std::memset(grown->Elements() + static_cast<std::uint64_t>(old) * elementSize, 0,
                  static_cast<std::uint64_t>(length - old) * elementSize);
    block = grown;
    return true;
  }
  // The block is shared or uncounted here, so length 0 merely gives up this value's reference.
  if (length == 0) {
    ReleaseArrayBlock(block, element);
    block = nullptr;
    return true;
  }
  // A new block pays for its full size, header included. Without a budget the allocation is not
  // counted.
  if (budget && !budget->Take(bytes)) return false;
  // calloc supplies the zeroed elements that CopyValues needs as destinations, and leaves those
  // beyond the copied part empty.
  auto* fresh = static_cast<ArrayBlock*>(std::calloc(1, bytes));
  if (!fresh) {
    if (budget) budget->Give(bytes);
    return false;
  }
  fresh->RefCount = 1;
  fresh->HighIndex = static_cast<std::int32_t>(length - 1);
  fresh->Budget = budget;
  fresh->Bytes = bytes;
  if (block) {
    const std::int64_t kept = std::min(old, length);
    if (kept > 0 && !CopyValues(fresh->Elements(), block->Elements(), static_cast<std::uint32_t>(kept), element)) {
      // Releasing the new block finalises the elements copied so far and returns its bytes to the
      // budget. The value still refers to the old block, which is dropped only after a complete
      // copy.
      ReleaseArrayBlock(fresh, element);
      return false;
    }
    ReleaseArrayBlock(block, element);
  }
  block = fresh;
  return true;
}

// ---- Readers ----

std::uint32_t ValueAsUInt(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    case btU8: case btChar: return As<std::uint8_t>(data);
    case btS8: return static_cast<std::uint32_t>(static_cast<std::int32_t>(As<std::int8_t>(data)));
    case btU16: case btWideChar: return As<std::uint16_t>(data);
    case btS16: return static_cast<std::uint32_t>(static_cast<std::int32_t>(As<std::int16_t>(data)));
    case btU32: case btS32: return As<std::uint32_t>(data);
    case btS64: return static_cast<std::uint32_t>(As<std::uint64_t>(data));
    case btVariant: {
      const Variant& v = As<Variant>(data);
      // A string of exactly one character in a variant reads as its character code, so "5" gives
      // 53. Longer and empty strings go to the variant's own conversion.
      if (v.kind() == VarKind::String && v.ToString().size() == 1) return static_cast<std::uint8_t>(v.ToString().At(1));
      if (v.kind() == VarKind::WideString && v.ToWide().size() == 1) return v.ToWide().view()[0];
      return v.ToUInt();
    }
    default: TypeMismatch();
  }
}

// Apart from variants the bits come from ValueAsUInt and are reinterpreted: a U32 of 3000000000
// reads as -1294967296, and a sign-extended S8 of -1 comes back as -1.
std::int32_t ValueAsInt(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  if (type->baseType() == btVariant) return As<Variant>(data).ToInt();
  return static_cast<std::int32_t>(ValueAsUInt(data, type));
}

// Each width is read with its own signedness before widening: the bits 0xFFFFFFFF give 4294967295
// as U32 and -1 as S32.
std::int64_t ValueAsInt64(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    case btU8: case btChar: return As<std::uint8_t>(data);
    case btS8: return As<std::int8_t>(data);
    case btU16: case btWideChar: return As<std::uint16_t>(data);
    case btS16: return As<std::int16_t>(data);
    case btU32: return As<std::uint32_t>(data);
    case btS32: return As<std::int32_t>(data);
    case btS64: return As<std::int64_t>(data);
    case btVariant: return As<Variant>(data).ToInt64();
    default: TypeMismatch();
  }
}

tbtExtended ValueAsReal(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btS64: case btChar: case btWideChar:
      return static_cast<tbtExtended>(ValueAsInt64(data, type));
    case btSingle: return As<float>(data);
    case btDouble: return As<double>(data);
    case btExtended: return As<long double>(data);
    // Currency is stored as an integer count of ten-thousandths, so a stored 12345 reads as
    // 1.2345.
    case btCurrency: return static_cast<tbtExtended>(As<std::int64_t>(data)) / 10000;
    case btVariant: return As<Variant>(data).ToDouble();
    default: TypeMismatch();
  }
}

std::int64_t ValueAsCurrency(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    case btCurrency: return As<std::int64_t>(data);
    case btVariant: return As<Variant>(data).ToCurrency();
    // Reals are scaled first and rounded after: 0.03125 becomes 312.5 and is stored as 312. Out of
    // range results throw.
    case btSingle: case btDouble: case btExtended: return RoundHalfEven(ValueAsReal(data, type) * 10000);
    default: {
      const std::int64_t v = ValueAsInt64(data, type);
      // Integers scale exactly, 3 becoming 30000. The product is formed unsigned because a large
      // value would overflow, which is undefined for signed integers but wraps here.
      return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) * 10000u);
    }
  }
}

ScriptString ValueAsString(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    // A U8 is taken as a character and not as a number: 65 gives "A", not "65". Wide sources
    // further down are converted to UTF-8, so one wide character can become several bytes.
    case btU8: case btChar: return ScriptString(std::string_view(static_cast<const char*>(data), 1));
    case btString: case btPChar: return As<ScriptString>(data);
    case btVariant: return As<Variant>(data).ToString();
    case btWideString: case btUnicodeString: return ScriptString(Utf16ToUtf8(As<WideString>(data).view()));
    case btWideChar: {
      const char16_t c = As<char16_t>(data);
      return ScriptString(Utf16ToUtf8(std::u16string_view(&c, 1)));
    }
    default: TypeMismatch();
  }
}

WideString ValueAsWideString(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    case btU8: case btChar: {
      // The byte value becomes the UTF-16 unit directly, without UTF-8 decoding; whole strings
      // below are decoded.
      const char16_t c = As<std::uint8_t>(data);
      return WideString(std::u16string_view(&c, 1));
    }
    case btU16: case btWideChar: return WideString(std::u16string_view(&As<char16_t>(data), 1));
    case btString: case btPChar: return WideString(Utf8ToUtf16(As<ScriptString>(data).view()));
    case btVariant: return As<Variant>(data).ToWide();
    case btWideString: case btUnicodeString: return As<WideString>(data);
    default: TypeMismatch();
  }
}

// Picks the variant kind from the static type, so the result carries the kind and not the original
// width. Extended values are narrowed to double.
Variant ValueAsVariant(const void* data, const TPSTypeRec* type) {
  Follow(data, type);
  switch (type->baseType()) {
    case btU8:
      // Booleans share the base type of U8 and differ only by export name, hence this test before
      // the numeric case. Any nonzero byte becomes true.
      if (type->IsBoolean()) return Variant::FromBool(As<std::uint8_t>(data) != 0);
      return Variant::FromInt(As<std::uint8_t>(data));
    case btS8: case btU16: case btS16: case btS32: return Variant::FromInt(ValueAsInt(data, type));
    // A U32 may exceed the int32 range, for example 4000000000, so it is held as a 64-bit integer.
    // The narrower types above always fit.
    case btU32: return Variant::FromInt64(As<std::uint32_t>(data));
    case btS64: return Variant::FromInt64(As<std::int64_t>(data));
    case btSingle: case btDouble: case btExtended: return Variant::FromDouble(static_cast<double>(ValueAsReal(data, type)));
    case btCurrency: return Variant::FromCurrency(As<std::int64_t>(data));
    case btChar: case btString: case btPChar: return Variant::FromString(ValueAsString(data, type));
    case btWideChar: case btWideString: case btUnicodeString: return Variant::FromWide(ValueAsWideString(data, type));
    case btVariant: return As<Variant>(data);
    default: TypeMismatch();
  }
}

// ---- Writers ----

namespace {

// The writers' counterpart of the reader version: failure is reported through ok rather than
// thrown. ok is only ever cleared, never set, so the caller has to start with true and can collect
// several stores in one flag. If it is already false, a store through a pointer is skipped.
bool Follow(void*& data, const TPSTypeRec*& type, bool& ok) {
  if (type->baseType() != btPointer) return true;
  if (!FollowPointer(data, type)) ok = false;
  return ok;
}

template <typename Int>
bool StoreIntegerKinds(void* data, const TPSTypeRec* type, Int value) {
  // Integer destinations keep the low bits of the value without a range check: 300 stored in a U8
  // becomes 44.
  switch (type->baseType()) {
    case btU8: case btS8: case btChar: As<std::uint8_t>(data) = static_cast<std::uint8_t>(value); return true;
    case btU16: case btS16: case btWideChar: As<std::uint16_t>(data) = static_cast<std::uint16_t>(value); return true;
    case btU32: case btS32: As<std::uint32_t>(data) = static_cast<std::uint32_t>(value); return true;
    case btSingle: As<float>(data) = static_cast<float>(value); return true;
    case btDouble: As<double>(data) = static_cast<double>(value); return true;
    case btExtended: As<long double>(data) = static_cast<long double>(value); return true;
    case btS64: As<std::int64_t>(data) = static_cast<std::int64_t>(value); return true;
    case btCurrency:
      // Widening to int64 first preserves the sign, and the unsigned product then wraps instead of
      // overflowing: -2 is stored as -20000.
      As<std::int64_t>(data) = static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) * 10000u);
      return true;
    case btVariant:
      // The source type decides the variant kind. Only int32 is stored as the small integer kind;
      // uint32 would not always fit it and goes to the 64-bit kind.
      if constexpr (std::is_same_v<Int, std::int32_t>) As<Variant>(data) = Variant::FromInt(value);
      else As<Variant>(data) = Variant::FromInt64(static_cast<std::int64_t>(value));
      return true;
    default: return false;
  }
}

}  // namespace

void StoreUInt(void* data, const TPSTypeRec* type, std::uint32_t value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  // Procedure pointers are handled here and in StoreInt because StoreIntegerKinds rejects them.
  // StoreInt64 has no such case and therefore clears ok for one.
  if (type->baseType() == btProcPtr) {
    As<ProcPtrValue>(data).ProcNo = value;
    return;
  }
  if (!StoreIntegerKinds(data, type, value)) ok = false;
}

void StoreInt(void* data, const TPSTypeRec* type, std::int32_t value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  if (type->baseType() == btProcPtr) {
    As<ProcPtrValue>(data).ProcNo = static_cast<std::uint32_t>(value);
    return;
  }
  if (!StoreIntegerKinds(data, type, value)) ok = false;
}

void StoreInt64(void* data, const TPSTypeRec* type, std::int64_t value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  if (!StoreIntegerKinds(data, type, value)) ok = false;
}

// Integer destinations are refused, so a real is never silently truncated to an integer.
void StoreReal(void* data, const TPSTypeRec* type, tbtExtended value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  switch (type->baseType()) {
    case btSingle: As<float>(data) = static_cast<float>(value); break;
    case btDouble: As<double>(data) = static_cast<double>(value); break;
    case btExtended: As<long double>(data) = value; break;
    case btVariant: As<Variant>(data) = Variant::FromDouble(static_cast<double>(value)); break;
    case btCurrency: {
      const tbtExtended r = std::nearbyintl(value * 10000);
      // The rounded value is checked before the cast, with the same half-open range as in
      // RoundHalfEven. On failure the destination keeps its old value.
      if (!std::isfinite(r) || r < -9223372036854775808.0L || r >= 9223372036854775808.0L) ok = false;
      else As<std::int64_t>(data) = static_cast<std::int64_t>(r);
      break;
    }
    default: ok = false;
  }
}

void StoreString(void* data, const TPSTypeRec* type, const ScriptString& value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  switch (type->baseType()) {
    case btString: case btPChar: As<ScriptString>(data) = value; break;
    case btVariant: As<Variant>(data) = Variant::FromString(value); break;
    case btChar:
      // An empty string leaves the character unchanged and still counts as success. At counts from
      // 1, so this is the first byte.
      if (!value.empty()) As<char>(data) = value.At(1);
      break;
    case btWideString: case btUnicodeString: As<WideString>(data) = WideString(Utf8ToUtf16(value.view())); break;
    case btWideChar: {
      const std::u16string wide = Utf8ToUtf16(value.view());
      // Only the first UTF-16 unit is stored; the rest of the string is ignored.
      if (!wide.empty()) As<char16_t>(data) = wide[0];
      break;
    }
    default: ok = false;
  }
}

void StoreWideString(void* data, const TPSTypeRec* type, const WideString& value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  switch (type->baseType()) {
    case btString: case btPChar: As<ScriptString>(data) = ScriptString(Utf16ToUtf8(value.view())); break;
    case btVariant: As<Variant>(data) = Variant::FromWide(value); break;
    case btChar:
      // The first unit is cut to its low eight bits, whereas the string case above converts the
      // whole text to UTF-8.
      if (!value.empty()) As<char>(data) = static_cast<char>(value.view()[0]);
      break;
    case btWideChar:
      if (!value.empty()) As<char16_t>(data) = value.view()[0];
      break;
    case btWideString: case btUnicodeString: As<WideString>(data) = value; break;
    default: ok = false;
  }
}

// Accepts strings and variants only and refuses the single-character destinations that
// StoreWideString would take. The pointer is already resolved here, so the second Follow inside
// StoreWideString has nothing to do.
void StoreUnicodeString(void* data, const TPSTypeRec* type, const WideString& value, bool& ok) {
  if (!Follow(data, type, ok)) return;
  switch (type->baseType()) {
    case btString: case btPChar: case btVariant: case btWideString: case btUnicodeString:
      StoreWideString(data, type, value, ok);
      break;
    default: ok = false;
  }
}

}  // namespace brn
