// Whole blocks of zeroed address space that the system may back with huge
// pages (2 MB), for large tables read in random order: with pages of 4 kB
// nearly every lookup in a table of tens of megabytes misses the address
// cache.
//
//   void* block = map_huge_pages(bytes);    // std::bad_alloc when refused
//   ...
//   unmap_huge_pages(block, bytes);
//
// The block starts on a huge page's boundary and is rounded up to whole
// huge pages; its pages are made (zeroed) when first touched.  The huge
// pages are a hint, which the system may ignore.
#ifndef WEXANLU_COMPILER_HUGE_PAGES_H
#define WEXANLU_COMPILER_HUGE_PAGES_H

#include <cstddef>

namespace wexanlu {

constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

void* map_huge_pages(std::size_t bytes);
void unmap_huge_pages(void* block, std::size_t bytes);

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_HUGE_PAGES_H
