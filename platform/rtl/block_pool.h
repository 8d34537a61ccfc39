#pragma once
// A pool of small blocks per thread. Code that makes and drops many small objects (the compiler's
// expression values, the blocks of short texts) takes blocks here and gives them back: released
// blocks are kept on a list per 16-byte size class, up to kKeptPerClass each, and handed out
// again, without the allocator's round trip. Taking and giving back are inline: the lists are
// trivial thread-local data, reached without an initialisation check; the lists are emptied when
// the thread ends. Sanitizer builds go to the heap every time, so that a block used after its
// release is still caught.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace brn::block_pool {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif
#else
inline constexpr bool kPooled = true;
#endif
inline constexpr std::size_t kGrain = 16;
inline constexpr std::size_t kClasses = 16;  // blocks of up to 256 bytes are kept
inline constexpr std::uint16_t kKeptPerClass = 256;

struct FreeBlock {
  FreeBlock* next;
};
enum class State : std::uint8_t { New, Open, Closed };
struct Lists {
  FreeBlock* head[kClasses];
  std::uint16_t count[kClasses];
  // Open from the thread's first block from the heap, which arranges that the lists are emptied
  // when the thread ends; Closed once they were. Blocks are kept only while the lists are open.
  State state;
};
inline thread_local Lists lists{};

// The class of a block of `size` bytes; kClasses and above are not kept.
constexpr std::size_t ClassOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }
// The bytes a block of `size` bytes really has: its class's whole size, or `size` itself.
constexpr std::size_t BlockBytes(std::size_t size) {
  return kPooled && ClassOf(size) < kClasses ? (ClassOf(size) + 1) * kGrain : size;
}

// A block from the heap of BlockBytes(size) bytes; the first one of a thread arranges that its
// lists are emptied when it ends.
void* TakeNew(std::size_t size);

// A block of at least `size` bytes (BlockBytes(size)); throws std::bad_alloc.
inline void* Take(std::size_t size) {
  const std::size_t c = ClassOf(size);
  if (kPooled && c < kClasses && lists.head[c]) {
    --lists.count[c];
    return std::exchange(lists.head[c], lists.head[c]->next);
  }
  return TakeNew(size);
}

// Gives back a block that Take(size) handed out.
inline void Give(void* p, std::size_t size) noexcept {
  const std::size_t c = ClassOf(size);
  if (kPooled && c < kClasses && lists.count[c] < kKeptPerClass && lists.state == State::Open) {
    lists.head[c] = new (p) FreeBlock{lists.head[c]};
    ++lists.count[c];
    return;
  }
  ::operator delete(p);
}

}  // namespace brn::block_pool
