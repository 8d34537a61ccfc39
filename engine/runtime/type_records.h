#pragma once
// Run-time type records: one per entry of a loaded script's type table, plus the executor's own
// "ReturnAddress", "Variant" and "array of Variant" records.
//
// Two sizes per type. RealSize is the logical size scripts see (SizeOf, record layouts of the
// compiled format: "String" 4 bytes, "Pointer" 12, records packed without padding). StorageSize
// and StorageAlign describe the physical value in this process (64-bit references, aligned
// fields); FieldOffsets are logical, StorageOffsets physical.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/base_types.h"

namespace brn {

class TPSTypeRec;

// One value of an attribute: its type and its value in storage form (owned, finalised with it).
struct TPSRuntimeAttributeValue {
  const TPSTypeRec* type = nullptr;
  void* data = nullptr;
};

class TPSRuntimeAttribute {
 public:
  TPSRuntimeAttribute() = default;
  TPSRuntimeAttribute(const TPSRuntimeAttribute&) = delete;
  TPSRuntimeAttribute& operator=(const TPSRuntimeAttribute&) = delete;
  ~TPSRuntimeAttribute();
  std::string AttribType;  // upper case as stored
  std::uint32_t AttribTypeHash = 0;
  std::vector<TPSRuntimeAttributeValue> Values;
};

using TPSRuntimeAttributes = std::vector<std::unique_ptr<TPSRuntimeAttribute>>;

class TPSTypeRec {
 public:
  explicit TPSTypeRec(BaseType baseType) : BaseType_(baseType) {}
  TPSTypeRec(const TPSTypeRec&) = delete;
  TPSTypeRec& operator=(const TPSTypeRec&) = delete;
  virtual ~TPSTypeRec() = default;

  // Sets RealSize, StorageSize, StorageAlign and Managed. False when the physical size would pass
  // kMaxStorageSize.
  virtual bool CalcSize();

  BaseType baseType() const noexcept { return BaseType_; }
  // The script's Boolean: a "U8" whose name is exported as BOOLEAN (variants hold it as a Boolean).
  bool IsBoolean() const noexcept { return BaseType_ == btU8 && ExportName == "BOOLEAN"; }

  std::uint32_t ExportNameHash = 0;
  std::string ExportName;
  TPSRuntimeAttributes Attributes;
  std::uint32_t RealSize = 0;      // logical
  std::uint32_t StorageSize = 0;   // physical bytes of one value
  std::uint32_t StorageAlign = 1;  // 1, 2, 4, 8 or 16
  bool Managed = false;            // the value owns something that finalisation releases

  // The physical size of one value of any type may not pass this.
  static constexpr std::uint64_t kMaxStorageSize = std::uint64_t{1} << 30;

 protected:
  BaseType BaseType_;
};

class TPSTypeRec_Record final : public TPSTypeRec {
 public:
  TPSTypeRec_Record() : TPSTypeRec(btRecord) {}
  bool CalcSize() override;
  std::vector<const TPSTypeRec*> FieldTypes;  // not owned
  std::vector<std::uint32_t> FieldOffsets;    // logical, running sums
  std::vector<std::uint32_t> StorageOffsets;  // physical
};

class TPSTypeRec_Array : public TPSTypeRec {
 public:
  TPSTypeRec_Array() : TPSTypeRec(btArray) {}
  bool CalcSize() override;
  const TPSTypeRec* ElementType = nullptr;  // not owned

 protected:
  explicit TPSTypeRec_Array(BaseType base) : TPSTypeRec(base) {}
};

class TPSTypeRec_StaticArray final : public TPSTypeRec_Array {
 public:
  TPSTypeRec_StaticArray() : TPSTypeRec_Array(btStaticArray) {}
  bool CalcSize() override;
  std::int32_t ElementCount = 0;
  std::int32_t StartOffset = 0;  // the low bound; kept, never applied
};

class TPSTypeRec_Set final : public TPSTypeRec {
 public:
  TPSTypeRec_Set() : TPSTypeRec(btSet) {}
  bool CalcSize() override;
  std::uint32_t BitSize = 0;
  std::uint32_t ByteSize = 0;
};

class TPSTypeRec_ProcPtr final : public TPSTypeRec {
 public:
  TPSTypeRec_ProcPtr() : TPSTypeRec(btProcPtr) {}
  std::string ParamDecl;
};

class TPSTypeRec_Class final : public TPSTypeRec {
 public:
  TPSTypeRec_Class() : TPSTypeRec(btClass) {}
  std::string ClassName;
};

class TPSTypeRec_Interface final : public TPSTypeRec {
 public:
  TPSTypeRec_Interface() : TPSTypeRec(btInterface) {}
  std::array<std::uint8_t, 16> Guid{};
};

// The record of a bare base type, for the base types without payload.
std::unique_ptr<TPSTypeRec> MakeTypeRec(BaseType base);

}  // namespace brn
