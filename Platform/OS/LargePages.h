#pragma once
// Memory that is about to be filled front to back, backed by large pages where the system
// offers them, so that filling it takes one fault per large page instead of one per small
// page. A hint only: no byte and no lifetime changes.

#include <cstddef>
#include <memory>

namespace Platform::OS {

// Advises the large-page-aligned part of [data, data + bytes), which must not have been
// written yet for the advice to help. Does nothing for a block smaller than a large page
// or where the system has no such advice.
void AdviseLargePages(const void* data, std::size_t bytes);

// The standard allocator, advising every block it hands out: for arrays that grow large
// and are written once, such as a vector that later takes millions of elements. The advice
// comes before the container moves its elements in.
template <typename T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() noexcept = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    T* block = std::allocator<T>().allocate(count);
    AdviseLargePages(block, count * sizeof(T));
    return block;
  }
  void deallocate(T* block, std::size_t count) noexcept { std::allocator<T>().deallocate(block, count); }

  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace Platform::OS
