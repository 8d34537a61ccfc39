#include "platform/rtl/script_string.h"

#include "platform/rtl/block_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace brn {

namespace {

constexpr std::size_t kHeaderBytes = 3 * sizeof(std::uint32_t);  // a block's fields before its text

// The bytes of a block for `capacity` characters and the closing zero.
constexpr std::size_t BlockSize(std::size_t capacity) { return kHeaderBytes + capacity + 1; }

}  // namespace

// Blocks come from the pool of small blocks: short texts take and give back blocks of a few size
// classes without the allocator's round trip. A block holds as many characters as its class has
// room for.
ScriptString::Block* ScriptString::Allocate(std::size_t length) {
  static_assert(offsetof(Block, text) == kHeaderBytes);
  if (length > kMaxLength) throw std::bad_alloc();
  const std::size_t bytes = block_pool::BlockBytes(BlockSize(length));
  auto* block = static_cast<Block*>(block_pool::Take(BlockSize(length)));
  block->refs = 1;
  block->length = static_cast<std::uint32_t>(length);
  block->capacity = static_cast<std::uint32_t>(bytes - kHeaderBytes - 1);
  block->text[length] = '\0';
  return block;
}

void ScriptString::Release(Block* block) noexcept {
  if (block && --block->refs == 0) block_pool::Give(block, BlockSize(block->capacity));
}

ScriptString::ScriptString(std::string_view text) {
  if (text.empty()) return;
  block_ = Allocate(text.size());
  std::memcpy(block_->text, text.data(), text.size());
}

ScriptString::ScriptString(std::size_t count, char fill) {
  if (count == 0) return;
  block_ = Allocate(count);
  std::memset(block_->text, fill, count);
}

ScriptString::ScriptString(const ScriptString& other) noexcept : block_(other.block_) {
  if (block_) ++block_->refs;
}

ScriptString& ScriptString::operator=(const ScriptString& other) noexcept {
  if (other.block_) ++other.block_->refs;
  Release(block_);
  block_ = other.block_;
  return *this;
}

ScriptString& ScriptString::operator=(ScriptString&& other) noexcept {
  if (this != &other) {
    Release(block_);
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

char* ScriptString::MutableData() {
  if (!block_) return nullptr;
  if (block_->refs != 1) {
    Block* copy = Allocate(block_->length);
    std::memcpy(copy->text, block_->text, block_->length);
    Release(block_);
    block_ = copy;
  }
  return block_->text;
}

void ScriptString::SetLength(std::size_t length) {
  const std::size_t old = size();
  if (length == old) {
    MutableData();
    return;
  }
  if (length == 0) {
    Release(block_);
    block_ = nullptr;
    return;
  }
  Block* fresh = Allocate(length);
  const std::size_t kept = old < length ? old : length;
  if (kept) std::memcpy(fresh->text, block_->text, kept);
  if (length > kept) std::memset(fresh->text + kept, 0, length - kept);
  Release(block_);
  block_ = fresh;
}

void ScriptString::Append(std::string_view text) {
  if (text.empty()) return;
  const std::size_t old = size();
  if (text.size() > kMaxLength - old) throw std::bad_alloc();
  const std::size_t length = old + text.size();
  if (block_ && block_->refs == 1 && length <= block_->capacity) {
    std::memmove(block_->text + old, text.data(), text.size());
    block_->length = static_cast<std::uint32_t>(length);
    block_->text[length] = '\0';
    return;
  }
  // Grow geometrically so that appending in a loop stays linear. The text may live inside this
  // string's own block, so it is copied before the old block is released.
  std::size_t capacity = old + old / 2;
  if (capacity < length) capacity = length;
  if (capacity > kMaxLength) capacity = kMaxLength;
  Block* fresh = Allocate(capacity);
  fresh->length = static_cast<std::uint32_t>(length);
  fresh->text[length] = '\0';
  if (old) std::memcpy(fresh->text, block_->text, old);
  std::memcpy(fresh->text + old, text.data(), text.size());
  Release(block_);
  block_ = fresh;
}

ScriptString operator+(const ScriptString& a, const ScriptString& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  ScriptString result(a.size() + b.size(), '\0');
  char* out = result.MutableData();
  std::memcpy(out, a.data(), a.size());
  std::memcpy(out + a.size(), b.data(), b.size());
  return result;
}

}  // namespace brn
