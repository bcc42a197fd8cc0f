#include "Platform/OS/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Platform::OS::AdviseLargePages;
using Platform::OS::LargePageAllocator;

// Advice on memory already written, on blocks too small or unaligned, or on nothing at
// all changes no byte.
TEST(LargePages, AdviceChangesNoByte) {
  constexpr std::size_t kBytes = 9u << 20;
  std::vector<std::uint8_t> block(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) block[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const struct {
    std::size_t offset, bytes;
  } ranges[] = {{0, 0}, {1, 1}, {3, (2u << 20) - 1}, {12345, 5u << 20}, {0, kBytes}};
  for (const auto& range : ranges) AdviseLargePages(block.data() + range.offset, range.bytes);
  AdviseLargePages(nullptr, kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) ASSERT_EQ(block[i], static_cast<std::uint8_t>(i * 131 + 7)) << i;
}

// A vector on the allocator grows through many blocks, large and small, and keeps its
// elements as the standard one does.
TEST(LargePages, AllocatorHoldsAGrowingArray) {
  std::vector<std::uint32_t, LargePageAllocator<std::uint32_t>> values;
  for (std::uint32_t i = 0; i < 1'500'000; ++i) values.push_back(i ^ 0x5a5a5a5au);
  for (std::uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i ^ 0x5a5a5a5au) << i;
  values.resize(10);
  values.shrink_to_fit();
  EXPECT_EQ(values.back(), 9u ^ 0x5a5a5a5au);
}

}  // namespace
