#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Export/GlbVertexTable.h"

namespace Korvane {
namespace {

GlbVertex Key(std::uint32_t i) {
  GlbVertex key;
  key.px = 0.25 * (i % 1000);
  key.py = 0.25 * (i / 1000);
  key.pz = 1.0;
  return key;
}

std::uint32_t FindOrAppend(GlbVertexTable& table, GlbVertices& vertices, const GlbVertex& key) {
  std::uint32_t number = 0;
  table.FindOrAppend({&key, 1}, vertices, &number);
  return number;
}

TEST(GlbVertexTable, FindsEveryVertexAgainAfterGrowingAndBeingSizedAhead) {
  GlbVertexTable table;
  GlbVertices vertices;
  constexpr std::uint32_t kCount = 200000;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    // Sized ahead once it holds vertices, for fewer than come: a jump over several
    // doublings, then doubling again.
    if (i == 1000) table.MakeRoom(50000);
    ASSERT_EQ(FindOrAppend(table, vertices, Key(i)), i);
  }
  ASSERT_EQ(vertices.size(), kCount);
  table.MakeRoom(10);  // never shrinks

  // In shuffled order, so that no answer comes from the vertices last met.
  std::vector<std::uint32_t> order(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (const std::uint32_t i : order) ASSERT_EQ(FindOrAppend(table, vertices, Key(i)), i);
  EXPECT_EQ(vertices.size(), kCount);
}

TEST(GlbVertexTable, MergesOnlyKeysEqualInEveryBit) {
  GlbVertexTable table;
  GlbVertices vertices;
  const GlbVertex base = Key(5);
  ASSERT_EQ(FindOrAppend(table, vertices, base), 0u);
  // The same key with the sign bit of one value flipped, value by value (so -0.0 against
  // 0.0 where the value is zero): each is new, and each is found again afterwards, also
  // once it has left the vertices last met.
  const std::size_t signBytes[] = {7, 15, 23, 27, 31, 35, 39, 43};
  std::vector<GlbVertex> variants;
  for (const std::size_t byte : signBytes) {
    GlbVertex variant = base;
    reinterpret_cast<unsigned char*>(&variant)[byte] ^= 0x80;
    variants.push_back(variant);
  }
  for (std::size_t k = 0; k < variants.size(); ++k) {
    EXPECT_EQ(FindOrAppend(table, vertices, variants[k]), k + 1) << "sign at byte " << signBytes[k];
  }
  for (std::size_t k = 0; k < variants.size(); ++k) EXPECT_EQ(FindOrAppend(table, vertices, variants[k]), k + 1);
  EXPECT_EQ(FindOrAppend(table, vertices, base), 0u);
  EXPECT_EQ(vertices.size(), variants.size() + 1);
}

TEST(GlbVertexTable, NumbersRepeatsWithinOneCallByFirstAppearance) {
  GlbVertexTable table;
  GlbVertices vertices;
  const GlbVertex keys[] = {Key(1), Key(2), Key(1), Key(3), Key(2), Key(4), Key(1)};
  std::uint32_t numbers[std::size(keys)] = {};
  table.FindOrAppend(keys, vertices, numbers);
  EXPECT_EQ(std::vector<std::uint32_t>(std::begin(numbers), std::end(numbers)),
            (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 3, 0}));
  ASSERT_EQ(vertices.size(), 4u);
  EXPECT_EQ(std::memcmp(&vertices[3], &keys[5], sizeof(GlbVertex)), 0);
}

}  // namespace
}  // namespace Korvane
