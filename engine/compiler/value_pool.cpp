// Storage of expression values. A compilation makes and drops values by the hundred thousand, a
// few of them alive at a time, so freed blocks are kept on a list per size and handed out again
// instead of going back to the heap each time. Sanitizer builds use the heap directly, so that a
// value used after its release is still caught.
#include <cstddef>
#include <new>
#include <utility>

#include "engine/compiler/values.h"

namespace brn {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 16;  // blocks of up to 256 bytes are kept

struct FreeBlock {
  FreeBlock* next;
};

class ValuePool {
 public:
  ValuePool() = default;
  ValuePool(const ValuePool&) = delete;
  ValuePool& operator=(const ValuePool&) = delete;
  ~ValuePool() {
    open_ = false;
    for (FreeBlock*& head : free_)
      while (head) ::operator delete(std::exchange(head, head->next));
  }

  static std::size_t ClassOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

  void* Take(std::size_t size) {
    const std::size_t c = ClassOf(size);
    if (c < kClasses && free_[c]) return std::exchange(free_[c], free_[c]->next);
    return ::operator new(c < kClasses ? (c + 1) * kGrain : size);
  }

  void Give(void* p, std::size_t size) noexcept {
    const std::size_t c = ClassOf(size);
    if (c >= kClasses || !open_) {
      ::operator delete(p);
      return;
    }
    free_[c] = new (p) FreeBlock{free_[c]};
  }

 private:
  bool open_ = true;
  FreeBlock* free_[kClasses] = {};
};

ValuePool& Pool() {
  thread_local ValuePool pool;
  return pool;
}

}  // namespace

void* TPSValue::operator new(std::size_t size) {
  if constexpr (!kPooled) return ::operator new(size);
  return Pool().Take(size);
}

void TPSValue::operator delete(void* p, std::size_t size) noexcept {
  if constexpr (!kPooled) {
    ::operator delete(p);
    return;
  }
  Pool().Give(p, size);
}

}  // namespace brn
