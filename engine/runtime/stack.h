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
    return PushRawUnchecked(nullptr, need);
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
    if (offset_ + 2 * sizeof(TPSVariable) > chunkSize_ || count_ == capacity_) return PushType(type);
    return PushSmallUnchecked(type);
  }
  // Finalises and removes the top item. The next push goes where the removed item was, or, when
  // that was the first item of a chunk, right behind the item now on top: the items of a frame
  // that fits in its chunk stay next to each other (EnsureRoom).
  void Pop() noexcept {
    TPSVariable* item = items_[count_ - 1];
    if (item->FType && item->FType->Managed) {
      if (item->FType->baseType() == btPointer) FinalizePointer(*static_cast<PointerValue*>(item->Data()), item->FType);
      else FinalizeValue(item->Data(), item->FType);
    }
    --count_;
    if (item->Reserved != chunk_) SwitchChunk(item->Reserved);
    offset_ = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(item) - chunkData_);
    if (offset_ == 0 && count_ != 0) [[unlikely]] ReturnToTop();
  }
  // Pop for the executor's checked frames: the top `items` items are of types that need no
  // finalisation and lie in the current chunk, `bytes` in all (ItemBytes each).
  void PopPlain(std::uint32_t items, std::size_t bytes) noexcept {
    count_ -= items;
    offset_ -= bytes;
  }
  // Removes the items from `bottom` on, the `count`th item and every one above, none of which
  // needs finalisation, all in the current chunk.
  void PopPlainTo(std::uint32_t count, TPSVariable* bottom) noexcept {
    count_ = count;
    offset_ = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(bottom) - chunkData_);
    if (offset_ == 0 && count_ != 0) [[unlikely]] ReturnToTop();
  }
  // PushRaw where EnsureRoom made the room: an item of `bytes` bytes (ItemBytes) of the type,
  // its value not initialised.
  TPSVariable* PushRawUnchecked(const TPSTypeRec* type, std::size_t bytes) noexcept {
    auto* item = reinterpret_cast<TPSVariable*>(chunkData_ + offset_);
    item->FType = type;
    item->Reserved = chunk_;
    items_[count_++] = item;
    offset_ += bytes;
    return item;
  }
  // PushSmall where EnsureRoom made the room.
  TPSVariable* PushSmallUnchecked(const TPSTypeRec* type) noexcept {
    TPSVariable* item = PushRawUnchecked(type, 2 * sizeof(TPSVariable));
    auto* words = static_cast<std::uint64_t*>(item->Data());
    words[0] = 0;
    words[1] = 0;
    return item;
  }
  // Makes sure that items of `bytes` bytes in all (headers included), `items` of them, can be
  // pushed in the current chunk, one right behind the other: moves on to a fresh chunk when they
  // do not fit behind the top item. False, with nothing changed, when the bound is reached.
  bool EnsureRoom(std::size_t bytes, std::uint32_t items) {
    if (offset_ + bytes <= chunkSize_ && capacity_ - count_ >= items) return true;
    return EnsureRoomSlow(bytes, items);
  }
  // Where the next item will lie.
  unsigned char* PushPosition() const noexcept { return chunkData_ + offset_; }
  // The bytes an item of a value of `size` bytes takes, its header included.
  static constexpr std::size_t ItemBytes(std::uint32_t size) noexcept {
    return sizeof(TPSVariable) + ((static_cast<std::size_t>(size) + 15) & ~std::size_t{15});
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
  bool EnsureRoomSlow(std::size_t bytes, std::uint32_t items);
  // Room for `items` more items in the item table; false when it cannot grow.
  bool GrowItems(std::uint32_t items);
  // Makes the chunk behind the current one (a new one when needed) of at least `need` bytes the
  // current one, empty; false, with nothing changed, when the bound is reached.
  bool NextChunk(std::size_t need);
  // After the first item of a chunk was popped: pushes go on behind the item now on top.
  void ReturnToTop() noexcept;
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
