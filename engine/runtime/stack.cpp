/*
 * Holds the slower paths of the value stack: growing the item table, moving between chunks,
 * freeing memory, and reading or writing items with conversion. The inline pushes in the header
 * come here when the current chunk or the item table is full, and Pop does when it has emptied a
 * later chunk. Chunks left behind by pops stay allocated for reuse, so chunk_, chunkData_,
 * chunkSize_ and offset_ have to describe the same chunk after each step.
 */
#include "engine/runtime/stack.h"

#include <new>

#include "platform/rtl/exception.h"

namespace brn {

// The table doubles from 64 slots unless the request needs more: with 60 of 64 used, a request for
// 100 gives 160, not 128. Resizing may move the table, so items_ is reloaded; the items themselves
// stay put.
bool TPSStack::GrowItems(std::uint32_t items) {
  if (capacity_ - count_ >= items) return true;
  std::size_t size = capacity_ == 0 ? 64 : std::size_t{capacity_} * 2;
  if (size < std::size_t{count_} + items) size = std::size_t{count_} + items;
  if (size > UINT32_MAX) return false;
  slots_.resize(size);
  items_ = slots_.data();
  capacity_ = static_cast<std::uint32_t>(slots_.size());
  return true;
}

bool TPSStack::NextChunk(std::size_t need) {
  const std::size_t next = chunks_.empty() ? 0 : chunk_ + 1;
  if (next < chunks_.size() && chunks_[next].size < need) {
    // Too small: replace it and every later (unused) chunk.
    for (std::size_t i = next; i < chunks_.size(); ++i) {
      reserved_ -= chunks_[i].size;
      ::operator delete(chunks_[i].data, std::align_val_t(16));
    }
    chunks_.resize(next);
  }
  if (next == chunks_.size()) {
    // A request above 64 KiB gets a chunk of exactly its own size, because an item cannot span two
    // chunks.
    const std::size_t size = need > kChunkSize ? need : kChunkSize;
    if (reserved_ + size > MaxBytes) return false;
    auto* data = static_cast<unsigned char*>(::operator new(size, std::align_val_t(16), std::nothrow));
    if (!data) return false;
    chunks_.push_back({data, size});
    reserved_ += size;
  }
  SwitchChunk(next);
  offset_ = 0;
  return true;
}

TPSVariable* TPSStack::PushRawSlow(std::size_t need) {
  if (!GrowItems(1)) return nullptr;
  // Either limit may have led here, so the chunk is tested again: a full item table alone must not
  // abandon the room left in the chunk.
  if ((chunks_.empty() || offset_ + need > chunks_[chunk_].size) && !NextChunk(need)) return nullptr;
  auto* item = reinterpret_cast<TPSVariable*>(chunkData_ + offset_);
  item->FType = nullptr;
  item->Reserved = chunk_;
  items_[count_++] = item;
  offset_ += need;
  return item;
}

bool TPSStack::EnsureRoomSlow(std::size_t bytes, std::uint32_t items) {
  if (!GrowItems(items)) return false;
  if (offset_ + bytes <= chunkSize_ && !chunks_.empty()) return true;
  return NextChunk(bytes);
}

void TPSStack::ReturnToTop() noexcept {
  TPSVariable* top = items_[count_ - 1];
  if (top->Reserved != chunk_) SwitchChunk(top->Reserved);
  // With an S32 on top at offset 64, the item takes 32 bytes (16 of header, 4 rounded up to 16),
  // so pushes go on at 96.
  offset_ = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(top) - chunkData_) +
            ItemBytes(top->FType ? top->FType->StorageSize : 0);
}

void TPSStack::SwitchChunk(std::size_t chunk) noexcept {
  chunk_ = chunk;
  chunkData_ = chunks_[chunk].data;
  chunkSize_ = chunks_[chunk].size;
}

std::uint64_t TPSStack::DataLength() const noexcept {
  std::uint64_t used = offset_;
  for (std::size_t i = 0; i < chunk_ && i < chunks_.size(); ++i) used += chunks_[i].size;
  return used;
}

void TPSStack::Clear() noexcept {
  while (count_ > 0) Pop();
  // The chunks go only after the pops, since finalising reads values inside them. The item table
  // is kept, and the zero chunkSize_ sends the next push to the slow path.
  for (const Chunk& c : chunks_) ::operator delete(c.data, std::align_val_t(16));
  chunks_.clear();
  chunk_ = 0;
  chunkData_ = nullptr;
  chunkSize_ = 0;
  offset_ = 0;
  reserved_ = 0;
}

TPSVariable* TPSStack::Resolve(std::int64_t n) const {
  // With 5 items, -1 becomes 4 and -5 becomes 0, while -6 ends at -1 and throws.
  if (n < 0) n += count_;
  if (n < 0 || n >= count_) throw Exception("Type Mismatch");
  return items_[static_cast<std::size_t>(n)];
}

std::int32_t TPSStack::GetInt(std::int64_t n) const { auto* i = Resolve(n); return ValueAsInt(i->Data(), i->FType); }
std::uint32_t TPSStack::GetUInt(std::int64_t n) const { auto* i = Resolve(n); return ValueAsUInt(i->Data(), i->FType); }
std::int64_t TPSStack::GetInt64(std::int64_t n) const { auto* i = Resolve(n); return ValueAsInt64(i->Data(), i->FType); }
tbtExtended TPSStack::GetReal(std::int64_t n) const { auto* i = Resolve(n); return ValueAsReal(i->Data(), i->FType); }
ScriptString TPSStack::GetString(std::int64_t n) const { auto* i = Resolve(n); return ValueAsString(i->Data(), i->FType); }
WideString TPSStack::GetWideString(std::int64_t n) const { auto* i = Resolve(n); return ValueAsWideString(i->Data(), i->FType); }

namespace {
void Check(bool ok) {
  if (!ok) throw Exception("Type Mismatch");
}
}  // namespace

void TPSStack::SetInt(std::int64_t n, std::int32_t v) { bool ok = true; auto* i = Resolve(n); StoreInt(i->Data(), i->FType, v, ok); Check(ok); }
void TPSStack::SetUInt(std::int64_t n, std::uint32_t v) { bool ok = true; auto* i = Resolve(n); StoreUInt(i->Data(), i->FType, v, ok); Check(ok); }
void TPSStack::SetInt64(std::int64_t n, std::int64_t v) { bool ok = true; auto* i = Resolve(n); StoreInt64(i->Data(), i->FType, v, ok); Check(ok); }
void TPSStack::SetReal(std::int64_t n, tbtExtended v) { bool ok = true; auto* i = Resolve(n); StoreReal(i->Data(), i->FType, v, ok); Check(ok); }
void TPSStack::SetString(std::int64_t n, const ScriptString& v) { bool ok = true; auto* i = Resolve(n); StoreString(i->Data(), i->FType, v, ok); Check(ok); }
void TPSStack::SetWideString(std::int64_t n, const WideString& v) { bool ok = true; auto* i = Resolve(n); StoreWideString(i->Data(), i->FType, v, ok); Check(ok); }

}  // namespace brn
