#include "platform/system/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace brn {

namespace {
// The block below the heap's first large page (see below); the process keeps it to its end.
void* volatile skipped = nullptr;
}  // namespace

void UseLargePagesForHeap() noexcept {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  // 32 MiB is the most the allocator accepts as its mapping threshold.
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1) return;
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // One allocation that does not fit the heap's free top makes it grow by the pad; the heap then
  // ends 256 MiB further, and the range from its first large page on is marked. Later growth (by
  // 64 MiB at a time) cannot be marked in advance: a range the heap grows into later does not
  // take large pages, so this first range is made large enough for scripts of a few hundred
  // thousand lines. Volatile: the pair must not be elided.
  // The allocator writes a header behind the block, before the range is marked. A page written
  // there cannot become part of a large page any more, so the block is only a little larger than
  // the free top: the header then lies below the first large page (unless the heap ended right
  // at one, and then the marked range starts at the next).
  auto* const before = static_cast<unsigned char*>(sbrk(0));
  const std::size_t topBytes = mallinfo2().keepcost;
  mallopt(M_TOP_PAD, 256 << 20);
  void* volatile grow = std::malloc(topBytes + 4096);
  mallopt(M_TOP_PAD, 64 << 20);
  if (!grow) return;
  const auto written = reinterpret_cast<std::uintptr_t>(grow) + malloc_usable_size(grow) + 16;
  std::free(grow);
  auto* const after = static_cast<unsigned char*>(sbrk(0));
  if (before == reinterpret_cast<unsigned char*>(-1) || after <= before) return;
  const auto start = (written + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(after);
  if (end <= start) return;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  // The heap's free top begins below the first large page, where the next allocations would land
  // in small pages, one fault each. A block up to that page, kept for the life of the process
  // and never touched but for its header, moves them onto it.
  // (A block larger than any free one comes from the free top: its address says where that starts.
  // Volatile, as above: neither call may be elided.)
  void* volatile probe = std::malloc(std::size_t{256} << 10);
  const auto top = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  constexpr std::uintptr_t kHeader = 16;
  if (top != 0 && top + 4096 < start) skipped = std::malloc(start - top - kHeader);
}

}  // namespace brn
