// The pool of small blocks: the heap side. Blocks are taken from the lists and given back inline
// (block_pool.h); here they come from the heap, and the lists are emptied when a thread ends.
#include "platform/rtl/block_pool.h"

namespace brn::block_pool {
namespace {

// Made with a thread's first block from the heap, and destroyed when the thread ends; blocks given
// back after that go to the heap.
struct Cleanup {
  Cleanup() noexcept { lists.state = State::Open; }
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;
  ~Cleanup() {
    lists.state = State::Closed;
    for (std::size_t c = 0; c < kClasses; ++c) {
      while (lists.head[c]) ::operator delete(std::exchange(lists.head[c], lists.head[c]->next));
      lists.count[c] = 0;
    }
  }
};

}  // namespace

void* TakeNew(std::size_t size) {
  if (kPooled && ClassOf(size) < kClasses && lists.state == State::New) {
    thread_local Cleanup cleanup;
    (void)cleanup;
  }
  return ::operator new(BlockBytes(size));
}

}  // namespace brn::block_pool
