/*
 * Pins down how a JSON value behaves as a container: which numbers count as integers, what a read
 * of the wrong kind answers, how edits turn one kind into another, and what copies and moves leave
 * behind. Values are built with the Make functions or by ParseJson, changed in place, then checked
 * through typed reads or through ToString, which compares a whole tree at once. The tests share no
 * state and can run in any order.
 */
#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Korvane {
namespace {

// The bound is exclusive on both sides: 9e15 and -9e15 are whole yet do not count as integers. It
// lies below 2^53 (9007199254740992), so whole doubles inside it convert to 64-bit integers
// without loss.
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
    EXPECT_EQ(v.Type(), JsonType::Number);
    EXPECT_EQ(v.IsInteger(), c.isInteger) << c.value;
    // Converting NaN or infinity to an integer is undefined in C++, so the cast is made only for
    // the integer rows.
    if (c.isInteger) {
      EXPECT_EQ(v.AsInt64(), static_cast<std::int64_t>(c.value));
    }
  }
  const JsonValue i = JsonValue::MakeInt(-42);
  EXPECT_TRUE(i.IsInteger());
  EXPECT_EQ(i.AsInt64(), -42);
  EXPECT_EQ(i.AsNumber(), -42.0);
}

TEST(JsonValue, DuplicateKeysAreKeptAndFoundFirst) {
  JsonParseResult parsed = ParseJson(R"({"a":1,"b":2,"a":3})", 4, false);
  ASSERT_TRUE(parsed.ok);
  JsonValue& v = parsed.value;
  ASSERT_EQ(v.Members().size(), 3u);
  EXPECT_EQ(v.Find("a")->AsInt64(), 1);
  EXPECT_EQ(v.Find("c"), nullptr);
  // An absent key gives a null pointer from Find but a Null value from MemberOrNull, which can be
  // read on without a check.
  EXPECT_EQ(v.MemberOrNull("c").Type(), JsonType::Null);
  EXPECT_EQ(JsonValue::MakeInt(1).Find("a"), nullptr);

  // Set replaces the first match only, so the members go from a:1, b:2, a:3 to a:9, b:2, a:3.
  v.Set("a", JsonValue::MakeInt(9));
  EXPECT_EQ(v.Members()[0].Value().AsInt64(), 9);
  EXPECT_EQ(v.Members()[2].Value().AsInt64(), 3);

  // Erase takes out both "a" members in one call, which is why the second call finds nothing and
  // answers false.
  EXPECT_TRUE(v.Erase("a"));
  ASSERT_EQ(v.Members().size(), 1u);
  EXPECT_EQ(v.Members()[0].Key(), "b");
  EXPECT_FALSE(v.Erase("a"));
}

TEST(JsonValue, SetTurnsAnyOtherKindIntoAnObject) {
  JsonValue v = JsonValue::MakeString("text");
  // Set answers the object it was called on, so the second Set adds a sibling member. The old text
  // is dropped by the conversion.
  v.Set("k", JsonValue::MakeBool(true)).Set("j", JsonValue());
  EXPECT_EQ(v.Type(), JsonType::Object);
  EXPECT_TRUE(v.Text().empty());
  ASSERT_EQ(v.Members().size(), 2u);
  EXPECT_EQ(v.ToString(), R"({"k":true,"j":null})");
}

TEST(JsonValue, PushTurnsAnyOtherKindIntoAnArrayAndAnswersTheNewItem) {
  JsonValue v = JsonValue::MakeObject().Set("k", JsonValue::MakeInt(1));
  // Push answers the new item, unlike Set, so "x" lands inside the pushed object and not in v. The
  // former member "k" is lost when v becomes an array.
  v.Push(JsonValue::MakeObject()).Set("x", JsonValue::MakeInt(2));
  v.Push(JsonValue::MakeString("b"));
  EXPECT_EQ(v.Type(), JsonType::Array);
  EXPECT_EQ(v.ToString(), R"([{"x":2},"b"])");
  v.MutableItem(1) = JsonValue::MakeBool(true);
  // AddMember appends without looking for the key, so "x" now occurs twice; Set would have
  // replaced it.
  v.MutableItems()[0].AddMember("x", JsonValue());
  EXPECT_EQ(v.ToString(), R"([{"x":2,"x":null},true])");
  // The search does not descend: v is an array, so the "x" inside its first item is not found.
  EXPECT_EQ(v.FindMutable("x"), nullptr);
}

// Every read answers for every kind: the kind's own content, else false, 0, empty or Null.
TEST(JsonValue, ReadsOfAnotherKindAnswerNothing) {
  // Holds one value of each kind in the order of the rows below, so index i names both. The number
  // is 2.5 so that the integer checks can expect false and 0 in every row.
  const JsonParseResult parsed = ParseJson(R"([null,true,2.5,"t",[7,8],{"a":9}])", 4, false);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  struct Case {
    JsonType type;
    bool boolean;
    double number;
    std::string_view text;
    std::size_t size, items, members;
  };
  // Size counts the items of an array or the members of an object; the string "t" has size 0, not
  // its length.
  const Case cases[] = {
      {JsonType::Null, false, 0.0, "", 0, 0, 0},  {JsonType::Bool, true, 0.0, "", 0, 0, 0},
      {JsonType::Number, false, 2.5, "", 0, 0, 0}, {JsonType::String, false, 0.0, "t", 0, 0, 0},
      {JsonType::Array, false, 0.0, "", 2, 2, 0},  {JsonType::Object, false, 0.0, "", 1, 0, 1},
  };
  ASSERT_EQ(parsed.value.Size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const JsonValue& v = parsed.value.ItemOrNull(i);
    EXPECT_EQ(v.Type(), c.type) << i;
    EXPECT_EQ(v.AsBool(), c.boolean) << i;
    EXPECT_EQ(v.AsNumber(), c.number) << i;
    EXPECT_EQ(v.IsInteger(), false) << i;
    EXPECT_EQ(v.AsInt64(), 0) << i;
    EXPECT_EQ(v.Text(), c.text) << i;
    EXPECT_EQ(v.Size(), c.size) << i;
    EXPECT_EQ(v.Items().size(), c.items) << i;
    EXPECT_EQ(v.Members().size(), c.members) << i;
    // The item count is the first index out of range: 2 for [7,8], and 0 for the kinds without
    // items.
    EXPECT_EQ(v.ItemOrNull(c.items).Type(), JsonType::Null) << i;
  }
  EXPECT_EQ(parsed.value.ItemOrNull(4).ItemOrNull(1).AsInt64(), 8);
  EXPECT_EQ(parsed.value.ItemOrNull(5).Members()[0].Key(), "a");
  EXPECT_EQ(parsed.value.ItemOrNull(5).Members()[0].Value().AsInt64(), 9);
}

TEST(JsonValue, GetIntegersOnlyFromExactNumbersInRange) {
  std::int32_t out32 = 7;
  // 2147483648 is one above the 32-bit maximum. A refused read leaves the output as it was, so
  // callers can preset a default.
  EXPECT_FALSE(JsonValue::MakeInt(2147483648LL).GetInt32(out32));
  EXPECT_EQ(out32, 7);
  EXPECT_TRUE(JsonValue::MakeInt(-2147483648LL).GetInt32(out32));
  EXPECT_EQ(out32, -2147483647 - 1);
  std::int64_t out64 = 5;
  EXPECT_FALSE(JsonValue::MakeNumber(2.5).GetInt64(out64));
  EXPECT_FALSE(JsonValue::MakeString("1").GetInt64(out64));
  EXPECT_EQ(out64, 5);
  // A whole double made by MakeNumber counts as an integer, whereas the parser treats the text 1.0
  // as a plain double.
  EXPECT_TRUE(JsonValue::MakeNumber(12.0).GetInt64(out64));
  EXPECT_EQ(out64, 12);
}

TEST(JsonValue, CopiesDeeplyAndMovesTheChildren) {
  JsonValue original = JsonValue::MakeArray();
  original.Push(JsonValue::MakeString("a"));
  original.Push(JsonValue::MakeObject()).Set("x", JsonValue::MakeInt(1));

  JsonValue copy = original;
  // Edits a nested object, since a copy that shared its children would show the change in the
  // original too.
  copy.MutableItem(1).Set("x", JsonValue::MakeInt(2));
  EXPECT_EQ(original.ToString(), R"(["a",{"x":1}])");
  EXPECT_EQ(copy.ToString(), R"(["a",{"x":2}])");

  JsonValue moved = std::move(original);
  EXPECT_EQ(moved.ToString(), R"(["a",{"x":1}])");
  // A moved-from array stays an array but is empty.
  EXPECT_EQ(original.Type(), JsonType::Array);  // NOLINT: the moved-from state is specified
  EXPECT_TRUE(original.Items().empty());

  // Self-move and self-copy must both keep the tree; an assignment that cleared its target before
  // reading the source would lose it here.
  JsonValue& self = moved;
  moved = std::move(self);
  moved = self;
  EXPECT_EQ(moved.ToString(), R"(["a",{"x":1}])");
}

}  // namespace
}  // namespace Korvane
