#include "platform/rtl/script_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace brn {

namespace {

// Blocks of short texts come in sizes of a few classes, and a thread keeps some it released for
// the next texts of their class: scripts that build many short texts (names, numbers, parts of
// lines) then take and give back blocks without the allocator's round trip. Sanitizer builds go
// to the allocator every time, which then sees every use of a released block.
#if defined(__SANITIZE_ADDRESS__)
#define BRN_TEXT_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRN_TEXT_CACHE 0
#endif
#endif
#ifndef BRN_TEXT_CACHE
#define BRN_TEXT_CACHE 1
#endif

constexpr std::size_t kHeaderBytes = 3 * sizeof(std::uint32_t);  // a block's fields before its text
constexpr std::size_t kClassBytes = 16;  // class c: blocks of (c + 1) * 16 bytes
constexpr std::size_t kClasses = 8;
// The most characters a block of the largest class holds (its closing zero apart).
constexpr std::size_t kClassedLength = kClasses * kClassBytes - kHeaderBytes - 1;

constexpr std::size_t ClassOf(std::size_t length) { return (kHeaderBytes + length + 1 + kClassBytes - 1) / kClassBytes - 1; }
constexpr std::size_t ClassCapacity(std::size_t c) { return (c + 1) * kClassBytes - kHeaderBytes - 1; }

#if BRN_TEXT_CACHE
constexpr std::size_t kKeptPerClass = 32;

// Plain data, never destroyed, so that a text released late in a thread's end still finds it;
// KeptBlocksOwner gives the kept blocks back when the thread ends and closes the cache.
enum class KeptState : std::uint8_t { New, Open, Closed };
struct KeptBlocks {
  void* blocks[kClasses][kKeptPerClass];
  std::uint8_t count[kClasses];
  // Open once the thread's owner is made; Closed once it is gone, when releases go to the allocator.
  KeptState state;
};
thread_local KeptBlocks kept{};

struct KeptBlocksOwner {
  KeptBlocksOwner() noexcept { kept.state = KeptState::Open; }
  ~KeptBlocksOwner() {
    kept.state = KeptState::Closed;
    for (std::size_t c = 0; c < kClasses; ++c)
      while (kept.count[c] != 0) std::free(kept.blocks[c][--kept.count[c]]);
  }
};

// Out of line, so that the releases' own path stays short.
[[gnu::noinline]] void OpenKeptBlocks() noexcept {
  static thread_local KeptBlocksOwner owner;
  (void)owner;
}
#endif

}  // namespace

ScriptString::Block* ScriptString::Allocate(std::size_t length) {
  static_assert(offsetof(Block, text) == kHeaderBytes);
  if (length > kMaxLength) throw std::bad_alloc();
  Block* block;
  std::size_t capacity = length;
  if (length <= kClassedLength) {
    const std::size_t c = ClassOf(length);
    capacity = ClassCapacity(c);
#if BRN_TEXT_CACHE
    if (kept.count[c] != 0) block = static_cast<Block*>(kept.blocks[c][--kept.count[c]]);
    else
#endif
      block = static_cast<Block*>(std::malloc((c + 1) * kClassBytes));
  } else {
    block = static_cast<Block*>(std::malloc(kHeaderBytes + length + 1));
  }
  if (!block) throw std::bad_alloc();
  block->refs = 1;
  block->length = static_cast<std::uint32_t>(length);
  block->capacity = static_cast<std::uint32_t>(capacity);
  block->text[length] = '\0';
  return block;
}

void ScriptString::Release(Block* block) noexcept {
  if (!block || --block->refs != 0) return;
#if BRN_TEXT_CACHE
  if (block->capacity <= kClassedLength) {
    const std::size_t c = ClassOf(block->capacity);
    if (kept.count[c] < kKeptPerClass && kept.state != KeptState::Closed) {
      if (kept.state == KeptState::New) [[unlikely]] OpenKeptBlocks();
      kept.blocks[c][kept.count[c]++] = block;
      return;
    }
  }
#endif
  std::free(block);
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
