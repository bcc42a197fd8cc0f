// The GUID table under many adds, moves and removals: every lookup agrees with a plain map,
// also for keys whose runs of slots were cut by a removal.

#include "HostSim/Project/GuidIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using HostSim::GuidIndex;

API_Guid GuidOf(std::uint32_t n) {
  GS::Guid::Bytes bytes{};
  for (std::size_t k = 0; k < 4; ++k) bytes[12 + k] = static_cast<std::uint8_t>(n >> (8 * k));
  bytes[0] = 0x17;
  return API_Guid(bytes);
}

TEST(GuidIndex, AgreesWithAMapThroughAddsMovesAndRemovals) {
  GuidIndex index;
  std::map<API_Guid, std::size_t> expected;
  auto check = [&](std::uint32_t upTo) {
    for (std::uint32_t n = 0; n < upTo; ++n) {
      const auto it = expected.find(GuidOf(n));
      const std::optional<std::size_t> found = index.Find(GuidOf(n));
      ASSERT_EQ(found.has_value(), it != expected.end()) << n;
      if (found) {
        ASSERT_EQ(*found, it->second) << n;
      }
    }
  };
  for (std::uint32_t n = 0; n < 5000; ++n) {
    index.Set(GuidOf(n), n);
    expected[GuidOf(n)] = n;
  }
  check(5100);
  for (std::uint32_t n = 0; n < 5000; n += 3) {
    index.Erase(GuidOf(n));
    expected.erase(GuidOf(n));
  }
  for (std::uint32_t n = 1; n < 5000; n += 5) {
    index.Set(GuidOf(n), n + 10000);
    expected[GuidOf(n)] = n + 10000;
  }
  index.Erase(GuidOf(90000));  // no such key
  check(5100);
  for (std::uint32_t n = 0; n < 5000; n += 3) {
    index.Set(GuidOf(n), 7);
    expected[GuidOf(n)] = 7;
  }
  check(5100);
  index.Clear();
  EXPECT_FALSE(index.Find(GuidOf(1)).has_value());
}

}  // namespace
