#include "platform/system/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace brn {

void UseLargePagesForHeap() noexcept {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  // 32 MiB is the most the allocator accepts as its mapping threshold.
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1) return;
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  // One allocation that does not fit the heap's free top makes it grow by the pad; the heap then
  // ends 64 MiB further, and that whole range is marked. Volatile: the pair must not be elided.
  auto* const before = static_cast<unsigned char*>(sbrk(0));
  void* volatile grow = std::malloc(std::size_t{1} << 20);
  std::free(grow);
  auto* const after = static_cast<unsigned char*>(sbrk(0));
  if (before == reinterpret_cast<unsigned char*>(-1) || after <= before) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(after);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace brn
