#pragma once
// Large pages for a short-lived process's heap.
//
// Compiling and loading a big script touches tens of megabytes once. With 4 KiB pages that is one
// page fault per 4 KiB (over 10,000 for a 50,000-line script), and on a virtual machine each fault
// costs microseconds: more than the compile itself. brnRuntime runs one script and ends, so it
// asks for its heap in one piece that the kernel may back with 2 MiB pages, where transparent
// huge pages are enabled ("always" or "madvise").
namespace brn {

// Keeps allocations up to 32 MiB on the heap (not in separate mappings), grows the heap by 256 MiB
// of address space at once and by 64 MiB at a time after (memory is only used when touched), never
// gives heap memory back before the process ends, and marks the first 256 MiB for large pages.
// Call once, first thing in main(). Does nothing where the C library's allocator is replaced
// (sanitizer builds) or the calls are refused.
void UseLargePagesForHeap() noexcept;

}  // namespace brn
