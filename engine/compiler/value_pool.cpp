// The pool of expression values: the heap side. Blocks are taken from the lists and given back
// inline (values.h); here they come from the heap, and the lists are emptied when a thread ends.
#include <cstddef>
#include <new>
#include <utility>

#include "engine/compiler/values.h"

namespace brn::value_pool {
namespace {

// Made on a thread's first block from the heap, so it exists before any block is on a list, and
// destroyed when the thread ends; values dropped after that go back to the heap.
struct Cleanup {
  Cleanup() = default;
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;
  ~Cleanup() {
    closed = true;
    for (FreeBlock*& head : freeLists)
      while (head) ::operator delete(std::exchange(head, head->next));
  }
};

}  // namespace

void* TakeNew(std::size_t size) {
  const std::size_t c = ClassOf(size);
  if (!kPooled || c >= kClasses) return ::operator new(size);
  thread_local Cleanup cleanup;
  return ::operator new((c + 1) * kGrain);
}

}  // namespace brn::value_pool
