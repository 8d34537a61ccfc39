#pragma once
// TPSStack: the executor's value stacks (global variables, the main stack of call frames,
// parameters, results and locals). An item is a 16-byte header holding its type record, followed
// by the value.
//
// Items never move: the data lives in chunks that are kept until Clear, so an address taken of an
// item (a var parameter handed to a native routine, a "Pointer" to a local) stays valid while the
// item exists, also when the stack grows during a native call or an event. The total of the chunks
// is bounded (MaxBytes); a push past it fails and the executor reports erOutOfMemory.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/runtime/values.h"

namespace brn {

// One stack item: the header; the value follows at Data().
struct alignas(16) TPSVariable {
  const TPSTypeRec* FType;
  std::uint64_t Reserved;  // on a stack: the number of the chunk the item lies in
  void* Data() noexcept { return this + 1; }
  const void* Data() const noexcept { return this + 1; }
};
static_assert(sizeof(TPSVariable) == 16);
using TPSStackItem = TPSVariable;

class TPSStack {
 public:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  static constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t{64} << 20;

  TPSStack() = default;
  TPSStack(const TPSStack&) = delete;
  TPSStack& operator=(const TPSStack&) = delete;
  ~TPSStack() { Clear(); }

  std::uint64_t MaxBytes = kDefaultMaxBytes;

  // Reserves an item for a value of `size` bytes (header not included); its header type is null
  // and its bytes are not initialised. Null when the bound is reached.
  TPSVariable* PushRaw(std::uint32_t size) {
    const std::size_t need = sizeof(TPSVariable) + ((static_cast<std::size_t>(size) + 15) & ~std::size_t{15});
    if (offset_ + need > chunkSize_ || count_ == capacity_) return PushRawSlow(need);
    auto* item = reinterpret_cast<TPSVariable*>(chunkData_ + offset_);
    item->FType = nullptr;
    item->Reserved = chunk_;
    items_[count_++] = item;
    offset_ += need;
    return item;
  }
  // Pushes an initialised item of the type; null when the bound is reached.
  TPSVariable* PushType(const TPSTypeRec* type) {
    TPSVariable* item = PushRaw(type->StorageSize);
    if (!item) return nullptr;
    item->FType = type;
    if (type->StorageSize - 1u < 48u) {
      // A value of 1 to 48 bytes has an area of whole 16-byte blocks: cleared without a call.
      std::uint64_t* words = static_cast<std::uint64_t*>(item->Data());
      const std::uint32_t blocks = (type->StorageSize + 15) / 16;
      for (std::uint32_t i = 0; i < blocks; ++i) {
        words[2 * i] = 0;
        words[2 * i + 1] = 0;
      }
    } else {
      std::memset(item->Data(), 0, type->StorageSize);
    }
    return item;
  }
  // PushType for a type of 1 to 16 bytes: one block of value, cleared by two stores.
  TPSVariable* PushSmall(const TPSTypeRec* type) {
    constexpr std::size_t need = 2 * sizeof(TPSVariable);
    if (offset_ + need > chunkSize_ || count_ == capacity_) return PushType(type);
    auto* item = reinterpret_cast<TPSVariable*>(chunkData_ + offset_);
    item->FType = type;
    item->Reserved = chunk_;
    auto* words = static_cast<std::uint64_t*>(item->Data());
    words[0] = 0;
    words[1] = 0;
    items_[count_++] = item;
    offset_ += need;
    return item;
  }
  // Finalises and removes the top item.
  void Pop() noexcept {
    TPSVariable* item = items_[count_ - 1];
    if (item->FType && item->FType->Managed) {
      if (item->FType->baseType() == btPointer) FinalizePointer(*static_cast<PointerValue*>(item->Data()), item->FType);
      else FinalizeValue(item->Data(), item->FType);
    }
    --count_;
    if (item->Reserved != chunk_) SwitchChunk(item->Reserved);
    offset_ = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(item) - chunkData_);
  }
  // Pops until `count` items remain.
  void PopTo(std::uint32_t count) noexcept {
    while (count_ > count) Pop();
  }
  void Clear() noexcept;

  std::uint32_t Count() const noexcept { return count_; }
  TPSVariable* GetItem(std::uint32_t n) const noexcept { return n < count_ ? items_[n] : nullptr; }
  // Unchecked access for the executor's hot paths.
  TPSVariable* Item(std::uint32_t n) const noexcept { return items_[n]; }
  TPSVariable* Top() const noexcept { return items_[count_ - 1]; }
  // Bytes in use, counting the unused tails of earlier chunks.
  std::uint64_t DataLength() const noexcept;

  // Accessors with the conversion readers and writers; a negative n counts from the top (-1 is
  // the top item). A missing item or a refused conversion raises Exception("Type Mismatch")
  // (readers) or throws the same on a refused store.
  std::int32_t GetInt(std::int64_t n) const;
  std::uint32_t GetUInt(std::int64_t n) const;
  std::int64_t GetInt64(std::int64_t n) const;
  tbtExtended GetReal(std::int64_t n) const;
  ScriptString GetString(std::int64_t n) const;
  WideString GetWideString(std::int64_t n) const;
  WideString GetUnicodeString(std::int64_t n) const { return GetWideString(n); }
  void SetInt(std::int64_t n, std::int32_t v);
  void SetUInt(std::int64_t n, std::uint32_t v);
  void SetInt64(std::int64_t n, std::int64_t v);
  void SetReal(std::int64_t n, tbtExtended v);
  void SetString(std::int64_t n, const ScriptString& v);
  void SetWideString(std::int64_t n, const WideString& v);
  void SetUnicodeString(std::int64_t n, const WideString& v) { SetWideString(n, v); }

 private:
  struct Chunk {
    unsigned char* data;
    std::size_t size;
  };
  TPSVariable* Resolve(std::int64_t n) const;
  TPSVariable* PushRawSlow(std::size_t need);
  void SwitchChunk(std::size_t chunk) noexcept;

  // The items in push order: the first count_ entries of slots_, reached through items_ (its data).
  std::vector<TPSVariable*> slots_;
  TPSVariable** items_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  std::vector<Chunk> chunks_;
  std::size_t chunk_ = 0;                 // current chunk
  unsigned char* chunkData_ = nullptr;    // its bytes (null before the first push)
  std::size_t chunkSize_ = 0;             // its size
  std::size_t offset_ = 0;                // bytes used in the current chunk
  std::uint64_t reserved_ = 0;  // bytes of all chunks
};

}  // namespace brn
