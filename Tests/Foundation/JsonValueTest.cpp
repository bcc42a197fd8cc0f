#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Korvane {
namespace {

TEST(JsonValue, MakeNumberIsIntegralOnlyForWholeValuesBelow9e15) {
  struct Case {
    double value;
    bool isInteger;
  };
  const Case cases[] = {
      {3.0, true},
      {-3.0, true},
      {2.5, false},
      {9e15, false},
      {-9e15, false},
      {8999999999999999.0, true},  // the largest whole double below 9e15
      {std::nan(""), false},
      {std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) {
    const JsonValue v = JsonValue::MakeNumber(c.value);
    EXPECT_EQ(v.type, JsonType::Number);
    EXPECT_EQ(v.isInteger, c.isInteger) << c.value;
    if (c.isInteger) {
      EXPECT_EQ(v.integer, static_cast<std::int64_t>(c.value));
    }
  }
  const JsonValue i = JsonValue::MakeInt(-42);
  EXPECT_TRUE(i.isInteger);
  EXPECT_EQ(i.integer, -42);
  EXPECT_EQ(i.number, -42.0);
}

TEST(JsonValue, DuplicateKeysAreKeptAndFoundFirst) {
  JsonParseResult parsed = ParseJson(R"({"a":1,"b":2,"a":3})", 4, false);
  ASSERT_TRUE(parsed.ok);
  JsonValue& v = parsed.value;
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.Find("a")->integer, 1);
  EXPECT_EQ(v.Find("c"), nullptr);
  EXPECT_EQ(v.MemberOrNull("c").type, JsonType::Null);
  EXPECT_EQ(JsonValue::MakeInt(1).Find("a"), nullptr);

  v.Set("a", JsonValue::MakeInt(9));
  EXPECT_EQ(v.members[0].value.integer, 9);
  EXPECT_EQ(v.members[2].value.integer, 3);

  EXPECT_TRUE(v.Erase("a"));
  ASSERT_EQ(v.members.size(), 1u);
  EXPECT_EQ(v.members[0].key, "b");
  EXPECT_FALSE(v.Erase("a"));
}

TEST(JsonValue, SetTurnsAnyOtherKindIntoAnObject) {
  JsonValue v = JsonValue::MakeString("text");
  v.Set("k", JsonValue::MakeBool(true)).Set("j", JsonValue());
  EXPECT_EQ(v.type, JsonType::Object);
  EXPECT_TRUE(v.text.empty());
  ASSERT_EQ(v.members.size(), 2u);
  EXPECT_EQ(v.ToString(), R"({"k":true,"j":null})");
}

TEST(JsonValue, GetIntegersOnlyFromExactNumbersInRange) {
  std::int32_t out32 = 7;
  EXPECT_FALSE(JsonValue::MakeInt(2147483648LL).GetInt32(out32));
  EXPECT_EQ(out32, 7);
  EXPECT_TRUE(JsonValue::MakeInt(-2147483648LL).GetInt32(out32));
  EXPECT_EQ(out32, -2147483647 - 1);
  std::int64_t out64 = 5;
  EXPECT_FALSE(JsonValue::MakeNumber(2.5).GetInt64(out64));
  EXPECT_FALSE(JsonValue::MakeString("1").GetInt64(out64));
  EXPECT_EQ(out64, 5);
  EXPECT_TRUE(JsonValue::MakeNumber(12.0).GetInt64(out64));
  EXPECT_EQ(out64, 12);
}

TEST(JsonValue, CopiesDeeplyAndMovesTheChildren) {
  JsonValue original = JsonValue::MakeArray();
  original.Push(JsonValue::MakeString("a"));
  original.Push(JsonValue::MakeObject()).Set("x", JsonValue::MakeInt(1));

  JsonValue copy = original;
  copy.items[1].Set("x", JsonValue::MakeInt(2));
  EXPECT_EQ(original.ToString(), R"(["a",{"x":1}])");
  EXPECT_EQ(copy.ToString(), R"(["a",{"x":2}])");

  JsonValue moved = std::move(original);
  EXPECT_EQ(moved.ToString(), R"(["a",{"x":1}])");
  EXPECT_EQ(original.type, JsonType::Array);  // NOLINT: the moved-from state is specified
  EXPECT_TRUE(original.items.empty());

  JsonValue& self = moved;
  moved = std::move(self);
  moved = self;
  EXPECT_EQ(moved.ToString(), R"(["a",{"x":1}])");
}

}  // namespace
}  // namespace Korvane
