#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace wexanlu {

namespace {

std::size_t rounded(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* map_huge_pages(std::size_t bytes) {
  const std::size_t length = rounded(bytes);
  // One huge page more than needed, so that the block can start on a huge
  // page's boundary; what lies outside it is given back at once.
  void* mapped = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned =
      (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::size_t after = kHugePageBytes - (aligned - start);
  if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + length), after);
  void* block = reinterpret_cast<void*>(aligned);
  ::madvise(block, length, MADV_HUGEPAGE);  // a hint; refused is fine
  return block;
}

void unmap_huge_pages(void* block, std::size_t bytes) {
  ::munmap(block, rounded(bytes));
}

}  // namespace wexanlu
