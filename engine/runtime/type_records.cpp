/*
 * Computes how much room values of each script type take and creates the matching type record.
 * Each record carries two sizes: RealSize, the packed logical size, and StorageSize, the bytes a
 * value occupies in memory with its alignment. Containers derive theirs from their field or
 * element records, so those need their own CalcSize first. The Managed flag travels upwards the
 * same way and decides whether the stack finalises an item when popping it.
 */
#include "engine/runtime/type_records.h"

#include "engine/runtime/values.h"

namespace brn {
namespace {

struct BaseSizes {
  std::uint32_t real, storage, align;
  bool managed;
};

// The two sizes differ where the memory form is wider: an Extended counts 10 bytes logically but
// takes 16, and a string counts 4 but is held in 8.
BaseSizes SizesOf(BaseType base) {
  switch (base) {
    case btReturnAddress: return {12, 32, 8, false};  // ReturnAddressValue
    case btU8: case btS8: case btChar: return {1, 1, 1, false};
    case btU16: case btS16: case btWideChar: return {2, 2, 2, false};
    case btU32: case btS32: case btSingle: return {4, 4, 4, false};
    case btClass: return {4, 4, 4, false};
    case btDouble: case btS64: case btCurrency: return {8, 8, 8, false};
    case btExtended: return {10, 16, 16, false};
    case btString: case btPChar: case btWideString: case btUnicodeString: case btInterface:
      return {4, 8, 8, true};
    case btArray: return {4, 8, 8, true};
    case btVariant: return {16, 16, 8, true};
    case btPointer: return {12, sizeof(PointerValue), 8, true};
    case btProcPtr: return {12, sizeof(ProcPtrValue), 8, false};
    default: return {0, 0, 1, false};
  }
}

// Rounds up to a multiple of align, which must not be zero: 5 with align 4 gives 8, and 8 stays 8.
std::uint64_t AlignUp(std::uint64_t value, std::uint32_t align) { return (value + align - 1) / align * align; }

}  // namespace

TPSRuntimeAttribute::~TPSRuntimeAttribute() {
  for (auto& value : Values)
    if (value.data) DestroyValue(value.data, value.type);
}

bool TPSTypeRec::CalcSize() {
  const BaseSizes s = SizesOf(BaseType_);
  RealSize = s.real;
  StorageSize = s.storage;
  StorageAlign = s.align;
  Managed = s.managed;
  return true;
}

bool TPSTypeRec_Record::CalcSize() {
  std::uint64_t logical = 0, physical = 0;
  std::uint32_t align = 1;
  FieldOffsets.clear();
  StorageOffsets.clear();
  Managed = false;
  // For the fields U8, S32, U8 the logical offsets are 0, 1, 5 with RealSize 6, while the storage
  // offsets are 0, 4, 8.
  for (const TPSTypeRec* field : FieldTypes) {
    FieldOffsets.push_back(static_cast<std::uint32_t>(logical));
    physical = AlignUp(physical, field->StorageAlign);
    StorageOffsets.push_back(static_cast<std::uint32_t>(physical));
    logical += field->RealSize;
    physical += field->StorageSize;
    if (field->StorageAlign > align) align = field->StorageAlign;
    if (field->Managed) Managed = true;
    // Testing inside the loop stops before a later offset could be cut off by the 32-bit casts. On
    // failure the sizes keep their old values, but the offset lists are partly filled.
    if (logical > kMaxStorageSize || physical > kMaxStorageSize) return false;
  }
  // Tail padding keeps the next record aligned when records lie in an array: 9 bytes with align 4
  // become 12.
  physical = AlignUp(physical, align);
  if (physical > kMaxStorageSize) return false;
  RealSize = static_cast<std::uint32_t>(logical);
  StorageSize = static_cast<std::uint32_t>(physical);
  StorageAlign = align;
  return true;
}

bool TPSTypeRec_Array::CalcSize() {
  RealSize = 4;
  StorageSize = sizeof(ArrayBlock*);
  StorageAlign = 8;
  // The variable holds only a pointer to its block, so it needs finalising whatever the element
  // type is.
  Managed = true;
  return true;
}

bool TPSTypeRec_StaticArray::CalcSize() {
  // A negative count is treated as empty, which gives zero sizes and, further down, an unmanaged
  // type even for managed elements.
  const std::uint64_t count = ElementCount < 0 ? 0 : static_cast<std::uint64_t>(ElementCount);
  const std::uint64_t logical = count * ElementType->RealSize;
  const std::uint64_t physical = count * ElementType->StorageSize;
  if (logical > kMaxStorageSize || physical > kMaxStorageSize) return false;
  RealSize = static_cast<std::uint32_t>(logical);
  StorageSize = static_cast<std::uint32_t>(physical);
  StorageAlign = ElementType->StorageAlign;
  Managed = ElementType->Managed && count > 0;
  return true;
}

bool TPSTypeRec_Set::CalcSize() {
  // Rounds up to whole bytes: 9 bits take 2 bytes, 8 bits take 1.
  ByteSize = (BitSize + 7) / 8;
  RealSize = ByteSize;
  StorageSize = ByteSize;
  StorageAlign = 1;
  Managed = false;
  return true;
}

// CalcSize is not called here, because for records, static arrays and sets it reads members the
// caller has to fill in first.
std::unique_ptr<TPSTypeRec> MakeTypeRec(BaseType base) {
  std::unique_ptr<TPSTypeRec> rec;
  switch (base) {
    case btRecord: rec = std::make_unique<TPSTypeRec_Record>(); break;
    case btArray: rec = std::make_unique<TPSTypeRec_Array>(); break;
    case btStaticArray: rec = std::make_unique<TPSTypeRec_StaticArray>(); break;
    case btSet: rec = std::make_unique<TPSTypeRec_Set>(); break;
    case btProcPtr: rec = std::make_unique<TPSTypeRec_ProcPtr>(); break;
    case btClass: rec = std::make_unique<TPSTypeRec_Class>(); break;
    case btInterface: rec = std::make_unique<TPSTypeRec_Interface>(); break;
    default: rec = std::make_unique<TPSTypeRec>(base); break;
  }
  return rec;
}

}  // namespace brn
